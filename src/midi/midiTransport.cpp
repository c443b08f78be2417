#include "midi/midiTransport.h"

#include <algorithm>
#include <vector>

#include "midi/CoreMIDImodule_3_21.h"
#include "midi/libraryMessages.h"
#include "midi/receiveRing.h"
#include "midi/transmitDrain.h"
#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "model/unitConstants.h"
#include "protocol/operations.h"

namespace rvq {

MidiDevices& midiDevices() {
  static MidiDevices devices;
  return devices;
}

namespace {

// The failing step's trace line, which is also the reason a caller gets.
bool failed(std::string* why, const std::string& line) {
  trace(line);
  if (why != nullptr) *why = line;
  return false;
}

// A connection the MIDI system refused: its words go to the trace and to the caller.
bool refused(std::string* why, const std::string& step, std::int32_t status) {
  trace(withMidiErrorReason(step));
  if (why != nullptr) *why = midiFailureReason(status);
  return false;
}

}  // namespace

bool OpenReadDevice(std::int32_t source, const std::string& tag, std::string* why) {
  MidiDevices& d = midiDevices();
  // What the MIDI system said about ports of an earlier showing is stale now.
  midi::traceParkedLibraryMessages();
  (void)midi::takeParkedLibraryError();
  std::int32_t status = CM_CoreMIDImoduleInit(0, 0, 1023);
  if (status != 0) return failed(why, "CM_CoreMIDImoduleInit(0))=" + std::to_string(status));
  status = CM_CoreMIDImoduleInit(1, 0, 0);
  if (status != 0) return failed(why, "CM_CoreMIDImoduleInit(1))=" + std::to_string(status));
  status = CM_CoreMIDImoduleInit(2, 0, 0);
  if (status != 0) return failed(why, "CM_CoreMIDImoduleInit(2))=" + std::to_string(status));
  status = CM_CoreMIDImoduleInit(3, 0, 1023);
  if (status != 0) return failed(why, "CM_CoreMIDImoduleInit(3))=" + std::to_string(status));
  if (CM_MIDIRestart() != 0) return failed(why, "CM_MIDIRestart");
  if (CM_MIDIClientCreate("MIDI_Control", kMidiRefCon, d.MyMIDIClientRef) != 0)
    return failed(why, "error : CM_MIDIClientCreate");
  if (CM_MIDIInputPortCreate(d.MyMIDIClientRef, "New Input Port", 0, d.MyMIDIInPortRef) != 0)
    return failed(why, "error : CM_MIDIInputPortCreate");
  status = CM_MIDIPortConnectSource(d.MyMIDIInPortRef, source, 0);
  if (status != 0) return refused(why, "error : CM_MIDIPortConnectSource", status);
  trace("RVQ: Connecting MIDI In device " + tag + "(index=" + std::to_string(source) + ")");
  return true;
}

bool OpenWriteDevice(std::int32_t destination, const std::string& tag, std::string* why) {
  MidiDevices& d = midiDevices();
  // Without a port of this showing, sends must not reach the device of an
  // earlier one.
  d.sw = 0;
  if (CM_MIDIOutputPortCreate(d.MyMIDIClientRef, "New Output Port", d.MyMIDIOutPortRef) != 0) {
    if (why != nullptr) *why = "error : CM_MIDIOutputPortCreate";
    return false;
  }
  const std::int32_t status = CM_MIDIPortConnectDestination(d.MyMIDIOutPortRef, destination);
  if (status != 0) return refused(why, "error : CM_MIDIPortConnectDestination", status);
  trace("RVQ: Connecting MIDI Out device " + tag + "(index=" + std::to_string(destination) + ")");
  d.sw = destination;
  return true;
}

void CloseDevices() { (void)CM_MIDIClientDispose(midiDevices().MyMIDIClientRef); }

namespace {

// The line reportMidiFailure put into the status text last.
std::string shownFailure;

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string text = lines.front();
  for (std::size_t i = 1; i < lines.size(); ++i) text += "\n" + lines[i];
  return text;
}

}  // namespace

void reportMidiFailure(const std::string& line) {
  // The operation the status window shows.
  if (!unitTransferUnderWay(organOperation)) return;
  const std::string text = ui().statusText();
  if (text.empty()) {
    ui().setStatusText(line);
    shownFailure = line;
    return;
  }
  std::vector<std::string> lines = splitLines(text);
  if (std::find(lines.begin(), lines.end(), line) != lines.end()) return;
  const auto earlier = shownFailure.empty() ? lines.end() : std::find(lines.begin(), lines.end(), shownFailure);
  if (earlier != lines.end()) *earlier = line;
  // A last line ending in "..." is a step that gets its " ok" appended when
  // it succeeds: the failure goes above it.
  else if (lines.back().ends_with("...")) lines.insert(lines.end() - 1, line);
  else lines.push_back(line);
  shownFailure = line;
  ui().setStatusText(joinLines(lines));
}

void MidiTransport::handleTransmitQueue() { rvq::handleTransmitQueue(); }

void MidiTransport::receiveData() {
  // Errors the MIDI system reported on its own threads (JACK's server gone)
  // reach the status window within a tick, not at the next send.
  midi::traceParkedLibraryMessages();
  const std::string error = midi::takeParkedLibraryError();
  if (!error.empty()) reportMidiFailure("MIDI system error: " + error);
  rvq::receiveData();
}
void MidiTransport::closeDevices() { CloseDevices(); }

void installMidiTransport() {
  static MidiTransport transport;
  setTransport(&transport);
}

void resetMidiDevicesForTests() {
  CloseDevices();
  midiDevices() = MidiDevices{};
  shownFailure.clear();
}

}  // namespace rvq
