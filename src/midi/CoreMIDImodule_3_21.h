#pragma once
// The MIDI port layer: plain operations with Int32 handles and status codes
// over the MIDI backends (RtMidi on ALSA, RtMidi on JACK, or the tests'
// virtual backend). The device dialog lists endpoints and opens ports with
// it; writeSysex sends every outgoing message through CM_SendSysExHex.
//
// Handles: every object (endpoint, entity, device, data, client, port) is an
// Int32 handle, 0 for none. Handles are never reused; a disposed or unknown
// handle gives a status, never a crash. The same endpoint keeps its handle
// across listings.
//
// Input path: the backend's callback thread (JACK's realtime thread on JACK)
// only copies bytes into a lock-free staging queue of the connection; the
// layer's own MIDI thread moves them into the receive ring through
// CM_MIDIReadProc, waiting for the ring lock while the pump holds it.
//
// Everything here runs on the user-interface thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "midi/midiBackend.h"
#include "midi/receiveRing.h"

namespace rvq {

// The layer's own status codes.
inline constexpr std::int32_t kStatusNoData = 1001;
inline constexpr std::int32_t kStatusBadName = 1002;
inline constexpr std::int32_t kStatusEmptyIdList = 1004;
inline constexpr std::int32_t kStatusBadConnectionIndex = 1010;
inline constexpr std::int32_t kStatusBadPortIndex = 1011;
inline constexpr std::int32_t kStatusNoSysExBytes = 1020;

// Backends, listed in this order (ALSA's endpoints first, then JACK's). The
// default is RtMidi on ALSA, then RtMidi on JACK. Setting a new list drops
// every open connection and the endpoint snapshots.
void setMidiBackends(std::vector<std::shared_ptr<midi::MidiBackend>> backends);
std::vector<std::shared_ptr<midi::MidiBackend>> defaultMidiBackends();

// Endpoints.
std::int32_t CM_MIDIGetNumberOfSources();
std::int32_t CM_MIDIGetSource(std::int32_t sourceNumber);  // 0 when out of range
std::int32_t CM_MIDIGetNumberOfDestinations();
std::int32_t CM_MIDIGetDestination(std::int32_t destinationNumber);

// Properties and the object model.
std::int32_t CM_MIDIObjectGetStringProperty(std::int32_t object, const std::string& propertyName, std::string& value);
std::int32_t CM_MIDIObjectGetDataProperty(std::int32_t object, const std::string& propertyName, std::int32_t& data);
std::int32_t CM_GetListOfDevicesWithUniqueID(std::int32_t data, std::vector<std::int32_t>& list);
std::int32_t CM_MIDIObjectFindByUniqueID(std::int32_t uniqueId, std::int32_t& object, std::int32_t& objectType);
std::int32_t CM_MIDIEndpointGetEntity(std::int32_t endpoint, std::int32_t& entity);
std::int32_t CM_MIDIEntityGetDevice(std::int32_t entity, std::int32_t& device);
// Releases a data object; does nothing for 0 or a handle already released.
void CM_CFRelease(std::int32_t object);

// Client, ports and connection.
std::int32_t CM_MIDIRestart();
std::int32_t CM_MIDIClientCreate(const std::string& name, std::int32_t notifyConstant, std::int32_t& client);
std::int32_t CM_MIDIClientDispose(std::int32_t client);
std::int32_t CM_MIDIInputPortCreate(std::int32_t client, const std::string& portName, std::int32_t index,
                                    std::int32_t& port);
std::int32_t CM_MIDIOutputPortCreate(std::int32_t client, const std::string& portName, std::int32_t& port);
std::int32_t CM_MIDIPortConnectSource(std::int32_t port, std::int32_t source, std::int32_t index);

// Opens output port `port`'s connection to `destination` now, which a send
// would otherwise open on its first use, so a refused destination shows when
// the ports are chosen.
std::int32_t CM_MIDIPortConnectDestination(std::int32_t port, std::int32_t destination);

// `line`, followed by ": " and the MIDI system's words for why the last
// CM_MIDIPortConnectSource, CM_MIDIPortConnectDestination or CM_SendSysExHex
// failed when it gave any.
std::string withMidiErrorReason(std::string line);
// The same words for a user; plain words for `status`, that call's result,
// when the MIDI system gave none.
std::string midiFailureReason(std::int32_t status);

// True when `endpoint`'s MIDI system may leave a connection to it dead
// without a word (see MidiBackend::portsMayDieSilently); false for 0 or a
// handle that is not an endpoint.
bool CM_MIDIEndpointMayDieSilently(std::int32_t endpoint);

// SysEx send. The text is hexadecimal fields separated by blanks.
std::int32_t CM_SendSysExHex(std::int32_t destination, const std::string& hexText, std::int32_t completionConstant);
// Hexadecimal fields to decimal text; each field is read modulo 256, an
// empty field or one without a leading hex digit gives nothing.
std::string HexToDecimal(const std::string& hexText);

// The send request of the last send (one set, replaced by each send).
struct MIDISysexSendRequest {
  std::int32_t destination = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t bytesToSend = 0;
  bool complete = false;
  void (*completionProc)(MIDISysexSendRequest* request) = nullptr;
  std::int32_t completionRefCon = 0;
};
// Callbacks (the MIDI system calls them; the layer installs them).
void CM_completionProc(MIDISysexSendRequest* request);
struct MIDINotification {
  std::int32_t messageID = 0;
  std::uint32_t messageSize = 0;
  std::vector<std::uint8_t> body;  // messageSize bytes in all, header included
};
void CM_MIDINotifyProc(const MIDINotification& notification, std::int32_t notifyConstant);

// Inspection for tests and the trace.
const std::vector<std::uint8_t>& MIDISysexData();
const MIDISysexSendRequest& privateMIDISysexSendRequest();
bool SysExCompletion();
// Sends a set-up-changed notification to every live client (backends that
// see devices come and go call it; the virtual backend does).
void CM_NotifySetupChanged();

// Tests only.
// Waits until the MIDI thread has moved every staged byte into the ring (or
// the timeout in milliseconds has passed); true when nothing is left.
bool CM_FlushInputForTests(int timeoutMs);
// The layer back to its start: every client disposed, backends to default.
void resetCoreMIDIForTests();

}  // namespace rvq
