#include "midi/midiTransport.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "midi/CoreMIDImodule_3_21.h"
#include "midi/libraryMessages.h"
#include "midi/receiveRing.h"
#include "midi/transmitDrain.h"
#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "model/unitConstants.h"
#include "protocol/operations.h"
#include "protocol/sequencer.h"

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

// The ports opened last, by the names the MIDI system gave them then, and
// what became of them since.
struct PortWatch {
  std::int32_t source = 0;
  std::int32_t destination = 0;
  std::string sourceName;
  std::string destinationName;
  // The MIDI system reported an error since they opened: they may be dead.
  bool lost = false;
  // That error, until the user has been told of it between operations.
  std::string untold;
  // Why opening them again failed, for the device dialog.
  std::string dialogLine;
  // Opening them again after a silence failed, so the sends that follow
  // find no output: the status window keeps this line, not theirs.
  std::string reopenFailure;
  // What that silence made the tool do, for the no-answer warning.
  std::string silenceNote;
};
PortWatch watch;

std::string endpointName(std::int32_t endpoint) {
  std::string name;
  (void)CM_MIDIObjectGetStringProperty(endpoint, "name", name);
  return name;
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
  watch.source = source;
  watch.sourceName = endpointName(source);
  watch.lost = false;
  watch.untold.clear();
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
  watch.reopenFailure.clear();
  watch.destination = destination;
  watch.destinationName = endpointName(destination);
  return true;
}

void CloseDevices() { (void)CM_MIDIClientDispose(midiDevices().MyMIDIClientRef); }

std::string portOpenError(const std::string& side, const std::string& portName, const std::string& why) {
  return "Could not open " + side + " \"" + portName + "\": " + why;
}

std::string takePendingPortError() { return std::exchange(watch.dialogLine, std::string()); }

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

namespace {

// The status window keeps one line.
std::string oneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r') c = ' ';
  return text;
}

// Errors the MIDI system reported on its own threads since the last look.
// During a load or a write the status window says so at once; otherwise the
// first one since the ports opened waits for tellUntoldError.
void takeMidiErrors() {
  midi::traceParkedLibraryMessages();
  const std::string error = midi::takeParkedLibraryError();
  if (error.empty()) return;
  if (unitTransferUnderWay(organOperation)) {
    // What the ports did before is old news now: the error takes the line
    // that told of it.
    if (!watch.silenceNote.empty()) shownFailure = std::exchange(watch.silenceNote, std::string());
    reportMidiFailure("MIDI system error: " + oneLine(error));
  } else if (!watch.lost) watch.untold = oneLine(error);
  watch.lost = true;
}

void tellUntoldError() {
  if (watch.untold.empty() || unitTransferUnderWay(organOperation) || resultOnShow()) return;
  ui().setStatusTitle("MIDI Ports");
  ui().setStatusText("MIDI system error: " + watch.untold +
                     " (the next load or write opens the chosen MIDI ports again)");
  ui().showStatus();
  watch.untold.clear();
}

// The endpoint named `name` among those listed now; with no name, the
// endpoint `before` when it is still listed; 0 when there is none.
std::int32_t endpointNamed(bool output, const std::string& name, std::int32_t before) {
  const std::int32_t count = output ? CM_MIDIGetNumberOfDestinations() : CM_MIDIGetNumberOfSources();
  for (std::int32_t i = 0; i < count; ++i) {
    const std::int32_t endpoint = output ? CM_MIDIGetDestination(i) : CM_MIDIGetSource(i);
    if (name.empty() ? endpoint == before : endpointName(endpoint) == name) return endpoint;
  }
  return 0;
}

// Opens the ports opened last again by name, on a new client: a JACK server
// that stopped and came back talks only to new clients, and a JACK client the
// library left dead comes to life only once every client of the process has
// closed. False, with the device dialog's line in `line`, when either cannot
// be opened.
bool reopenChosenPorts(std::string& line) {
  // The dead client goes first, before any listing or new client: a JACK
  // client that opens while dead ones are still open makes the JACK library
  // close and free them itself, and they can then no longer be closed
  // properly (the backend keeps such objects unclosed rather than crash).
  CloseDevices();
  // The listing asks the MIDI system afresh; the listing clients close too,
  // so no client of the process is left open.
  (void)CM_MIDIRestart();
  const std::int32_t source = endpointNamed(false, watch.sourceName, watch.source);
  const std::int32_t destination = endpointNamed(true, watch.destinationName, watch.destination);
  std::string why = "the port is gone";
  if (source == 0 || !OpenReadDevice(source, "IN", &why)) {
    line = portOpenError("MIDI In", watch.sourceName, why);
  } else if (destination == 0 || !OpenWriteDevice(destination, "OUT", &why)) {
    line = portOpenError("MIDI Out", watch.destinationName, why);
  } else {
    return true;
  }
  CloseDevices();
  watch.lost = true;
  trace("RVQ: " + line);
  return false;
}

}  // namespace

void MidiTransport::handleTransmitQueue() { rvq::handleTransmitQueue(); }

void MidiTransport::receiveData() {
  // Errors the MIDI system reported on its own threads (JACK's server gone)
  // reach the status window within a tick, not at the next send.
  takeMidiErrors();
  tellUntoldError();
  rvq::receiveData();
}
void MidiTransport::closeDevices() { CloseDevices(); }

bool MidiTransport::reopenLostPorts() {
  takeMidiErrors();
  if (!watch.lost) return true;
  // The operation about to start answers it.
  watch.untold.clear();
  trace("RVQ: the MIDI system reported an error since the ports were opened; opening them again");
  return reopenChosenPorts(watch.dialogLine);
}

bool MidiTransport::reopenSilentPorts() {
  watch.silenceNote.clear();
  // ALSA's ports do not die so: nothing to try there.
  if (!CM_MIDIEndpointMayDieSilently(watch.destination) && !CM_MIDIEndpointMayDieSilently(watch.source)) return false;
  // After an error of the MIDI system (JACK's server gone) the status window
  // has said so and the next operation opens the ports again: a client
  // opened now, while the JACK library takes the server for gone, would make
  // it free every client of the process.
  takeMidiErrors();
  if (watch.lost) return false;
  trace("RVQ: no answer to the first request; closing every MIDI client and opening the ports again");
  if (reopenChosenPorts(watch.dialogLine)) {
    watch.silenceNote = "No answer, even after the tool closed its MIDI ports and opened them again.";
    return true;
  }
  // The sends fail from now on; the next load or write tries again, or the
  // device dialog shows this line.
  watch.reopenFailure = watch.dialogLine;
  watch.silenceNote = "No answer; the tool closed its MIDI ports to open them again. " + watch.dialogLine + ".";
  reportMidiFailure(watch.dialogLine);
  return false;
}

std::string MidiTransport::silenceNote() { return watch.silenceNote; }

void reportSendFailure(std::int32_t status) {
  if (status == midi::kStatusNoOutputPort && !watch.reopenFailure.empty()) return;
  reportMidiFailure("MIDI send failed: " + midiFailureReason(status));
}

void installMidiTransport() {
  static MidiTransport transport;
  setTransport(&transport);
}

void resetMidiDevicesForTests() {
  CloseDevices();
  midiDevices() = MidiDevices{};
  shownFailure.clear();
  watch = PortWatch{};
}

}  // namespace rvq
