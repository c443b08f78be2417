#include "protocol/programImage.h"

#include <string>

#include "model/modMcuGlobals.h"
#include "model/records.h"
#include "model/trace.h"
#include "model/unitConstants.h"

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

bool validManual(std::int32_t keyboard) { return keyboard >= 1 && keyboard <= kManuals; }

std::string num(long long v) { return std::to_string(v); }

// Every byte the writer stores is the low 8 bits of the value computed for it.
void put(std::string& image, int offset, std::int32_t value) {
  image[static_cast<std::size_t>(offset)] = static_cast<char>(static_cast<std::uint8_t>(value & 0xFF));
}

std::uint8_t byteAt(const std::string& image, int offset) {
  return static_cast<std::uint8_t>(image[static_cast<std::size_t>(offset)]);
}

// Second code byte of an Ahlborn coupler, by its option row.
std::int32_t couplerCode(std::int32_t row) {
  static constexpr std::int32_t codes[] = {0x04, 0x05, 0x10, 0x17, 0x18, 0x19};
  return (row >= 0 && row < 6) ? codes[row] : 0x00;
}

}  // namespace

void composeVqConfig(std::string& image) {
  if (!validManual(currentKeyboard)) {
    trace("composeVqConfig: no such manual #", currentKeyboard);
    return;
  }
  if (image.size() < kProgramImageSize) image.resize(kProgramImageSize, '\xFF');

  const int kb = currentKeyboard - 1;
  const keyboardInfo& division = keyboardArray[static_cast<std::size_t>(kb)];
  std::uint8_t channelBytes[2] = {0, 0};
  std::uint8_t velocityOffBytes[2] = {0, 0};

  put(image, kGuardOffset, mcuGuardWord == kFirstGuardValue ? kSecondGuardValue : kFirstGuardValue);

  for (int i = 0; i < kChannelsPerDivision; ++i) {
    const auto slot = static_cast<std::size_t>(channelSlot(kb, i));
    put(image, kKeyOffsetOffset + i, transposeArray[slot]);
    put(image, kVelocityOffset + i, velocityArray[slot]);
  }

  for (int i = 0; i < kChannelsPerDivision; ++i) {
    const std::uint8_t mask = static_cast<std::uint8_t>(1u << (i % 8));
    if (division.channels() & (1u << i)) channelBytes[i / 8] |= mask;
    else channelBytes[i / 8] &= static_cast<std::uint8_t>(~mask);
    if (division.velocityOff() & (1u << i)) velocityOffBytes[i / 8] |= mask;
    else velocityOffBytes[i / 8] &= static_cast<std::uint8_t>(~mask);

    const shoeInfo& shoe = shoeArray[static_cast<std::size_t>(channelSlot(kb, i))];
    int nibble = shoe.channel() < 3 ? shoe.channel() : 0;
    if (shoe.expressionOn()) nibble |= 0x04;
    if (!shoe.volumeControl()) nibble |= 0x08;
    const int offset = kShoeOffset + i / 2;
    const std::uint8_t old = byteAt(image, offset);
    const int written = (i % 2 == 0) ? nibble + (old & 0xF0) : nibble * 16 + (old & 0x0F);
    put(image, offset, written);
    trace("division " + num(kb) + " channel " + num(shoe.channel()) + " byte " + num(offset + 1) + " char " +
          std::string(1, static_cast<char>(written)));
  }

  put(image, kKeyboardConfigOffset, division.keyboardConfig());
  put(image, kArchiveOffset, (division.archiveChannel() - 1) * 16 + division.archiveInput() * 4);
  put(image, kPistonsChannelOffset, division.pistonsChannel() + 0x80);
  put(image, kFixedAOffset, 0x60);
  put(image, kFixedAOffset + 1, 0x00);
  put(image, kFixedBOffset, 0x60);
  put(image, kFixedBOffset + 1, 0x01);

  for (int p = 0; p < kPistonsPerManual; ++p) {
    const pistonInfo& piston = pistonArray[static_cast<std::size_t>(pistonSlot(kb, p))];
    const std::int32_t group = piston.functionGroup();
    const std::int32_t ch = piston.midiChannel();
    const std::int32_t fT = piston.functionType();
    const std::int32_t pN = piston.programNumber();
    if (group == kAhlbornSfz) trace("It's a SFZ!");
    trace("Function Group for piston #" + num(p) + " = " + num(group));

    std::int32_t first = 0xFF;
    std::int32_t second = 0xFF;
    // clang-format off
    switch (group) {
      case kAhlbornCoupler: first = ch - 1; second = couplerCode(fT); break;
      case kAhlbornTremulant: first = ch - 1; second = fT + 87; break;
      case kAhlbornCancel: first = ch - 1; second = fT == 0 ? 0xA0 : fT + 89; break;
      case kAhlbornGeneral: first = ch - 1; second = fT + 129; break;
      case kAhlbornSet: first = ch - 1; second = 0x5E; break;
      case kAhlbornSfz: first = ch - 1; second = 0x5F; break;
      case kProgramChange: first = (ch - 1) | 0x10; second = pN - 1; break;
      case kVarnu: first = (ch - 1) | 0x20; second = fT + 36; break;
      case kBankSelect:
        // The slots go before the piston code; a slot whose flag is off stays as the caller left it.
        if (piston.bankSelMSBFlag) {
          put(image, kMsbSlotOffset + 2 * p, (ch - 1) | 0x40);
          put(image, kMsbSlotOffset + 2 * p + 1, piston.bankSelMSB | 0x80);
        }
        if (piston.bankSelLSBFlag) {
          put(image, kLsbSlotOffset + 2 * p, (ch - 1) | 0x40);
          put(image, kLsbSlotOffset + 2 * p + 1, piston.bankSelLSB);
        }
        if (piston.bankSelProgramFlag) {
          first = (ch - 1) | 0x10;
          second = pN - 1;
        }
        break;
      case kTz620Tremulant: first = (ch - 1) | 0x80; second = pN + 128; break;
      case kTz620Cancel: first = (ch - 1) | 0x80; second = 0x00; break;
      case kNoteOnOff: first = (ch - 1) | 0x70; second = pN - 1; break;
      case kAllNotesOff: first = (ch - 1) | 0x70; second = piston.bankSelProgramFlag ? 0xC0 : 0x80; break;
      case kOstrel: first = ch | 0x90; second = fT; break;  // midiChannel holds the NUM row itself
      case kTz620StopControl: first = (ch - 1) | 0x80; second = fT; break;
      default: break;  // unassigned, or a group this format does not know
    }
    // clang-format on
    put(image, kPistonCodeOffset + 2 * p, first);
    put(image, kPistonCodeOffset + 2 * p + 1, second);
    trace("Wrote : " + num(first & 0xFF) + " and " + num(second & 0xFF));
  }

  put(image, kChannelsOffset, channelBytes[0]);
  put(image, kChannelsOffset + 1, channelBytes[1]);
  put(image, kVelocityOffOffset, velocityOffBytes[0]);
  put(image, kVelocityOffOffset + 1, velocityOffBytes[1]);
  trace("Velocity Off Value ... " + num(velocityOffBytes[0]) + "," + num(velocityOffBytes[1]));
  put(image, kAnalog3Offset, division.analog3Function() | 0x80);
  trace("Keyboard Value ... " + num(channelBytes[0]) + "," + num(channelBytes[1]));
}

// clang-format off
void findAhlbornFunction(std::uint8_t code, std::int32_t& group, std::int32_t& type) {
  if (code == 0x04 || code == 0x05) {
    group = kAhlbornCoupler; type = code - 4;
  } else if (code == 0x10) {
    group = kAhlbornCoupler; type = 2;
  } else if (code >= 0x17 && code <= 0x19) {
    group = kAhlbornCoupler; type = code - 20;
  } else if (code >= 0x57 && code <= 0x59) {
    group = kAhlbornTremulant; type = code - 87;
  } else if (code == 0xA0) {
    group = kAhlbornCancel; type = 0;
  } else if (code >= 0x5A && code <= 0x5C) {
    group = kAhlbornCancel; type = code - 89;
  } else if (code >= 0x81 && code <= 0x9E) {
    group = kAhlbornGeneral; type = code - 129;
  } else if (code == 0x5E) {
    group = kAhlbornSet; type = 0;
  } else if (code == 0x5F) {
    group = kAhlbornSfz; type = 0;
  }
}
// clang-format on

void handleMcuProgram(const std::string& image) {
  if (!validManual(currentKeyboard)) {
    trace("handleMcuProgram: no such manual #", currentKeyboard);
    return;
  }
  // A short image (a malformed file line) reads as FF beyond its end, the
  // value of every byte the writer leaves unwritten.
  auto at = [&image](int offset) -> int {
    const auto k = static_cast<std::size_t>(offset);
    return k < image.size() ? static_cast<std::uint8_t>(image[k]) : 0xFF;
  };

  const int m = currentKeyboard - 1;
  keyboardInfo& division = keyboardArray[static_cast<std::size_t>(m)];

  trace("handleMcuProgram 1");
  const int c0 = at(kChannelsOffset);
  const int c1 = at(kChannelsOffset + 1);
  trace("Keyboard Value frmMain... " + num(c0) + "," + num(c1));

  const int a = at(kAnalog3Offset);
  int w0 = 0;
  int w1 = 0;
  if (a >= 128) {
    w0 = at(kVelocityOffOffset);
    w1 = at(kVelocityOffOffset + 1);
    division.setAnalog3Function(static_cast<std::uint8_t>(a % 4));
  }
  division.setChannels(0);
  division.setVelocityOff(0);
  trace("handleMcuProgram 3, fv=" + num(c0) + " and sv=" + num(c1));

  std::uint16_t channels = 0;
  std::uint16_t velocityOff = 0;
  for (int i = 0; i < kChannelsPerDivision; ++i) {
    const auto slot = static_cast<std::size_t>(channelSlot(m, i));
    const int bit = i < 8 ? i : i - 8;
    const int channelByte = i < 8 ? c0 : c1;
    const int velocityOffByte = i < 8 ? w0 : w1;
    if (channelByte & (1 << bit)) channels |= static_cast<std::uint16_t>(1u << i);
    if (velocityOffByte & (1 << bit)) velocityOff |= static_cast<std::uint16_t>(1u << i);
    transposeArray[slot] = static_cast<std::uint8_t>(at(kKeyOffsetOffset + i));
    int velocity = at(kVelocityOffset + i);
    if (velocity == 128) velocity = 255;     // sensing on, fixed velocity 0 -> 127
    else if (velocity == 0) velocity = 127;  // sensing off, fixed velocity 0 -> 127
    velocityArray[slot] = static_cast<std::uint8_t>(velocity);
  }
  division.setChannels(channels);
  division.setVelocityOff(velocityOff);

  for (int i = 0; i < kChannelsPerDivision; ++i) {
    shoeInfo& shoe = shoeArray[static_cast<std::size_t>(channelSlot(m, i))];
    const int k = kShoeOffset + i / 2;
    const int n = (i % 2 == 0) ? at(k) % 16 : at(k) / 16;
    trace("Channel ", i);
    const int input = n & 3;
    shoe.setExpressionOn((n & 0x04) != 0 && input != 3);
    shoe.setChannel(static_cast<std::uint8_t>(input == 3 ? 0 : input));
    shoe.setVolumeControl((n & 0x08) == 0);
    trace("byte " + num(k + 1) + " " + ((n & 0x08) ? "Expression Control" : "Volume Control"));
  }

  division.setKeyboardConfig(static_cast<std::uint8_t>(at(kKeyboardConfigOffset)));
  const int archive = at(kArchiveOffset);
  division.setArchiveChannel(static_cast<std::uint8_t>(archive / 16 + 1));
  division.setArchiveInput(static_cast<std::uint8_t>((archive % 16) / 4));
  const int q = at(kPistonsChannelOffset);
  division.setPistonsChannel(static_cast<std::uint8_t>(q / 16 == 8 ? q % 16 : 0));

  trace("handleMcuProgram: pre Functions");
  for (int p = 0; p < kPistonsPerManual; ++p) {
    pistonInfo& piston = pistonArray[static_cast<std::size_t>(pistonSlot(m, p))];
    std::int32_t group = kUnassigned;
    std::int32_t channel = 0;
    std::int32_t param = 0;
    piston.bankSelLSBFlag = false;
    piston.bankSelMSBFlag = false;
    piston.bankSelProgramFlag = false;

    const int b1 = at(kPistonCodeOffset + 2 * p);
    const int b2 = at(kPistonCodeOffset + 2 * p + 1);
    const int h = b1 / 16;
    const int l = b1 % 16;
    // clang-format off
    switch (h) {
      case 0x0:
        trace("Ahlborn function");
        findAhlbornFunction(static_cast<std::uint8_t>(b2), group, param);
        channel = l + 1;
        break;
      case 0x1:
        if (b2 < 128) { group = kProgramChange; channel = l + 1; param = b2 + 1; }
        break;
      case 0x2:
        group = kVarnu; channel = l + 1; param = b2 - 36;
        break;
      case 0x7:
        channel = l + 1;
        if (b2 < 128) {
          group = kNoteOnOff; param = b2 + 1;
        } else {
          group = kAllNotesOff;
          piston.bankSelProgramFlag = b2 >= 0xC0;  // on all MIDI channels
        }
        break;
      case 0x8:
        channel = l + 1;
        if (b2 == 0) {
          group = kTz620Cancel;
        } else if (b2 > 128) {
          group = kTz620Tremulant; param = b2 - 128;
        } else if (b2 >= 16 && b2 <= 127 && b2 % 16 >= 1 && b2 % 16 <= 12) {
          group = kTz620StopControl; param = b2;
        }
        break;
      case 0x9:
        group = kOstrel; channel = l; param = b2;  // NUM row, no +1
        break;
      default:
        break;
    }
    // clang-format on

    const int x1 = at(kMsbSlotOffset + 2 * p);
    const int x2 = at(kMsbSlotOffset + 2 * p + 1);
    if (x1 / 16 == 4 && x2 >= 128) {
      // A slot turns the piston into Bank Select; only a program-change code
      // means "also send the program". An all-notes-off flag must not carry over.
      if (group != kBankSelect) piston.bankSelProgramFlag = group == kProgramChange;
      group = kBankSelect;
      channel = x1 % 16 + 1;
      piston.bankSelMSBFlag = true;
      piston.bankSelMSB = x2 - 128;
    }
    const int y1 = at(kLsbSlotOffset + 2 * p);
    const int y2 = at(kLsbSlotOffset + 2 * p + 1);
    if (y1 / 16 == 4 && y2 < 128) {
      // A slot turns the piston into Bank Select; only a program-change code
      // means "also send the program". An all-notes-off flag must not carry over.
      if (group != kBankSelect) piston.bankSelProgramFlag = group == kProgramChange;
      group = kBankSelect;
      channel = y1 % 16 + 1;
      piston.bankSelLSBFlag = true;
      piston.bankSelLSB = y2;
    }

    if (group != kUnassigned) {
      trace(num(m) + "=KB, Function=" + num(group) + " MIDI=" + num(channel) + " PARAM=" + num(param));
    }
    piston.setFunctionGroup(group);
    piston.setMidiChannel(channel);
    piston.setProgramNumber(param);
    piston.setFunctionType(param);
  }
}

}  // namespace rvq
