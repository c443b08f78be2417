#pragma once
// The time stamp a backend hands on with each incoming message.
#include <chrono>
#include <cstdint>

namespace rvq::midi {

// Nanoseconds of the steady clock: never goes back, whatever the wall clock does.
inline std::uint64_t nowNanoseconds() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace rvq::midi
