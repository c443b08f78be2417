#include "midi/libraryMessages.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>

#include "model/trace.h"

namespace rvq::midi {
namespace {

constexpr std::size_t kSlots = 16;
constexpr std::size_t kSlotText = 256;
enum SlotState : int { kFree, kWriting, kFull };

struct Slot {
  std::atomic<int> state{kFree};
  std::uint64_t order = 0;
  bool error = false;
  std::size_t length = 0;
  char text[kSlotText]{};
};

// Plain globals, initialised before any thread runs: a function-local static
// would take a lock on its first use, maybe on a realtime thread.
constinit Slot slots[kSlots];
constinit std::atomic<std::uint64_t> nextOrder{0};
constinit std::atomic<std::uint64_t> lostMessages{0};
constinit thread_local bool tracesAtOnce = false;
// User-interface thread only.
std::string newestError;

// Traced at once on the thread that installed the handlers, parked on any other.
void libraryMessage(std::string_view prefix, std::string_view text, bool error) noexcept {
  if (!tracesAtOnce) return parkLibraryMessage(prefix, text, error);
  // Nothing may unwind into the libraries' C frames.
  try {
    trace(std::string(prefix) + std::string(text));
  } catch (...) {
  }
}

void alsaMessage(const char* file, int line, const char* function, int err, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// ALSA's default handler prints "ALSA lib file:line:(function) message[: error]";
// the same words, as data, go to the trace.
void alsaMessage(const char* file, int line, const char* function, int err, const char* format, ...) {
  char message[512] = "";
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
  }
  char full[768];
  std::snprintf(full, sizeof full, "ALSA lib %s:%d:(%s) %s%s%s", file ? file : "?", line, function ? function : "?",
                message, err != 0 ? ": " : "", err != 0 ? snd_strerror(err) : "");
  libraryMessage({}, full, true);
}

// JACK's client library prints its errors and notes on stderr and stdout
// unless it is given functions of its own.
std::atomic<std::uint64_t> jackFrees{0};

void jackError(const char* text) {
  const std::string_view words = text != nullptr ? text : "";
  if (words.starts_with("Jack server was closed but clients are still allocated"))
    jackFrees.fetch_add(1, std::memory_order_relaxed);
  libraryMessage("JACK: ", words, true);
}
void jackInfo(const char* text) { libraryMessage("JACK: ", text != nullptr ? text : "", false); }

}  // namespace

std::uint64_t jackClientsFreed() noexcept { return jackFrees.load(std::memory_order_relaxed); }

void installLibraryMessageHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    tracesAtOnce = true;
    snd_lib_error_set_handler(&alsaMessage);
    jack_set_error_function(&jackError);
    jack_set_info_function(&jackInfo);
  });
}

void parkLibraryMessage(std::string_view prefix, std::string_view text, bool error) noexcept {
  const std::uint64_t order = nextOrder.fetch_add(1, std::memory_order_relaxed);
  for (std::size_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots[(order + i) % kSlots];
    int expected = kFree;
    if (!slot.state.compare_exchange_strong(expected, kWriting, std::memory_order_acquire)) continue;
    const std::size_t head = std::min(prefix.size(), kSlotText);
    const std::size_t tail = std::min(text.size(), kSlotText - head);
    if (head != 0) std::memcpy(slot.text, prefix.data(), head);
    if (tail != 0) std::memcpy(slot.text + head, text.data(), tail);
    slot.length = head + tail;
    slot.order = order;
    slot.error = error;
    slot.state.store(kFull, std::memory_order_release);
    return;
  }
  lostMessages.fetch_add(1, std::memory_order_relaxed);
}

void traceParkedLibraryMessages() {
  Slot* full[kSlots];
  std::size_t count = 0;
  for (Slot& slot : slots)
    if (slot.state.load(std::memory_order_acquire) == kFull) full[count++] = &slot;
  std::sort(full, full + count, [](const Slot* a, const Slot* b) { return a->order < b->order; });
  for (std::size_t i = 0; i < count; ++i) {
    Slot* slot = full[i];
    std::string line(slot->text, slot->length);
    const bool error = slot->error;
    slot->state.store(kFree, std::memory_order_release);
    trace(line);
    if (error) newestError = std::move(line);
  }
  if (const std::uint64_t lost = lostMessages.exchange(0, std::memory_order_relaxed))
    trace("MIDI library messages lost: ", static_cast<long long>(lost));
}

std::string takeParkedLibraryError() { return std::exchange(newestError, std::string()); }

}  // namespace rvq::midi
