/*
 * The constructor and destructor bracket the seam's registration. The drain turn moves one queued
 * row to the ring and records it in sent or dropped. The pump keeps a byte buffer across calls, so
 * a reply split over several ticks is joined before it reaches ProcessMessage.
 */
#include "standin_transport.h"

#include <algorithm>

#include "protocol/transmitQueue.h"
#include "model/trace.h"
#include "protocol/dispatcher.h"
#include "protocol/modSysex.h"
#include "protocol/sequencer.h"

namespace rvq::test {

StandinTransport::StandinTransport(emu::UnitRing& ring) : ring_(ring) { setTransport(this); }
StandinTransport::~StandinTransport() { setTransport(nullptr); }

void StandinTransport::handleTransmitQueue() {
  auto row = midiOutQueue().takeFirst();
  if (!row) return;
  trace("RVQ/TransmitQueue> " + *row);
  if (!validMidiSetup() || *row == kQueueMarker) {
    dropped.push_back(*row);
    return;
  }
  std::string bytes = ConvertMessage(*row);
  ring_.feed(emu::Bytes(bytes.begin(), bytes.end()));
  sent.push_back({ticks, *row});
}

void StandinTransport::receiveData() {
  while (auto reply = ring_.takeReply()) incoming_.insert(incoming_.end(), reply->begin(), reply->end());
  if (incoming_.empty()) return;
  if (incoming_.front() != 0xF0) {
    incoming_.pop_front();
    return;
  }
  auto end = std::find(incoming_.begin(), incoming_.end(), std::uint8_t{0xF7});
  if (end == incoming_.end()) return;
  std::string message(incoming_.begin(), end + 1);
  incoming_.erase(incoming_.begin(), end + 1);
  std::string description = ProcessMessage(message, true);
  trace("RVQ: Received SYSEX = " + description);
  descriptions.push_back(description);
}

void StandinTransport::tick() {
  ++ticks;
  // The ring's clock moves before Timer1_Action runs.
  ring_.advance(1);
  Timer1_Action();
}

}  // namespace rvq::test
