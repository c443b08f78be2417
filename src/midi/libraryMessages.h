#pragma once
// The MIDI libraries' own messages (RtMidi's error callback, ALSA's error
// handler, JACK's error and info functions) go to the trace, never to stderr. They can arrive on the MIDI
// system's threads, JACK's realtime one among them: there a message is parked
// in a fixed set of slots, without locks or allocation, and traced later on
// the user-interface thread.
#include <cstdint>
#include <string>
#include <string_view>

namespace rvq::midi {

// Installs ALSA's error handler and JACK's message functions, once; the first caller's thread is the one
// that traces ALSA's messages at once. Called before the first RtMidi object.
void installLibraryMessageHandlers();

// Parks `prefix` + `text` (cut to a slot's size) for traceParkedLibraryMessages;
// a message that finds every slot taken is counted as lost. `error` tells an
// error (JACK's server gone, a failed RtMidi call) from a warning or a note.
// Any thread.
void parkLibraryMessage(std::string_view prefix, std::string_view text, bool error = false) noexcept;

// Traces the parked messages in the order they came, then how many were lost.
// User-interface thread.
void traceParkedLibraryMessages();

// How often the JACK client library has closed and freed every client still
// open, as it does when a client opens while it takes the server for gone.
// A JACK client made before the count last changed is no more. Any thread.
std::uint64_t jackClientsFreed() noexcept;

// The newest error among the parked messages traced since the last call, as
// traced; empty when there was none. User-interface thread.
std::string takeParkedLibraryError();

}  // namespace rvq::midi
