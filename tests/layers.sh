#!/bin/bash
# Fails when a source file includes a header of a layer above its own.
# Layers, lowest first: model, protocol, midi, ui, app.
cd "${1:?usage: layers.sh SRC_FOLDER}" || exit 2
rank() {
  case $1 in
    model) echo 0 ;; protocol) echo 1 ;; midi) echo 2 ;; ui) echo 3 ;; app) echo 4 ;; *) echo -1 ;;
  esac
}
against=0
while IFS= read -r line; do
  from=$(rank "${line%%/*}")
  to=$(rank "$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"$line")")
  if [ "$from" -ge 0 ] && [ "$to" -gt "$from" ]; then
    echo "against the layers: $line"
    against=$((against + 1))
  fi
done < <(grep -rn '^#include "[a-z]*/' model protocol midi ui app 2>/dev/null)
echo "$against include(s) against the layer order"
[ "$against" -eq 0 ]
