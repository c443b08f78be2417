/*
 * Holds the run's one transmit queue and the checks on the MIDI setup. Each change to the queue is
 * reported to the observer only after it is made. checkMIDIPorts marks the transmit path open by
 * queuing the marker row ahead of any later message.
 */
#include "protocol/transmitQueue.h"

#include <utility>

#include "model/modMcuGlobals.h"
#include "protocol/modSysex.h"

namespace rvq {

void TransmitQueue::append(std::string row) {
  rows_.push_back(std::move(row));
  notify(Change::Appended, rows_.back());
}

std::optional<std::string> TransmitQueue::takeFirst() {
  if (rows_.empty()) return std::nullopt;
  std::string row = std::move(rows_.front());
  rows_.pop_front();
  // The observer runs after the row has left the queue, so count() already leaves it out.
  notify(Change::RemovedFirst, row);
  return row;
}

std::optional<std::string> TransmitQueue::first() const {
  if (rows_.empty()) return std::nullopt;
  return rows_.front();
}

void TransmitQueue::clear() {
  rows_.clear();
  notify(Change::Cleared, std::string());
}

void TransmitQueue::notify(Change change, const std::string& row) {
  if (observer_) observer_(change, row);
}

TransmitQueue& midiOutQueue() {
  static TransmitQueue queue;
  return queue;
}

std::int32_t queryTransmitQueue() { return midiOutQueue().count(); }

bool validMidiSetup() { return MIDIinDevice != 0 && MIDIoutDevice != 0 && midiSetup; }

void checkMIDIPorts() {
  if (midiSetup || MIDIinDevice == 0 || MIDIoutDevice == 0) return;
  MIDIInOpen();
  MIDIOutOpen();
  midiOutQueue().append(std::string(kQueueMarker));
  midiSetup = true;
}

}  // namespace rvq
