/*
 * Converts one manual between its records and its program image. composeVqConfig stores each field
 * at a fixed offset through put, keeping only the low 8 bits, and handleMcuProgram reads the same
 * offsets through ImageReader into the manual named by currentKeyboard, undoing each packing step.
 * Piston code bytes go through encodePistonCode and decodePistonCode, and one writer and one
 * reader serve both bank-select slots through BankSlot's member pointers. Bytes that no writer
 * stores keep the caller's content, and the shoe writer merges each nibble into what its byte
 * already holds.
 */
#include "protocol/programImage.h"

#include <string>

#include "model/modMcuGlobals.h"
#include "model/records.h"
#include "model/trace.h"
#include "model/unitConstants.h"
#include "protocol/pistonCodes.h"

namespace rvq {
namespace {

// Image offsets.
constexpr int kGuardOffset = 0;
constexpr int kShoeOffset = 2;
constexpr int kKeyOffsetOffset = 10;
constexpr int kArchiveOffset = 26;
constexpr int kChannelsOffset = 27;
constexpr int kVelocityOffOffset = 29;
constexpr int kAnalog3Offset = 31;
constexpr int kPistonsChannelOffset = 32;
constexpr int kKeyboardConfigOffset = 36;
constexpr int kMsbSlotOffset = 50;
constexpr int kLsbSlotOffset = 98;
constexpr int kVelocityOffset = 192;
constexpr int kFixedAOffset = 208;
constexpr int kPistonCodeOffset = 210;
constexpr int kFixedBOffset = 250;

// Manual numbers are 1-based; both entry points subtract 1 before indexing the record arrays.
bool validManual(std::int32_t keyboard) { return keyboard >= 1 && keyboard <= kManuals; }

std::string num(long long v) { return std::to_string(v); }

// Every byte the writer stores is the low 8 bits of the value computed for it.
void put(std::string& image, int offset, std::int32_t value) {
  // Example: a value of 0x123 stores 0x23, and -1 stores 0xFF.
  image[static_cast<std::size_t>(offset)] = static_cast<char>(static_cast<std::uint8_t>(value & 0xFF));
}

std::uint8_t byteAt(const std::string& image, int offset) {
  return static_cast<std::uint8_t>(image[static_cast<std::size_t>(offset)]);
}

// A bank-select slot of a piston: 2 bytes per piston from `offset`, the
// first (channel-1) | 0x40, the second the value with `valueBit` (the MSB
// slot has bit 7 set, the LSB slot clear).
struct BankSlot {
  int offset;
  int valueBit;
  // Member pointers let writeBankSlot and readBankSlot serve the MSB and LSB slots with the same
  // code.
  std::int32_t pistonInfo::*value;
  bool pistonInfo::*flag;
};
constexpr BankSlot kMsbSlot{kMsbSlotOffset, 0x80, &pistonInfo::bankSelMSB, &pistonInfo::bankSelMSBFlag};
constexpr BankSlot kLsbSlot{kLsbSlotOffset, 0x00, &pistonInfo::bankSelLSB, &pistonInfo::bankSelLSBFlag};

// ------------------------------------------------------------ writers

void writeChannelTables(std::string& image, int kb) {
  // Channel i of the manual maps to its global record slot through channelSlot. Key offsets and
  // velocities are copied byte for byte; only the reader remaps velocities 0 and 128.
  for (int i = 0; i < kChannelsPerDivision; ++i) {
    const auto slot = static_cast<std::size_t>(channelSlot(kb, i));
    put(image, kKeyOffsetOffset + i, transposeArray[slot]);
    put(image, kVelocityOffset + i, velocityArray[slot]);
  }
}

// Two channels a byte, the even channel in the low nibble; the other half of
// each byte keeps what the buffer held until its channel is written.
void writeShoes(std::string& image, int kb) {
  for (int i = 0; i < kChannelsPerDivision; ++i) {
    const shoeInfo& shoe = shoeArray[static_cast<std::size_t>(channelSlot(kb, i))];
    // Only inputs 0..2 fit the two input bits, so any other channel writes input 0. Bit 2 marks
    // expression on, and bit 3 marks volume control off.
    int nibble = shoe.channel() < 3 ? shoe.channel() : 0;
    if (shoe.expressionOn()) nibble |= 0x04;
    if (!shoe.volumeControl()) nibble |= 0x08;
    const int offset = kShoeOffset + i / 2;
    const std::uint8_t old = byteAt(image, offset);
    // Example: i = 3 goes into the high nibble of offset 3 and keeps that byte's low nibble, which
    // i = 2 has just written.
    const int written = (i % 2 == 0) ? nibble + (old & 0xF0) : nibble * 16 + (old & 0x0F);
    put(image, offset, written);
    trace("division " + num(kb) + " channel " + num(shoe.channel()) + " byte " + num(offset + 1) + " char " +
          std::string(1, static_cast<char>(written)));
  }
}

void writeDivisionFields(std::string& image, const keyboardInfo& division) {
  put(image, kKeyboardConfigOffset, division.keyboardConfig());
  // Example: archive channel 3 with input 1 gives 2 * 16 + 4 = 0x24, and readDivisionFields turns
  // 0x24 back into 3 and 1.
  put(image, kArchiveOffset, (division.archiveChannel() - 1) * 16 + division.archiveInput() * 4);
  // readDivisionFields checks for this high nibble of 8 before it takes the low nibble as the
  // channel.
  put(image, kPistonsChannelOffset, division.pistonsChannel() + 0x80);
  put(image, kFixedAOffset, 0x60);
  put(image, kFixedAOffset + 1, 0x00);
  put(image, kFixedBOffset, 0x60);
  put(image, kFixedBOffset + 1, 0x01);
}

// A slot whose flag is off stays as the caller left it.
void writeBankSlot(std::string& image, const BankSlot& slot, int p, const pistonInfo& piston) {
  // With the flag off, both bytes stay as the caller put them. An FF pair is ignored by
  // readBankSlot because its high nibble is not 4.
  if (!(piston.*slot.flag)) return;
  // Example: MIDI channel 2 with MSB 5 writes 0x41, 0x85; the same channel with LSB 5 would write
  // 0x41, 0x05.
  put(image, slot.offset + 2 * p, (piston.midiChannel() - 1) | 0x40);
  put(image, slot.offset + 2 * p + 1, (piston.*slot.value) | slot.valueBit);
}

void writePiston(std::string& image, int p, const pistonInfo& piston) {
  const std::int32_t group = piston.functionGroup();
  if (group == kAhlbornSfz) trace("It's a SFZ!");
  trace("Function Group for piston #" + num(p) + " = " + num(group));
  // Only Bank Select pistons write slots. Every piston writes its code bytes, which are FF FF when
  // encodePistonCode finds no row.
  if (group == kBankSelect) {
    writeBankSlot(image, kMsbSlot, p, piston);
    writeBankSlot(image, kLsbSlot, p, piston);
  }
  const PistonCode code = encodePistonCode(piston);
  put(image, kPistonCodeOffset + 2 * p, code.first);
  put(image, kPistonCodeOffset + 2 * p + 1, code.second);
  trace("Wrote : " + num(code.first & 0xFF) + " and " + num(code.second & 0xFF));
}

// The channels in use and the velocity-off flags, a bit per channel, then
// the analog input 3 function.
void writeChannelFlags(std::string& image, const keyboardInfo& division) {
  // Low byte first: a channels value of 0x0301 stores 0x01 and then 0x03.
  const int channels[2] = {division.channels() & 0xFF, division.channels() >> 8};
  const int velocityOff[2] = {division.velocityOff() & 0xFF, division.velocityOff() >> 8};
  put(image, kChannelsOffset, channels[0]);
  put(image, kChannelsOffset + 1, channels[1]);
  put(image, kVelocityOffOffset, velocityOff[0]);
  put(image, kVelocityOffOffset + 1, velocityOff[1]);
  trace("Velocity Off Value ... " + num(velocityOff[0]) + "," + num(velocityOff[1]));
  // Bit 7 tells readChannels that the velocity-off bytes are valid; without it, they read back as
  // 0.
  put(image, kAnalog3Offset, division.analog3Function() | 0x80);
  trace("Keyboard Value ... " + num(channels[0]) + "," + num(channels[1]));
}

// ------------------------------------------------------------ readers

// A short image (a malformed file line) reads as FF beyond its end, the
// value of every byte the writer leaves unwritten.
class ImageReader {
 public:
  explicit ImageReader(const std::string& image) : image_(image) {}
  // Offsets at or past the end read as 0xFF, and so do negative offsets, because the size_t cast
  // makes them huge.
  int operator()(int offset) const {
    const auto k = static_cast<std::size_t>(offset);
    return k < image_.size() ? static_cast<std::uint8_t>(image_[k]) : 0xFF;
  }

 private:
  // This is a reference, so the image must outlive the reader; handleMcuProgram keeps both within
  // one call.
  const std::string& image_;
};

// The channel and velocity-off flags (the latter only with bit 7 of the
// analog 3 byte), the key offsets and the velocity bytes.
void readChannels(const ImageReader& at, int m, keyboardInfo& division) {
  const int c0 = at(kChannelsOffset);
  const int c1 = at(kChannelsOffset + 1);
  trace("Keyboard Value frmMain... " + num(c0) + "," + num(c1));
  const int a = at(kAnalog3Offset);
  int velocityOffBits = 0;
  // Without bit 7, the velocity-off flags become 0 and analog3Function keeps its earlier value.
  // With it, a % 4 keeps the two low bits, so 0x82 gives function 2.
  if (a >= 128) {
    velocityOffBits = at(kVelocityOffOffset) | at(kVelocityOffOffset + 1) << 8;
    division.setAnalog3Function(static_cast<std::uint8_t>(a % 4));
  }
  trace("handleMcuProgram 3, fv=" + num(c0) + " and sv=" + num(c1));
  // c0 | c1 << 8 rebuilds the 16-bit field in the byte order that writeChannelFlags split it.
  division.setChannels(static_cast<std::uint16_t>(c0 | c1 << 8));
  division.setVelocityOff(static_cast<std::uint16_t>(velocityOffBits));

  for (int i = 0; i < kChannelsPerDivision; ++i) {
    const auto slot = static_cast<std::size_t>(channelSlot(m, i));
    transposeArray[slot] = static_cast<std::uint8_t>(at(kKeyOffsetOffset + i));
    int velocity = at(kVelocityOffset + i);
    if (velocity == 128) velocity = 255;     // sensing on, fixed velocity 0 -> 127
    else if (velocity == 0) velocity = 127;  // sensing off, fixed velocity 0 -> 127
    velocityArray[slot] = static_cast<std::uint8_t>(velocity);
  }
}

void readShoes(const ImageReader& at, int m) {
  for (int i = 0; i < kChannelsPerDivision; ++i) {
    shoeInfo& shoe = shoeArray[static_cast<std::size_t>(channelSlot(m, i))];
    const int k = kShoeOffset + i / 2;
    // Even channels read the low nibble and odd channels the high one. An FF byte gives nibble 15,
    // which is input 3, so the channel reads as 0 with expression off and volume control off.
    const int n = (i % 2 == 0) ? at(k) % 16 : at(k) / 16;
    trace("Channel ", i);
    const int input = n & 3;
    shoe.setExpressionOn((n & 0x04) != 0 && input != 3);
    shoe.setChannel(static_cast<std::uint8_t>(input == 3 ? 0 : input));
    shoe.setVolumeControl((n & 0x08) == 0);
    trace("byte " + num(k + 1) + " " + ((n & 0x08) ? "Expression Control" : "Volume Control"));
  }
}

void readDivisionFields(const ImageReader& at, keyboardInfo& division) {
  division.setKeyboardConfig(static_cast<std::uint8_t>(at(kKeyboardConfigOffset)));
  const int archive = at(kArchiveOffset);
  division.setArchiveChannel(static_cast<std::uint8_t>(archive / 16 + 1));
  division.setArchiveInput(static_cast<std::uint8_t>((archive % 16) / 4));
  const int q = at(kPistonsChannelOffset);
  // Example: 0x83 gives channel 3. Any byte whose high nibble is not 8, such as an FF past the
  // end, gives 0.
  division.setPistonsChannel(static_cast<std::uint8_t>(q / 16 == 8 ? q % 16 : 0));
}

// A slot turns the piston into Bank Select; only a program-change code
// means "also send the program". An all-notes-off flag must not carry over.
void readBankSlot(const ImageReader& at, const BankSlot& slot, int p, DecodedPiston& code, pistonInfo& piston) {
  const int first = at(slot.offset + 2 * p);
  const int second = at(slot.offset + 2 * p + 1);
  // Both tests must pass: the high nibble of 4 that writeBankSlot sets, and bit 7 equal to the
  // slot's valueBit. This keeps an MSB byte from being read as an LSB byte.
  if (first / 16 != 4 || (second & 0x80) != slot.valueBit) return;
  // Only the first slot that matches sets the flag. Once it has, the group is already Bank Select,
  // so the LSB slot leaves the flag alone.
  if (code.group != kBankSelect) piston.bankSelProgramFlag = code.group == kProgramChange;
  code.group = kBankSelect;
  // The slot's channel replaces the channel decoded from the code bytes.
  code.channel = first % 16 + 1;
  piston.*slot.flag = true;
  piston.*slot.value = second - slot.valueBit;
}

void readPiston(const ImageReader& at, int m, int p) {
  pistonInfo& piston = pistonArray[static_cast<std::size_t>(pistonSlot(m, p))];
  // Both slot flags are cleared first, so flags from an earlier read of this piston do not survive
  // when its slots are now empty.
  piston.bankSelLSBFlag = false;
  piston.bankSelMSBFlag = false;
  const int first = at(kPistonCodeOffset + 2 * p);
  if (first / 16 == kAhlbornKind) trace("Ahlborn function");
  DecodedPiston code = decodePistonCode(first, at(kPistonCodeOffset + 2 * p + 1));
  piston.bankSelProgramFlag = code.flag;
  readBankSlot(at, kMsbSlot, p, code, piston);
  readBankSlot(at, kLsbSlot, p, code, piston);
  if (code.group != kUnassigned) {
    trace(num(m) + "=KB, Function=" + num(code.group) + " MIDI=" + num(code.channel) + " PARAM=" + num(code.param));
  }
  piston.setFunctionGroup(code.group);
  piston.setMidiChannel(code.channel);
  // The single decoded param fills both programNumber and functionType.
  piston.setProgramNumber(code.param);
  piston.setFunctionType(code.param);
}

}  // namespace

void composeVqConfig(std::string& image, std::int32_t keyboard, std::uint8_t guardWord) {
  // The function returns before any resize, so an invalid manual number leaves the buffer's size
  // and bytes untouched.
  if (!validManual(keyboard)) {
    trace("composeVqConfig: no such manual #", keyboard);
    return;
  }
  // Padding with FF makes every byte the writers skip hold FF, the same value ImageReader gives
  // past the end.
  if (image.size() < kProgramImageSize) image.resize(kProgramImageSize, '\xFF');

  const int kb = keyboard - 1;
  const keyboardInfo& division = keyboardArray[static_cast<std::size_t>(kb)];
  put(image, kGuardOffset, guardWord == kFirstGuardValue ? kSecondGuardValue : kFirstGuardValue);
  writeChannelTables(image, kb);
  writeShoes(image, kb);
  writeDivisionFields(image, division);
  for (int p = 0; p < kPistonsPerManual; ++p) {
    writePiston(image, p, pistonArray[static_cast<std::size_t>(pistonSlot(kb, p))]);
  }
  writeChannelFlags(image, division);
}

void handleMcuProgram(const std::string& image) {
  // The manual comes from currentKeyboard, not from the image, so currentKeyboard must name the
  // manual this block belongs to before the call.
  if (!validManual(currentKeyboard)) {
    trace("handleMcuProgram: no such manual #", currentKeyboard);
    return;
  }
  const ImageReader at(image);
  const int m = currentKeyboard - 1;
  keyboardInfo& division = keyboardArray[static_cast<std::size_t>(m)];

  trace("handleMcuProgram 1");
  readChannels(at, m, division);
  readShoes(at, m);
  readDivisionFields(at, division);
  trace("handleMcuProgram: pre Functions");
  for (int p = 0; p < kPistonsPerManual; ++p) readPiston(at, m, p);
}

}  // namespace rvq
