#pragma once
// The transmit queue: a first-in, first-out list of text rows. Each row is a
// whole outgoing message in hex text, or the marker row "r" that
// checkMIDIPorts() puts ahead of the first message after the transmit path
// was marked open. The hidden list `midiOutQueue` of the start window mirrors
// it through the change observer. UI thread only; no size limit.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rvq {

inline constexpr std::string_view kQueueMarker = "r";

class TransmitQueue {
 public:
  enum class Change { Appended, RemovedFirst, Cleared };
  // Called after each change; `row` is the row appended or removed (empty
  // for Cleared).
  using Observer = std::function<void(Change change, const std::string& row)>;

  void append(std::string row);
  // Removes and returns row 0; nullopt when the queue is empty.
  std::optional<std::string> takeFirst();
  // Row 0 without removing it; nullopt when empty.
  std::optional<std::string> first() const;
  std::int32_t count() const { return static_cast<std::int32_t>(rows_.size()); }
  bool empty() const { return rows_.empty(); }
  const std::deque<std::string>& rows() const { return rows_; }
  void clear();

  // One observer at a time; an empty function removes it.
  void setObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  void notify(Change change, const std::string& row);

  std::deque<std::string> rows_;
  Observer observer_;
};

// The one transmit queue of the run.
TransmitQueue& midiOutQueue();

// Number of rows in the transmit queue, marker rows included.
std::int32_t queryTransmitQueue();

// True when an input and an output device are chosen and `midiSetup` is set.
bool validMidiSetup();

// When `midiSetup` is False and both devices are chosen: calls MIDIInOpen and
// MIDIOutOpen, queues the marker row "r" and sets `midiSetup`. Otherwise does
// nothing. Opens no port itself and never fails.
void checkMIDIPorts();

}  // namespace rvq
