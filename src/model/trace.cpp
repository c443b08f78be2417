/*
 * Trace lines go to a test's sink when one is set, else to syslog at debug priority.
 */
#include "model/trace.h"

#include <syslog.h>

#include <mutex>

namespace rvq {
namespace {
std::mutex sinkMutex;
TraceSink& sinkSlot() {
  static TraceSink sink;
  return sink;
}
}  // namespace

void trace(std::string_view line) {
  // The sink is copied under the lock and called outside it, so a sink that traces or sets the
  // sink cannot deadlock.
  TraceSink sink;
  {
    std::lock_guard<std::mutex> lock(sinkMutex);
    sink = sinkSlot();
  }
  if (sink) {
    sink(line);
    return;
  }
  static std::once_flag opened;
  std::call_once(opened, [] { openlog("RVQConfig", LOG_PID, LOG_USER); });
  const std::string text(line);
  syslog(LOG_DEBUG, "%s", text.c_str());
}

void trace(std::string_view text, long long value) {
  std::string line(text);
  line += std::to_string(value);
  trace(line);
}

void setTraceSink(TraceSink sink) {
  std::lock_guard<std::mutex> lock(sinkMutex);
  sinkSlot() = std::move(sink);
}

}  // namespace rvq
