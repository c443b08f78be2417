#pragma once
// The one way trace lines leave the program: the system debug log (syslog at
// debug priority), unless a test has installed its own sink to capture them.
#include <functional>
#include <string>
#include <string_view>

namespace rvq {

// Writes one trace line. The text is data, never a format string.
void trace(std::string_view line);

// Convenience for the common "text followed by a value" lines.
void trace(std::string_view text, long long value);

using TraceSink = std::function<void(std::string_view)>;
// Replaces the sink; an empty function restores the system debug log.
void setTraceSink(TraceSink sink);

}  // namespace rvq
