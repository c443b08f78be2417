#pragma once
// The drain of the transmit queue and the hand-over of one message to the
// port layer. UI thread only.
#include <string>

namespace rvq {

// One turn: takes row 0, traces it and removes it; the marker row is only
// traced, a message row is sent while a valid MIDI set-up exists and dropped
// otherwise. A failed send is not retried.
void handleTransmitQueue();

// Sends `message` (one char per byte) to the chosen destination `sw` when
// `send` is true; a failed send is traced with its status and reason, and
// during a load or a write the status window says so.
void writeSysex(const std::string& message, bool send);

}  // namespace rvq
