#pragma once
// The real MIDI transport behind rvq::transport(): the queue drain, the
// receive pump and closing the ports. It also holds what the device dialog
// opened (the client, the ports and the destination `sw` that every send
// goes to), so the transport works without any window.
#include <cstdint>
#include <string>

#include "protocol/seams.h"

namespace rvq {

// What the device dialog opened. UI thread only.
struct MidiDevices {
  std::int32_t sw = 0;  // destination endpoint of the last output that opened; 0: none
  bool midiActive = false;
  std::int32_t MyMIDIClientRef = 0;
  std::int32_t MyMIDIInPortRef = 0;
  std::int32_t MyMIDIOutPortRef = 0;
};
MidiDevices& midiDevices();

// Opens the input side: ring set-up, restart, client, input port, source
// connection. Stops at the first failing step and traces it; false then, with
// the reason (the MIDI system's words where it gave any) in `why`.
bool OpenReadDevice(std::int32_t source, const std::string& tag, std::string* why = nullptr);
// Opens the output port and its connection to the destination, and records
// the destination in `sw`. When either fails, `sw` becomes 0, so nothing goes
// to an earlier device; false then, with the reason in `why`.
bool OpenWriteDevice(std::int32_t destination, const std::string& tag, std::string* why = nullptr);
// Disposes of the MIDI client, its ports and connection; the status is ignored.
void CloseDevices();

// "Could not open MIDI In "Keys": device busy": the device dialog's red line
// for a chosen port that cannot be opened.
std::string portOpenError(const std::string& side, const std::string& portName, const std::string& why);
// The red line the device dialog shows at its next showing, once: why the
// chosen ports could not be opened again before a load or a write. Empty
// when there is none.
std::string takePendingPortError();

// Says in the status window that the MIDI system failed during a load or a
// write, in one line that stays until the text is replaced; a later failure
// takes the place of that line. Outside those operations it is only traced
// where it happened.
void reportMidiFailure(const std::string& line);
// A send that failed with `status`: reportMidiFailure says so, unless there
// is no output because the ports could not be opened again, whose reason is
// already on screen.
void reportSendFailure(std::int32_t status);

// An error the MIDI system reported on its own (JACK's server gone) may have
// left the open ports dead for good: the next load or write opens the chosen
// ports again by name. Between operations the status window says so once, in
// one line; during a load or a write reportMidiFailure says what happened.
class MidiTransport final : public TransportSeam {
 public:
  void handleTransmitQueue() override;
  void receiveData() override;
  void closeDevices() override;
  bool reopenLostPorts() override;
  bool reopenSilentPorts() override;
  std::string silenceNote() override;
};

// Makes the real transport the one rvq::transport() returns.
void installMidiTransport();

// Tests only: forgets the devices (disposing of an open client first).
void resetMidiDevicesForTests();

}  // namespace rvq
