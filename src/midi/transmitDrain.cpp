/*
 * Drains the transmit queue one row per call. The front row is traced and removed before anything
 * else, so a row that is not sent is gone for good. A row starting with 'r' ends the turn there;
 * any other row is converted and sent only while the MIDI set-up is valid.
 */
#include "midi/transmitDrain.h"

#include "midi/CoreMIDImodule_3_21.h"
#include "midi/midiTransport.h"
#include "model/trace.h"
#include "model/unitConstants.h"
#include "protocol/modSysex.h"
#include "protocol/transmitQueue.h"

namespace rvq {

void handleTransmitQueue() {
  TransmitQueue& queue = midiOutQueue();
  if (queue.count() == 0) return;
  const std::string row = queue.first().value_or(std::string());
  trace("RVQ/TransmitQueue> " + row);
  queue.takeFirst();
  if (!row.empty() && row[0] == 'r') {
    trace("MIDI reset - TODO");
    return;
  }
  if (validMidiSetup()) writeSysex(ConvertMessage(row), true);
}

void writeSysex(const std::string& message, bool send) {
  if (!send) return;
  const std::int32_t destination = midiDevices().sw;
  const std::string text = convertCharStringToText(message);
  trace("writeSysex (" + std::to_string(destination) + "): " + text);
  // The row is gone either way; a failed send is traced, not retried.
  const std::int32_t status = CM_SendSysExHex(destination, text, kMidiRefCon);
  // Any nonzero status counts as a failure; zero is the only success.
  if (status != 0) {
    trace(withMidiErrorReason("writeSysex failed: status " + std::to_string(status)));
    reportSendFailure(status);
  }
}

}  // namespace rvq
