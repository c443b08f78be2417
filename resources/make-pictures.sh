#!/bin/sh
# Draws the application's pictures with ImageMagick's `convert`:
#   keysmall.jpg        keyboard backdrop of a console row (734 x 45)
#   newsplash.jpg       backdrop of the start window (499 x 264)
#   <icon>.png          the five toolbar icons (24 x 24, no alpha channel)
#   <icon>-mask.png     their masks: black where the icon shows, white where it is see-through
#   red.png             mark of a piston that has a function (12 x 12, own alpha)
# Run from anywhere; the files are written beside this script and committed.
set -eu
cd "$(dirname "$0")"

# No time stamps or other metadata, so a rerun gives the same files.
PNG_OPTS="-strip -define png:exclude-chunks=date,time"

# --- keyboard: 61 keys (36 white) across 734 pixels ---------------------------
W=734; H=45; WHITE_KEYS=36
draw=""
i=0
while [ "$i" -lt "$WHITE_KEYS" ]; do
  x0=$(( i * W / WHITE_KEYS )); x1=$(( (i + 1) * W / WHITE_KEYS - 1 ))
  draw="$draw rectangle $x0,0 $x1,$((H - 1))"
  i=$((i + 1))
done
black=""
i=0
while [ "$i" -lt "$((WHITE_KEYS - 1))" ]; do
  # A black key follows white keys C, D, F, G, A of every octave (C = 0).
  case $(( i % 7 )) in
    0|1|3|4|5)
      xc=$(( (i + 1) * W / WHITE_KEYS ))
      black="$black rectangle $((xc - 6)),0 $((xc + 6)),27" ;;
  esac
  i=$((i + 1))
done
convert -size ${W}x${H} xc:'#3a2a1a' \
  -fill '#fbfaf4' -stroke '#555555' -strokewidth 1 -draw "$draw" \
  -fill '#111111' -stroke '#000000' -draw "$black" \
  -strip -quality 92 -sampling-factor 4:4:4 keysmall.jpg

# --- start window backdrop: pale panel with a row of organ pipes on each side ----
pipes=""
for side in left right; do
  k=0
  while [ "$k" -lt 5 ]; do
    if [ "$side" = left ]; then x=$(( 14 + k * 22 )); else x=$(( 387 + k * 22 )); fi
    # Pipes rise towards the middle of each group.
    case $k in 0|4) top=120 ;; 1|3) top=90 ;; *) top=60 ;; esac
    pipes="$pipes rectangle $x,$top $((x + 14)),250"
    pipes="$pipes polygon $x,$top $((x + 7)),$((top - 12)) $((x + 14)),$top"
    k=$((k + 1))
  done
done
convert -size 499x264 gradient:'#fffdf6'-'#efe6cf' \
  -fill '#c9b27a' -stroke '#8a7440' -strokewidth 1 -draw "$pipes" \
  -fill '#8a7440' -stroke none -draw "rectangle 0,250 498,263" \
  -strip -quality 92 newsplash.jpg

# --- toolbar icons ---------------------------------------------------------------
# Each icon is drawn on a transparent canvas; the mask comes from its alpha, and
# the icon itself is flattened onto grey so the mask alone decides what shows.
icon() {
  name=$1; shift
  convert -size 24x24 xc:none "$@" PNG32:"$name.tmp.png"
  convert "$name.tmp.png" -alpha extract -threshold 50% -negate $PNG_OPTS PNG24:"$name-mask.png"
  convert "$name.tmp.png" -background '#c0c0c0' -flatten -alpha off $PNG_OPTS PNG24:"$name.png"
  rm -f "$name.tmp.png"
}

icon document-open \
  -fill '#c99a2e' -stroke '#6b4f10' -draw "polygon 1,5 9,5 11,7 22,7 22,20 1,20" \
  -fill '#f2cf6b' -draw "polygon 4,10 23,10 20,20 1,20"

icon media-floppy \
  -fill '#2f4f8f' -stroke '#142448' -draw "polygon 2,2 19,2 22,5 22,22 2,22" \
  -fill '#f4f4f4' -stroke none -draw "rectangle 5,12 19,21" \
  -fill '#9aa6b8' -draw "rectangle 7,2 16,8" -fill '#2f4f8f' -draw "rectangle 13,3 15,7"

icon system-search \
  -fill '#dcecff' -stroke '#404040' -strokewidth 2.5 -draw "circle 9,9 9,2" \
  -stroke '#404040' -strokewidth 4 -draw "line 14,14 21,21"

# (Strokes wider than 2 fill the whole arc in this ImageMagick; two arcs make the band.)
icon view-refresh \
  -fill none -stroke '#2e7d32' -strokewidth 2 \
  -draw "path 'M 4,10 A 8,8 0 0,1 18,5'" -draw "path 'M 5,10 A 7,7 0 0,1 17,6'" \
  -draw "path 'M 20,14 A 8,8 0 0,1 6,19'" -draw "path 'M 19,14 A 7,7 0 0,1 7,18'" \
  -draw "fill #2e7d32 stroke #2e7d32 stroke-width 1 polygon 15,2 22,6 16,10" \
  -draw "fill #2e7d32 stroke #2e7d32 stroke-width 1 polygon 9,22 2,18 8,14"

icon preferences-system \
  -fill '#707070' -stroke '#303030' -strokewidth 1 \
  -draw "translate 12,12 rectangle -2,-11 2,11" \
  -draw "translate 12,12 rotate 45 rectangle -2,-11 2,11" \
  -draw "translate 12,12 rotate 90 rectangle -2,-11 2,11" \
  -draw "translate 12,12 rotate 135 rectangle -2,-11 2,11" \
  -draw "circle 12,12 12,4" -fill '#c0c0c0' -draw "circle 12,12 12,9"

# --- piston mark ---------------------------------------------------------------------
convert -size 12x12 xc:none -fill '#e01010' -stroke '#800000' -strokewidth 1 \
  -draw "circle 5.5,5.5 5.5,1" $PNG_OPTS PNG32:red.png
