#pragma once
// SysEx messages of the RVQ units: the byte string and its hex text form, the
// fixed catalogue bytes, eight-for-seven packing, 7-bit number fields, and the
// builders of every message the tool sends. Messages are byte strings: one
// char per byte, values 0..255 (read them as unsigned char).
//
// All of this runs on the user-interface thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rvq {

// ---------------------------------------------------------------- text form

// Two lower-case hex digits of the low 8 bits of `value` ("0a", "7f").
std::string hexStr(int value);

// Hex text of a message: two lower-case digits and one blank per byte,
// the last blank included ("f0 00 20 1c "). Empty message -> empty text.
std::string convertCharStringToText(std::string_view message);

// Bytes that a hex text stands for. Total: it ends on any input, reads only
// inside the text and always returns at least one byte.
//  - white space at both ends is ignored; digits may be upper or lower case;
//  - tokens are separated by white space (blank, tab, CR, LF, VT, FF); a run
//    of several separators counts as one, so double blanks add no byte;
//  - each token gives one byte from its leading hex digits, at most two of
//    them ("5" -> 05, "f0" -> F0, "f05" -> F0, "1g" -> 01); further
//    characters of the token are ignored;
//  - a token that starts with no hex digit gives 00 (so the queue marker "r"
//    converts to 00);
//  - a text that is empty or only white space gives the single byte 00.
std::string ConvertMessage(std::string_view text);

// Queues a message as one hex-text row of the transmit queue. While the
// transmit path is not marked open (`midiSetup` False) it first lets
// checkMIDIPorts() queue the marker row "r" when both devices are chosen.
void sendMidiMessage(std::string_view message);

// ConvertMessage(text), F7 appended unless the last byte already is F7, then
// sendMidiMessage.
void ConvertMessageAndSend(std::string_view text);

// Port hooks called by checkMIDIPorts() when it marks the transmit path open.
void MIDIInOpen();   // trace line "MIDI Open"
void MIDIOutOpen();  // nothing

// ---------------------------------------------------------------- catalogue
// Empty until init_PWF() has run (once, from initApp); read-only afterwards.
// The unit header: SysEx start and the manufacturer ID (F0 00 20 1C).
extern const std::string& CHR_ZQ;
extern const std::string& CHR_TAG_MESSAGE;           // header 7F 04 02
extern const std::string& CHR_LOOPBACK_MESSAGE;      // header 7F 04 03
extern const std::string& CHR_GLOBAL_ID_REQUEST;     // F0 7E 00 06 01
extern const std::string& CHR_GLOBAL_ID_RESPONSE;    // F0 7E 00 06 02
extern const std::string& CHR_MCU_PROGRAM_REQUEST;   // 04 01 03
extern const std::string& CHR_MCU_PROGRAM_RESPONSE;  // 04 01 04
extern const std::string& CHR_MCU_PROGRAM_UPDATE;    // 04 01 08
extern const std::string& CHR_MCU_REBOOT;            // 04 01 20

void init_PWF();

// ---------------------------------------------------------------- frame
// Byte positions in a unit command: the header F0 00 20 1C, the device byte
// (manual 1-5, 7F: all units), three command bytes (two for the ring tag),
// then what the command carries.
inline constexpr std::size_t kFrameDevicePos = 4;
inline constexpr std::size_t kFrameCommandPos = 5;
inline constexpr std::size_t kTagValuePos = 7;      // the ring tag's value
inline constexpr std::size_t kFrameAddressPos = 8;  // program request and response: 3-byte address
inline constexpr std::size_t kAddressBytes = 3;
inline constexpr std::size_t kFramePayloadPos = kFrameAddressPos + kAddressBytes;  // a response's packed slice
// The universal identity request and reply carry their device at byte 2.
inline constexpr std::size_t kIdentityDevicePos = 2;
// What the identity reply tells, past the bytes that identify it.
inline constexpr std::size_t kIdentityVersionPos = 10;   // firmware version: two numbers
inline constexpr std::size_t kIdentityYearPos = 12;      // firmware date: year within the century ...
inline constexpr std::size_t kIdentityMonthDayPos = 13;  // ... then month and day
inline constexpr std::size_t kIdentityGuardWordPos = 20;

// ---------------------------------------------------------------- packing

// Eight-for-seven packing: each group of up to seven bytes goes as a header
// byte holding their top bits (0x40 for the first byte .. 0x01 for the
// seventh), then the low seven bits of each byte. n bytes -> n + ceil(n/7).
std::string convertCharToEightForSeven(std::string_view data);

// Inverse of the packer. A byte of 0x80 or more is skipped (it takes no place
// in its group). A stream with such bytes leaves one trace line, "Error in
// conversion at pos<i> (bad bytes: <count>): <hex text of the
// stream>", i being the first one's position counted from 1; the first such
// stream since allowConversionBox() also gets the box "Error in conversion at
// pos<i>: <hex text>" through ui().reportConversionError. Returns what the
// other bytes decode to. `clean`, when given, is set to whether no byte had
// to be skipped.
std::string convertCharFromEightForSeven(std::string_view packed, bool* clean = nullptr);
// The next bad byte gets its box again; each load starts with this.
void allowConversionBox();

// `value` as n bytes of 7 bits each, least significant group first. Higher
// bits than the n groups hold are not written; n <= 0 gives the empty string.
std::string addressString(std::int64_t value, int n);

// ---------------------------------------------------------------- builders
// Each queues its message on the transmit queue; none waits for a reply.

// F0 7E dev 06 01 F7; state = STATE_WAIT_GLOBAL_ID.
void sendGlobalIDRequest(int device);
// <header> 7F 04 02 01 F7; state = STATE_WAIT_TAG. With quiet False the
// status text is replaced by "Testing cabling set-up...".
void sendStartTagging(bool quiet);
// <header> dev 04 01 20 F7 (dev 0x7F: all units). State unchanged.
void sendMcuReboot(int device);
// <header> dev 04 01 03 <block*256 as 3 groups> 00 02 F7; appends the
// status line for `currentKeyboard` (unless `quiet`: a request sent again),
// sets the status title and ExpectedMessageSize 256; state = STATE_WAIT_PROGRAM.
void sendMcuProgramRequest(int device, int block, bool quiet = false);
// Composes the image of manual `currentKeyboard` into a run-long 261-byte
// scratchpad (unwritten bytes FF) and queues it with sendOneProgramUpdate.
void sendMcuProgramUpdate(int device, int block);
// Four program updates of 89 bytes, one per 64-byte slice of `image`:
// <header> dev 04 01 08 00 00 <addr 3 groups> 4A <74 packed bytes> F7.
// An image shorter than 256 bytes queues nothing (trace line instead).
void sendOneProgramUpdate(int device, int block, const std::string& image);

}  // namespace rvq
