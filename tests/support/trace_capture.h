#pragma once
// Captures trace lines for the lifetime of the object.
#include <string>
#include <vector>

#include "model/trace.h"

namespace rvq::test {

class TraceCapture {
 public:
  TraceCapture() {
    setTraceSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  ~TraceCapture() { setTraceSink({}); }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::vector<std::string> lines;
};

}  // namespace rvq::test
