#include "midi/midiTransport.h"

#include "midi/CoreMIDImodule_3_21.h"
#include "midi/receiveRing.h"
#include "midi/transmitDrain.h"
#include "model/trace.h"
#include "model/unitConstants.h"

namespace rvq {

MidiDevices& midiDevices() {
  static MidiDevices devices;
  return devices;
}

void OpenReadDevice(std::int32_t source, const std::string& tag) {
  MidiDevices& d = midiDevices();
  std::int32_t status = CM_CoreMIDImoduleInit(0, 0, 1023);
  if (status != 0) return trace("CM_CoreMIDImoduleInit(0))=", status);
  status = CM_CoreMIDImoduleInit(1, 0, 0);
  if (status != 0) return trace("CM_CoreMIDImoduleInit(1))=", status);
  status = CM_CoreMIDImoduleInit(2, 0, 0);
  if (status != 0) return trace("CM_CoreMIDImoduleInit(2))=", status);
  status = CM_CoreMIDImoduleInit(3, 0, 1023);
  if (status != 0) return trace("CM_CoreMIDImoduleInit(3))=", status);
  if (CM_MIDIRestart() != 0) return trace("CM_MIDIRestart");
  if (CM_MIDIClientCreate("MIDI_Control", kMidiRefCon, d.MyMIDIClientRef) != 0)
    return trace("error : CM_MIDIClientCreate");
  if (CM_MIDIInputPortCreate(d.MyMIDIClientRef, "New Input Port", 0, d.MyMIDIInPortRef) != 0)
    return trace("error : CM_MIDIInputPortCreate");
  if (CM_MIDIPortConnectSource(d.MyMIDIInPortRef, source, 0) != 0)
    return trace(withMidiErrorReason("error : CM_MIDIPortConnectSource"));
  trace("RVQ: Connecting MIDI In device " + tag + "(index=" + std::to_string(source) + ")");
}

void OpenWriteDevice(std::int32_t destination, const std::string& tag) {
  MidiDevices& d = midiDevices();
  if (CM_MIDIOutputPortCreate(d.MyMIDIClientRef, "New Output Port", d.MyMIDIOutPortRef) == 0) {
    trace("RVQ: Connecting MIDI Out device " + tag + "(index=" + std::to_string(destination) + ")");
    d.sw = destination;
  } else {
    // Without a port of this showing, sends must not reach the device of an
    // earlier one.
    d.sw = 0;
  }
}

void CloseDevices() { (void)CM_MIDIClientDispose(midiDevices().MyMIDIClientRef); }

void MidiTransport::handleTransmitQueue() { rvq::handleTransmitQueue(); }
void MidiTransport::receiveData() { rvq::receiveData(); }
void MidiTransport::closeDevices() { CloseDevices(); }

void installMidiTransport() {
  static MidiTransport transport;
  setTransport(&transport);
}

void resetMidiDevicesForTests() {
  CloseDevices();
  midiDevices() = MidiDevices{};
}

}  // namespace rvq
