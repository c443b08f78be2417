#include "model/textUtil.h"

#include <algorithm>
#include <cstdint>

namespace rvq {

void Mid(std::string& text, int start, int length, const std::string& replacement) {
  // Positions are computed in 64 bits so no start/length pair can overflow.
  const std::int64_t first = std::max<std::int64_t>(start, 1) - 1;  // 0-based start of the span
  const std::int64_t span = std::max<std::int64_t>(length, 0);
  const std::int64_t size = static_cast<std::int64_t>(text.size());

  std::string result = text.substr(0, static_cast<std::size_t>(std::min(first, size)));
  const std::int64_t replacementSize = static_cast<std::int64_t>(replacement.size());
  result.append(replacement, 0, static_cast<std::size_t>(std::min(span, replacementSize)));
  if (first + span < size) result.append(text, static_cast<std::size_t>(first + span), std::string::npos);
  text = std::move(result);
}

}  // namespace rvq
