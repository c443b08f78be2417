#pragma once
// In-place patching of a span of a byte string (one char per byte).
#include <string>

namespace rvq {

// Replaces characters start..start+length-1 (1-based) of text by the first
// `length` characters of replacement, keeping what follows the span. A span
// past the end makes the text end with the replacement; a start beyond the
// end appends it. Total: start below 1 is taken as 1 and a negative length
// as 0, so nothing outside the text is ever read.
void Mid(std::string& text, int start, int length, const std::string& replacement);

}  // namespace rvq
