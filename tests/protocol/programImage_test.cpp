// The program image writer and reader. Expected images are written out by
// hand from the image layout, one row of 16 bytes per line.
#include "protocol/programImage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "protocol/transmitQueue.h"
#include "model/modMcuGlobals.h"
#include "protocol/modSysex.h"
#include "support/bytes.h"
#include "support/piston_fields.h"
#include "support/startup_image.h"
#include "support/trace_capture.h"

namespace rvq {
namespace {

using test::bytes;
using test::ffs;

// Builds an image from ffs(256) and overwrites only the listed offsets, so a case shows just the
// bytes it is about. Offsets must lie in 0..255. Values are stored through a char cast, so
// 0x80..0xFF come out as those same bytes.
std::string imageWith(std::vector<std::pair<int, int>> set) {
  std::string image = ffs(256);
  for (auto [offset, value] : set) image[static_cast<std::size_t>(offset)] = static_cast<char>(value);
  return image;
}

// The writer takes its input from the global records and from the guard word passed in. The result
// therefore depends on the model state and on mcuGuardWord at the moment of the call.
std::string composed(int manual) {
  std::string image = ffs(256);
  composeVqConfig(image, manual, mcuGuardWord);
  return image;
}

// handleMcuProgram takes no manual argument and reads currentKeyboard instead, so the manual has
// to be set before the call. Manuals are numbered from 1 here, while the record arrays start at 0.
void readInto(int manual, const std::string& image) {
  currentKeyboard = manual;
  handleMcuProgram(image);
}

// Every test starts from a reset model, and each test gets its own trace capture.
class ProgramImageTest : public ::testing::Test {
 protected:
  // The reset has to come before the loop that fills the transpose table, or the reset values
  // would replace the start-up key offsets the tests expect.
  void SetUp() override {
    resetModelForTests();
    // Start-up values of the byte tables: no key offset, velocity byte 0.
    for (int s = 0; s < kChannelSlots; ++s) transposeArray[static_cast<std::size_t>(s)] = kNoKeyOffset;
  }
  // The capture is a fresh member for each test. That is why the trace tests can index
  // traces.lines from 0 and count every line.
  test::TraceCapture traces;
};

// ------------------------------------------------------------------ writer

TEST_F(ProgramImageTest, StartupRecordsOfManual1GiveTheKnownImage) {
  // The size is checked first so that a wrong table fails with a clear message instead of a long
  // byte diff.
  const std::string expected = bytes(test::kStartupImageManual1);
  ASSERT_EQ(expected.size(), 256u);
  // With the records as reset, manual 1 has to give the start-up image byte for byte.
  EXPECT_EQ(composed(1), expected);
}

// Manual 2 with a program change, a bank select with both slots and its
// program change, an Ahlborn coupler, an OSTREL piston and a TZ-620 stop
// control; MIDI channels 1 and 3 on, key offset +2 and fixed velocity 100.
void setUpRichManual2() {
  // Index 1 is manual 2, which is the manual composed(2) and readInto(2) use.
  const int kb = 1;
  keyboardInfo& d = keyboardArray[kb];
  d.setChannels(0x0005);        // channels 1 and 3
  d.setVelocityOff(0x0004);     // velocity off on channel 3
  d.setArchiveChannel(4);
  d.setArchiveInput(2);         // (4-1)*16 + 2*4 = 0x38
  d.setAnalog3Function(2);      // 0x82
  d.setPistonsChannel(5);       // 0x85
  d.setKeyboardConfig(0xA5);
  for (int ch : {0, 2}) {
    // A stored value of 36 means no key offset, so 36 + 2 gives +2. This appears as 0x26 at image
    // offsets 10 and 12, one byte per channel starting at offset 10.
    transposeArray[channelSlot(kb, ch)] = 36 + 2;  // 0x26
    // Velocity bytes start at offset 192, one per channel. The image row at 192 reads 64 00 64 00.
    velocityArray[channelSlot(kb, ch)] = 100;      // 0x64: sensing off, velocity 100
  }
  shoeInfo& shoe = shoeArray[channelSlot(kb, 0)];  // channel 1: input 2 (1), controller 7
  shoe.setExpressionOn(true);
  shoe.setChannel(1);
  shoe.setVolumeControl(true);  // nibble 0101; channel 2 keeps 1000 -> byte 85

  // The piston codes follow from 210 in pairs, two bytes per piston. The trailing comments give
  // each expected pair. The program number is written less one, so program 5 becomes 04 and
  // program 10 becomes 09.
  pistonInfo& pc = pistonArray[pistonSlot(kb, 0)];
  pc.setFunctionGroup(7); pc.setMidiChannel(3); pc.setProgramNumber(5);            // 12 04
  pistonInfo& bs = pistonArray[pistonSlot(kb, 1)];
  bs.setFunctionGroup(9); bs.setMidiChannel(2); bs.setProgramNumber(10);           // 11 09
  // A bank-select value goes into a slot of its own outside the code pair. The MSB slots start at
  // 50 and the LSB slots at 98, two bytes per piston, so piston 1 uses 52 and 100.
  bs.bankSelMSBFlag = true; bs.bankSelMSB = 5;                                     // MSB slot 41 85
  bs.bankSelLSBFlag = true; bs.bankSelLSB = 7;                                     // LSB slot 41 07
  bs.bankSelProgramFlag = true;
  pistonInfo& cp = pistonArray[pistonSlot(kb, 2)];
  cp.setFunctionGroup(1); cp.setMidiChannel(1); cp.setFunctionType(3);             // 00 17
  pistonInfo& os = pistonArray[pistonSlot(kb, 3)];
  os.setFunctionGroup(14); os.setMidiChannel(15); os.setFunctionType(49);          // 9F 31
  pistonInfo& sc = pistonArray[pistonSlot(kb, 4)];
  sc.setFunctionGroup(99); sc.setMidiChannel(16); sc.setFunctionType(0x4C);        // 8F 4C
}

// Row by row this is the expected image. Channels and velocity-off flags are written low byte
// first (05 00 at 27, 04 00 at 29). Byte 31 is 0x80 | analog3Function, byte 32 is 0x80 |
// pistonsChannel, and byte 36 is the keyboard config.
const char* const kRichManual2 =
    "2a ff 85 88 88 88 88 88 88 88 26 24 26 24 24 24 "   //   0: second guard value
    "24 24 24 24 24 24 24 24 24 24 38 05 00 04 00 82 "   //  16
    "85 ff ff ff a5 ff ff ff ff ff ff ff ff ff ff ff "   //  32
    "ff ff ff ff 41 85 ff ff ff ff ff ff ff ff ff ff "   //  48: MSB slot of piston 1 at 52
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff 41 07 ff ff ff ff ff ff ff ff ff ff "   //  96: LSB slot of piston 1 at 100
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "64 00 64 00 00 00 00 00 00 00 00 00 00 00 00 00 "   // 192
    "60 00 12 04 11 09 00 17 9f 31 8f 4c ff ff ff ff "   // 208: piston codes from 210
    "ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "
    "ff ff ff ff ff ff ff ff ff ff 60 01 ff ff ff ff";

TEST_F(ProgramImageTest, RichManual2GivesTheKnownImage) {
  setUpRichManual2();
  // Setting the guard word to the first value is what makes byte 0 the second value (0x2a) in the
  // expected image.
  mcuGuardWord = kFirstGuardValue;
  EXPECT_EQ(composed(2), bytes(kRichManual2));
  // The writer reads only manual 2's records: manual 1 still gives start-up bytes.
  EXPECT_EQ(composed(1).substr(210, 40), ffs(40));
}

// Byte 0 is a handshake byte. When the reported guard word equals the first value, the writer
// answers with the second value; for any other report it writes the first value.
TEST_F(ProgramImageTest, GuardByteIsTheSecondValueOnlyWhenTheUnitReportedTheFirst) {
  // The two values must differ, or the test could not tell the branches apart. They must also be
  // below 0x80, and the first must be non-zero.
  static_assert(kFirstGuardValue != kSecondGuardValue);
  static_assert(kFirstGuardValue < 0x80 && kSecondGuardValue < 0x80 && kFirstGuardValue != 0);
  // The reports tried are zero, the second value itself and two other 7-bit values. Each of them
  // must give the first value.
  for (int reported : {0, int(kSecondGuardValue), 0x7F, 0x01}) {
    mcuGuardWord = static_cast<std::uint8_t>(reported);
    EXPECT_EQ(static_cast<std::uint8_t>(composed(1)[0]), kFirstGuardValue) << reported;
  }
  mcuGuardWord = kFirstGuardValue;
  EXPECT_EQ(static_cast<std::uint8_t>(composed(1)[0]), kSecondGuardValue);
}

// The extreme and odd field values for manual 1, each checked at its own offset.
TEST_F(ProgramImageTest, WriterFieldEdges) {
  keyboardInfo& d = keyboardArray[0];
  // Byte 26 works out to (16-1)*16 + 3*4 = 0xFC, which is checked below.
  d.setArchiveChannel(16); d.setArchiveInput(3);
  d.setPistonsChannel(15);
  d.setChannels(0x8001);
  shoeArray[channelSlot(0, 3)].setChannel(3);          // input 3 or more: input bits 00
  shoeArray[channelSlot(0, 3)].setExpressionOn(true);  // nibble 1100 in the high half of byte 3
  // From here on the codes land at 210 in order: TZ cancel on channel 16 gives 8F 00, and all
  // notes off on all channels gives 70 C0.
  pistonInfo& tz = pistonArray[pistonSlot(0, 0)];
  tz.setFunctionGroup(11); tz.setMidiChannel(16);
  pistonInfo& off = pistonArray[pistonSlot(0, 1)];
  off.setFunctionGroup(13); off.setMidiChannel(1); off.bankSelProgramFlag = true;
  pistonInfo& bs = pistonArray[pistonSlot(0, 2)];      // MSB only, no program change
  // This piston is a bank select with only its MSB flag, so it writes no code pair (FF FF at 214).
  // It writes only its MSB slot: 0x40 | (3-1) = 42 and 0x80 | 5 = 85.
  bs.setFunctionGroup(9); bs.setMidiChannel(3); bs.bankSelMSBFlag = true; bs.bankSelMSB = 5;
  pistonInfo& unknown = pistonArray[pistonSlot(0, 3)];
  // An unknown group writes FF FF, the same as an empty piston.
  unknown.setFunctionGroup(42); unknown.setMidiChannel(3);
  pistonInfo& zeroCh = pistonArray[pistonSlot(0, 4)];  // channel 0: ch-1 gives FF
  zeroCh.setFunctionGroup(7); zeroCh.setMidiChannel(0); zeroCh.setProgramNumber(1);

  const std::string image = composed(1);
  // Reads a byte of the image as 0..255, so negative chars do not spoil the comparison.
  auto at = [&](int k) { return static_cast<int>(static_cast<std::uint8_t>(image[k])); };
  EXPECT_EQ(at(26), 0xFC);
  EXPECT_EQ(at(32), 0x8F);
  EXPECT_EQ(at(27), 0x01);
  EXPECT_EQ(at(28), 0x80);
  EXPECT_EQ(at(3), 0xC8);
  EXPECT_EQ(image.substr(210, 10), bytes("8f 00 70 c0 ff ff ff ff ff 00"));
  EXPECT_EQ(image.substr(50, 6), bytes("ff ff ff ff 42 85"));  // MSB slot of piston 2
  EXPECT_EQ(image.substr(98, 10), ffs(10));                    // no LSB slots

  // Archive channel 0 gives (0-1)*16 + 2*4 = -8. Its low byte is 0xF8, so a bad channel wraps
  // instead of being refused.
  keyboardArray[0].setArchiveChannel(0);
  keyboardArray[0].setArchiveInput(2);
  EXPECT_EQ(static_cast<std::uint8_t>(composed(1)[26]), 0xF8);
}

// The buffer is longer than an image and filled with 0x33. Any byte the writer does not own has to
// keep that value.
TEST_F(ProgramImageTest, WriterKeepsUnwrittenBytesAndNeverGoesPast255) {
  std::string buffer(261, '\x33');
  composeVqConfig(buffer, 1, mcuGuardWord);
  ASSERT_EQ(buffer.size(), 261u);
  // The offsets checked are byte 1, bytes 33..35, byte 37, the edges of the slot areas (49/50,
  // 89/90, 97/98, 137/138), byte 191 before the velocities, 252..255 after the fixed 60 01, and
  // 256..260 past the image. Byte 50 is an MSB slot that is left alone when no flag is set.
  for (int k : {1, 33, 34, 35, 37, 49, 50, 89, 90, 97, 98, 137, 138, 191, 252, 255, 256, 260})
    EXPECT_EQ(buffer[k], '\x33') << k;
  // The shoe bytes do not depend on what the buffer held.
  EXPECT_EQ(buffer.substr(2, 8), std::string(8, '\x88'));
}

// Manuals outside 1..5 must leave the buffer exactly as it was.
TEST_F(ProgramImageTest, WriterRejectsAManualOutsideTheRingAndPadsAShortBuffer) {
  std::string image = ffs(256);
  for (int bad : {0, 6, -1}) {
    composeVqConfig(image, bad, mcuGuardWord);
    EXPECT_EQ(image, ffs(256));
  }
  // An empty buffer is grown to 256 bytes. The fixed 60 01 at 250 is still written, and the
  // padding after it reads FF.
  std::string shortBuffer;
  composeVqConfig(shortBuffer, 1, mcuGuardWord);
  EXPECT_EQ(shortBuffer.size(), 256u);
  EXPECT_EQ(shortBuffer.substr(250, 6), bytes("60 01 ff ff ff ff"));
}

// Piston 0 is set up as an SFZ code on channel 2, so both its own trace lines and the one SFZ line
// show up.
TEST_F(ProgramImageTest, WriterTraceLines) {
  pistonArray[pistonSlot(0, 0)].setFunctionGroup(6);
  pistonArray[pistonSlot(0, 0)].setMidiChannel(2);
  composed(1);
  const auto& t = traces.lines;
  // The count is 16 lines from the shoe bytes, then the SFZ line, then two lines for each of the
  // 20 pistons, then the two summary lines.
  ASSERT_EQ(t.size(), 16u + 20u * 2u + 1u + 2u);
  EXPECT_EQ(t[0], "division 0 channel 0 byte 3 char \xF8");  // high nibble still the buffer's F
  EXPECT_EQ(t[1], "division 0 channel 0 byte 3 char \x88");
  EXPECT_EQ(t[16], "It's a SFZ!");
  EXPECT_EQ(t[17], "Function Group for piston #0 = 6");
  // 1 and 95 are 0x01 0x5F: channel 2 minus one in the low nibble of a kind-0 code, followed by
  // the SFZ function code.
  EXPECT_EQ(t[18], "Wrote : 1 and 95");
  EXPECT_EQ(t[19], "Function Group for piston #1 = 0");
  // A piston with no group writes 255 and 255.
  EXPECT_EQ(t[20], "Wrote : 255 and 255");
  EXPECT_EQ(t[t.size() - 2], "Velocity Off Value ... 0,0");
  EXPECT_EQ(t.back(), "Keyboard Value ... 0,0");
}

// ------------------------------------------------------------------ reader

TEST_F(ProgramImageTest, ReaderFillsManual2FromTheRichImage) {
  // analog3Function is set to a value the image does not hold, so the check below proves that the
  // reader took 2 from byte 31.
  keyboardArray[1].setAnalog3Function(0);
  readInto(2, bytes(kRichManual2));
  const keyboardInfo& d = keyboardArray[1];
  EXPECT_EQ(d.channels(), 0x0005);
  EXPECT_EQ(d.velocityOff(), 0x0004);
  EXPECT_EQ(d.archiveChannel(), 4);
  EXPECT_EQ(d.archiveInput(), 2);
  EXPECT_EQ(d.analog3Function(), 2);
  EXPECT_EQ(d.pistonsChannel(), 5);
  EXPECT_EQ(d.keyboardConfig(), 0xA5);
  // The transpose bytes are read back unchanged: 0x26 gives 38, and 0x24 gives 36 for a channel
  // with no offset.
  EXPECT_EQ(transposeArray[channelSlot(1, 0)], 38);
  EXPECT_EQ(transposeArray[channelSlot(1, 1)], 36);
  EXPECT_EQ(velocityArray[channelSlot(1, 2)], 100);
  EXPECT_EQ(velocityArray[channelSlot(1, 1)], 127);  // 00 reads as 127
  // Nibble 0101 reads back as expression on, channel 1 and volume control. Nibble 1000 on channel
  // 2 reads as all three off.
  EXPECT_TRUE(shoeArray[channelSlot(1, 0)].expressionOn());
  EXPECT_EQ(shoeArray[channelSlot(1, 0)].channel(), 1);
  EXPECT_TRUE(shoeArray[channelSlot(1, 0)].volumeControl());
  EXPECT_FALSE(shoeArray[channelSlot(1, 1)].expressionOn());
  EXPECT_FALSE(shoeArray[channelSlot(1, 1)].volumeControl());

  // Piston 1 has its code pair and both slots, so all three bank-select flags and both values have
  // to come back.
  const pistonInfo& bs = pistonArray[pistonSlot(1, 1)];
  EXPECT_EQ(bs.functionGroup(), 9);
  EXPECT_EQ(bs.midiChannel(), 2);
  EXPECT_EQ(bs.programNumber(), 10);
  EXPECT_TRUE(bs.bankSelMSBFlag && bs.bankSelLSBFlag && bs.bankSelProgramFlag);
  EXPECT_EQ(bs.bankSelMSB, 5);
  EXPECT_EQ(bs.bankSelLSB, 7);
  EXPECT_EQ(pistonArray[pistonSlot(1, 4)].functionGroup(), 99);
  EXPECT_EQ(pistonArray[pistonSlot(1, 4)].functionType(), 0x4C);
  // Manual 1 untouched.
  EXPECT_EQ(keyboardArray[0].channels(), 0);
  // 36 is the value of a slot the reader did not touch.
  EXPECT_EQ(transposeArray[channelSlot(0, 0)], 36);
  EXPECT_EQ(pistonArray[pistonSlot(0, 0)].functionGroup(), 0);
}

// These are the edge values of the manual fields, read one image at a time into manual 1.
TEST_F(ProgramImageTest, ReaderDivisionFieldEdges) {
  keyboardArray[0].setAnalog3Function(2);
  // Byte 31 is 127, so bit 7 is clear. The reader then ignores bytes 29 and 30 and leaves
  // analog3Function alone, even though all of their bits are set.
  readInto(1, imageWith({{31, 127}, {29, 0xFF}, {30, 0xFF}}));
  EXPECT_EQ(keyboardArray[0].velocityOff(), 0);        // bit 7 clear: flags not taken
  EXPECT_EQ(keyboardArray[0].analog3Function(), 2);    // and analog3Function kept
  // 131 is 0x83: bit 7 is set and the function is 3. The velocity-off word becomes 0x80 << 8 |
  // 0x01 = 0x8001.
  readInto(1, imageWith({{31, 131}, {29, 0x01}, {30, 0x80}}));
  EXPECT_EQ(keyboardArray[0].analog3Function(), 3);
  EXPECT_EQ(keyboardArray[0].velocityOff(), 0x8001);

  // Only 0 and 128 are changed on reading, to 127 and 255. Every other velocity byte is taken as
  // it is.
  const std::pair<int, int> velocities[] = {{0, 127}, {1, 1}, {128, 255}, {129, 129}, {255, 255}};
  for (auto [in, out] : velocities) {
    readInto(1, imageWith({{192, in}}));
    EXPECT_EQ(velocityArray[0], out) << in;
  }

  // The nibble goes into the low half of byte 2, which belongs to channel slot 0. The high half
  // stays 8.
  struct Shoe { int nibble; bool expression; int channel; bool volume; };
  for (Shoe s : {Shoe{7, false, 0, true}, Shoe{2, false, 2, true}, Shoe{13, true, 1, false}}) {
    readInto(1, imageWith({{2, 0x80 | s.nibble}}));
    EXPECT_EQ(shoeArray[0].expressionOn(), s.expression) << s.nibble;
    EXPECT_EQ(shoeArray[0].channel(), s.channel) << s.nibble;
    EXPECT_EQ(shoeArray[0].volumeControl(), s.volume) << s.nibble;
  }

  // Byte 26 is read as channel = high nibble + 1 and input = bits 3..2. So 0xFF gives 16 and 3,
  // and 0x00 gives 1 and 0.
  readInto(1, imageWith({{26, 0xFF}}));
  EXPECT_EQ(keyboardArray[0].archiveChannel(), 16);
  EXPECT_EQ(keyboardArray[0].archiveInput(), 3);
  readInto(1, imageWith({{26, 0x00}}));
  EXPECT_EQ(keyboardArray[0].archiveChannel(), 1);
  EXPECT_EQ(keyboardArray[0].archiveInput(), 0);

  // Byte 32 gives a channel only when bit 7 is set. 0x8F gives 15, while 0x7F and also 0xFF read
  // as 0.
  for (auto [in, out] : {std::pair{0x8F, 15}, {0x80, 0}, {0x7F, 0}, {0xFF, 0}}) {
    readInto(1, imageWith({{32, in}}));
    EXPECT_EQ(keyboardArray[0].pistonsChannel(), out) << in;
  }
}

// One piston-0 decoding case. The expected param is checked as both functionType and
// programNumber.
struct CodeCase {
  const char* name;
  std::vector<std::pair<int, int>> bytes;  // image bytes of piston 0 (code at 210, MSB at 50, LSB at 98)
  int group, channel, param;
  // The flags default to false, so most cases list only group, channel and param.
  bool msbFlag = false, lsbFlag = false, programFlag = false;
};

TEST_F(ProgramImageTest, ReaderPistonCodes) {
  // Worked values from this table: VARNU gives 0x10 - 36 = -20. A note code 7F gives 127 + 1 =
  // 128. A program byte of 0x80 or more is refused. With both bank slots present, the channel
  // comes from the LSB slot (0x43 gives 4).
  const CodeCase cases[] = {
      {"FF FF", {}, 0, 0, 0},
      {"00 00 unknown Ahlborn", {{210, 0x00}, {211, 0x00}}, 0, 1, 0},
      {"80 80", {{210, 0x80}, {211, 0x80}}, 0, 1, 0},
      {"80 00 TZ cancel", {{210, 0x80}, {211, 0x00}}, 11, 1, 0},
      {"80 81 TZ tremulant", {{210, 0x80}, {211, 0x81}}, 10, 1, 1},
      {"80 4C stop control", {{210, 0x80}, {211, 0x4C}}, 99, 1, 76},
      {"80 4D", {{210, 0x80}, {211, 0x4D}}, 0, 1, 0},
      {"80 0F", {{210, 0x80}, {211, 0x0F}}, 0, 1, 0},
      {"20 10 VARNU below 36", {{210, 0x20}, {211, 0x10}}, 8, 1, -20},
      {"9F 31 OSTREL", {{210, 0x9F}, {211, 0x31}}, 14, 15, 49},
      {"1A 80 program >= 128", {{210, 0x1A}, {211, 0x80}}, 0, 0, 0},
      {"7F 7F note", {{210, 0x7F}, {211, 0x7F}}, 12, 16, 128},
      {"72 BF all notes off", {{210, 0x72}, {211, 0xBF}}, 13, 3, 0},
      {"72 C0 all notes off, all channels", {{210, 0x72}, {211, 0xC0}}, 13, 3, 0, false, false, true},
      {"35 04 unknown kind", {{210, 0x35}, {211, 0x04}}, 0, 0, 0},
      {"03 9E general", {{210, 0x03}, {211, 0x9E}}, 4, 4, 29},
      {"12 04 + MSB 42 85", {{210, 0x12}, {211, 0x04}, {50, 0x42}, {51, 0x85}}, 9, 3, 5, true, false, true},
      {"MSB ch 2 + LSB ch 4", {{50, 0x41}, {51, 0x80}, {98, 0x43}, {99, 0x00}}, 9, 4, 0, true, true, false},
      {"MSB slot, second byte < 128", {{50, 0x41}, {51, 0x05}}, 0, 0, 0},
      {"LSB slot, second byte >= 128", {{98, 0x41}, {99, 0x85}}, 0, 0, 0},
      {"LSB slot wins over an OSTREL code", {{210, 0x93}, {211, 0x02}, {98, 0x45}, {99, 0x01}}, 9, 6, 2, false, true},
  };
  // Each case reads a fresh image into manual 1, so nothing from the case before can carry over
  // into piston 0.
  for (const CodeCase& c : cases) {
    readInto(1, imageWith(c.bytes));
    EXPECT_TRUE(test::pistonHas(0, {.group = c.group,
                                    .type = c.param,
                                    .channel = c.channel,
                                    .program = c.param,
                                    .msbFlag = c.msbFlag,
                                    .lsbFlag = c.lsbFlag,
                                    .programFlag = c.programFlag}))
        << c.name;
  }
}

// A later read has to clear flags that an earlier read set. The values stay in place.
TEST_F(ProgramImageTest, ReaderClearsOldFlagsAndKeepsValuesOfUnmatchedSlots) {
  // The first image sets both slots, with the LSB slot holding 9.
  readInto(1, imageWith({{50, 0x41}, {51, 0x83}, {98, 0x41}, {99, 0x09}}));
  ASSERT_TRUE(pistonArray[0].bankSelLSBFlag);
  // The second image has only the MSB slot. The LSB flag has to drop, while bankSelLSB keeps 9
  // from before.
  readInto(1, imageWith({{50, 0x41}, {51, 0x84}}));
  EXPECT_TRUE(pistonArray[0].bankSelMSBFlag);
  EXPECT_FALSE(pistonArray[0].bankSelLSBFlag);
  EXPECT_EQ(pistonArray[0].bankSelMSB, 4);
  EXPECT_EQ(pistonArray[0].bankSelLSB, 9);  // kept, but not sent
}

// Found by fuzzing: an all-notes-off code (7F C0, "on all channels") with a
// matching LSB slot read as Bank Select kept the flag as "send a program
// change", so writing it back produced the program-change code 1F FF that the
// unit never had.
TEST_F(ProgramImageTest, AllNotesOffFlagDoesNotBecomeAProgramChangeOfABankSelect) {
  // An all-notes-off code for all channels together with an LSB slot 0x49 reads as bank select on
  // channel 0x09 + 1 = 10.
  readInto(1, imageWith({{210, 0x7F}, {211, 0xC0}, {98, 0x49}, {99, 0x05}}));
  const pistonInfo& p = pistonArray[0];
  EXPECT_EQ(p.functionGroup(), 9);
  EXPECT_EQ(p.midiChannel(), 10);
  EXPECT_TRUE(p.bankSelLSBFlag);
  EXPECT_FALSE(p.bankSelProgramFlag);

  // A bank select without the program flag writes no code pair. The LSB slot is written back, and
  // 210..211 stay FF FF.
  const std::string image = composed(1);
  EXPECT_EQ(static_cast<unsigned char>(image[98]), 0x49);
  EXPECT_EQ(static_cast<unsigned char>(image[99]), 0x05);
  EXPECT_EQ(static_cast<unsigned char>(image[210]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(image[211]), 0xFF);
}

// findAhlbornFunction writes the group and type only for a code it knows.
TEST_F(ProgramImageTest, FindAhlbornFunctionTable) {
  struct Row { int code, group, type; };
  const Row rows[] = {{0x04, 1, 0}, {0x05, 1, 1}, {0x10, 1, 2}, {0x17, 1, 3}, {0x19, 1, 5},
                      {0x57, 2, 0}, {0x59, 2, 2}, {0xA0, 3, 0}, {0x5A, 3, 1}, {0x5C, 3, 3},
                      {0x81, 4, 0}, {0x9E, 4, 29}, {0x5E, 5, 0}, {0x5F, 6, 0}};
  for (Row r : rows) {
    // -1 is a value no row uses, so a missed code shows up as a mismatch.
    std::int32_t group = -1, type = -1;
    findAhlbornFunction(static_cast<std::uint8_t>(r.code), group, type);
    EXPECT_EQ(group, r.group) << r.code;
    EXPECT_EQ(type, r.type) << r.code;
  }
  // Unknown codes must leave both outputs as they were. The sentinels -7 and -8 check this.
  for (int code : {0x00, 0x03, 0x06, 0x0F, 0x11, 0x16, 0x1A, 0x56, 0x5D, 0x80, 0x9F, 0xA1, 0xFF}) {
    std::int32_t group = -7, type = -8;
    findAhlbornFunction(static_cast<std::uint8_t>(code), group, type);
    EXPECT_EQ(group, -7) << code;
    EXPECT_EQ(type, -8) << code;
  }
}

TEST_F(ProgramImageTest, ReaderTraceLines) {
  // This is manual 2 with channels 5,1 at 27..28 and bit 7 set at 31. Piston 0 holds 12 04, a
  // program change on channel 3 with program 5. Piston 1 holds 00 00.
  readInto(2, imageWith({{27, 5}, {28, 1}, {31, 0x80}, {210, 0x12}, {211, 0x04}, {212, 0x00}, {213, 0x00}}));
  const auto& t = traces.lines;
  // The lines expected are three header lines, 32 lines for the channels and shoes, one marker
  // line, and then the piston lines.
  ASSERT_GE(t.size(), 3u + 32u + 1u);
  EXPECT_EQ(t[0], "handleMcuProgram 1");
  EXPECT_EQ(t[1], "Keyboard Value frmMain... 5,1");
  EXPECT_EQ(t[2], "handleMcuProgram 3, fv=5 and sv=1");
  EXPECT_EQ(t[3], "Channel 0");
  EXPECT_EQ(t[4], "byte 3 Expression Control");
  EXPECT_EQ(t[35], "handleMcuProgram: pre Functions");
  EXPECT_EQ(t[36], "1=KB, Function=7 MIDI=3 PARAM=5");
  EXPECT_EQ(t[37], "Ahlborn function");
  EXPECT_EQ(t.size(), 38u);  // piston 1 decodes to nothing: no summary line
}

// Reading an all-FF image and writing it again gives the baseline that the short images are
// compared with.
TEST_F(ProgramImageTest, ReaderIsSafeOnShortImagesAndBadManualNumbers) {
  readInto(1, ffs(256));
  const std::string asFF = composed(1);
  resetModelForTests();
  readInto(1, std::string());  // every offset past the end reads as FF
  EXPECT_EQ(composed(1), asFF);
  // A 40-byte image stops before the piston area and the velocity bytes, but has to give the same
  // result as the full all-FF image.
  readInto(1, ffs(40));
  EXPECT_EQ(composed(1), asFF);

  resetModelForTests();
  // With a manual number out of range, byte 27 and the code 12 FF must not reach any manual.
  for (int bad : {0, 6, 100, -3}) readInto(bad, imageWith({{27, 0xFF}, {210, 0x12}}));
  for (int kb = 0; kb < kManuals; ++kb) EXPECT_EQ(keyboardArray[kb].channels(), 0);
  for (const pistonInfo& p : pistonArray) EXPECT_EQ(p.functionGroup(), 0);
}

// ------------------------------------------------------------------ round trips

struct RoundTrip {
  // Each row writes one piston record and states the record expected back after a write and a
  // read.
  const char* name;
  // piston record written
  int group, type, channel, program;
  bool msbFlag, lsbFlag, programFlag;
  int msb, lsb;
  // piston record read back
  int rGroup, rType, rChannel, rProgram;
  // Flags expected after the read. A bank value is compared only where its flag is set.
  bool rMsbFlag, rLsbFlag, rProgramFlag;
};

TEST_F(ProgramImageTest, PistonRoundTripForEveryGroupAndSlotKind) {
  // Notable rows: a coupler reads its type back as the program too. Type 7 has no code, so only
  // channel 5 survives. A bank select with only the program flag comes back as a plain program
  // change. TZ tremulant 0 and group 42 read as empty.
  const RoundTrip cases[] = {
      // name                 g  fT  ch  pN   msb    lsb    prog  M  L    g  fT  ch  pN   msb    lsb    prog
      {"unassigned",          0,  0,  0,  0, false, false, false, 0, 0,   0,  0,  0,  0, false, false, false},
      {"coupler",             1,  4,  5,  0, false, false, false, 0, 0,   1,  4,  5,  4, false, false, false},
      {"coupler bad row",     1,  7,  5,  0, false, false, false, 0, 0,   0,  0,  5,  0, false, false, false},
      {"tremulant",           2,  2,  1,  0, false, false, false, 0, 0,   2,  2,  1,  2, false, false, false},
      {"cancel row 0",        3,  0, 16,  0, false, false, false, 0, 0,   3,  0, 16,  0, false, false, false},
      {"cancel row 3",        3,  3,  2,  0, false, false, false, 0, 0,   3,  3,  2,  3, false, false, false},
      {"general",             4, 29,  2,  0, false, false, false, 0, 0,   4, 29,  2, 29, false, false, false},
      {"SET",                 5,  0,  4,  0, false, false, false, 0, 0,   5,  0,  4,  0, false, false, false},
      {"SFZ",                 6,  0,  4,  0, false, false, false, 0, 0,   6,  0,  4,  0, false, false, false},
      {"program change",      7,  0, 10, 128, false, false, false, 0, 0,  7, 128, 10, 128, false, false, false},
      {"VARNU",               8,  5,  3,  5, false, false, false, 0, 0,   8,  5,  3,  5, false, false, false},
      {"bank MSB",            9,  0,  3,  0, true,  false, false, 5, 0,   9,  0,  3,  0, true,  false, false},
      {"bank LSB",            9,  0, 16,  0, false, true,  false, 0, 127, 9,  0, 16,  0, false, true,  false},
      {"bank MSB LSB prog",   9,  0,  7,  1, true,  true,  true, 0, 0,    9,  1,  7,  1, true,  true,  true},
      {"bank program only",   9,  0,  2,  3, false, false, true, 0, 0,    7,  3,  2,  3, false, false, false},
      {"bank no flags",       9,  0,  2,  3, false, false, false, 0, 0,   0,  0,  0,  0, false, false, false},
      {"TZ tremulant",       10,  0,  8, 127, false, false, false, 0, 0, 10, 127, 8, 127, false, false, false},
      {"TZ tremulant 0",     10,  0,  8,  0, false, false, false, 0, 0,   0,  0,  8,  0, false, false, false},
      {"TZ cancel",          11,  0, 16,  0, false, false, false, 0, 0,  11,  0, 16,  0, false, false, false},
      {"note on/off",        12,  0,  1, 128, false, false, false, 0, 0, 12, 128, 1, 128, false, false, false},
      {"all notes off",      13,  0,  9,  0, false, false, false, 0, 0,  13,  0,  9,  0, false, false, false},
      {"all notes off, all", 13,  0,  1,  0, false, false, true, 0, 0,   13,  0,  1,  0, false, false, true},
      {"OSTREL",             14, 49, 15,  0, false, false, false, 0, 0,  14, 49, 15, 49, false, false, false},
      {"stop control",       99, 76, 16, 76, false, false, false, 0, 0,  99, 76, 16, 76, false, false, false},
      {"unknown group",      42,  3,  3,  3, false, false, false, 0, 0,   0,  0,  0,  0, false, false, false},
  };
  for (const RoundTrip& c : cases) {
    resetModelForTests();
    // Slot 7 of manual 3 is away from the first slots, so the slot offsets are checked too.
    pistonInfo& w = pistonArray[pistonSlot(2, 7)];
    w.setFunctionGroup(c.group); w.setFunctionType(c.type);
    w.setMidiChannel(c.channel); w.setProgramNumber(c.program);
    w.bankSelMSBFlag = c.msbFlag; w.bankSelLSBFlag = c.lsbFlag; w.bankSelProgramFlag = c.programFlag;
    w.bankSelMSB = c.msb; w.bankSelLSB = c.lsb;
    const std::string image = composed(3);
    // Clearing the record makes sure every value checked below comes from the image and not from
    // what was written.
    pistonArray[pistonSlot(2, 7)] = pistonInfo{};
    readInto(3, image);
    // A bank-select value counts only where its flag is on.
    EXPECT_TRUE(test::pistonHas(pistonSlot(2, 7), {.group = c.rGroup,
                                                   .type = c.rType,
                                                   .channel = c.rChannel,
                                                   .program = c.rProgram,
                                                   .msb = c.rMsbFlag ? std::optional<int>(c.msb) : std::nullopt,
                                                   .lsb = c.rLsbFlag ? std::optional<int>(c.lsb) : std::nullopt,
                                                   .msbFlag = c.rMsbFlag,
                                                   .lsbFlag = c.rLsbFlag,
                                                   .programFlag = c.rProgramFlag}))
        << c.name;
    // Once through, the record is stable: a second round trip gives the same image.
    const std::string once = composed(3);
    // A second write and read of the image must change nothing.
    readInto(3, once);
    EXPECT_EQ(composed(3), once) << c.name;
  }
}

// This runs on manual 5, index 4, the last manual in 1..5.
TEST_F(ProgramImageTest, DivisionRoundTripChangesOnlyWhatTheFormatChanges) {
  keyboardInfo& d = keyboardArray[4];
  d.setChannels(0xA55A); d.setVelocityOff(0x0F0F); d.setKeyboardConfig(0x81);
  d.setArchiveChannel(0); d.setArchiveInput(1);  // channel 0 comes back as 16
  d.setAnalog3Function(3); d.setPistonsChannel(9);
  shoeInfo& s3 = shoeArray[channelSlot(4, 3)];
  s3.setChannel(3); s3.setExpressionOn(true);     // input 3 or more comes back as input 0
  shoeInfo& s4 = shoeArray[channelSlot(4, 4)];
  s4.setChannel(2); s4.setExpressionOn(false);    // input bits are kept without expression
  s4.setVolumeControl(true);
  velocityArray[channelSlot(4, 0)] = 0;           // -> 127
  velocityArray[channelSlot(4, 1)] = 128;         // -> 255
  velocityArray[channelSlot(4, 2)] = 200;
  transposeArray[channelSlot(4, 5)] = 0;
  transposeArray[channelSlot(4, 6)] = 127;

  // The records are written and read in place. Every field that changes does so only through the
  // image format.
  readInto(5, composed(5));
  EXPECT_EQ(d.channels(), 0xA55A);
  EXPECT_EQ(d.velocityOff(), 0x0F0F);
  EXPECT_EQ(d.keyboardConfig(), 0x81);
  EXPECT_EQ(d.archiveChannel(), 16);
  EXPECT_EQ(d.archiveInput(), 1);
  EXPECT_EQ(d.analog3Function(), 3);
  EXPECT_EQ(d.pistonsChannel(), 9);
  EXPECT_EQ(s3.channel(), 0);
  EXPECT_TRUE(s3.expressionOn());
  EXPECT_FALSE(s3.volumeControl());
  EXPECT_EQ(s4.channel(), 2);
  EXPECT_FALSE(s4.expressionOn());
  EXPECT_TRUE(s4.volumeControl());
  EXPECT_EQ(velocityArray[channelSlot(4, 0)], 127);
  EXPECT_EQ(velocityArray[channelSlot(4, 1)], 255);
  EXPECT_EQ(velocityArray[channelSlot(4, 2)], 200);
  EXPECT_EQ(transposeArray[channelSlot(4, 5)], 0);
  EXPECT_EQ(transposeArray[channelSlot(4, 6)], 127);
  // Slot 7 was not set, so it keeps the start-up 36.
  EXPECT_EQ(transposeArray[channelSlot(4, 7)], 36);
}

// ------------------------------------------------------------------ program updates

TEST_F(ProgramImageTest, FourProgramUpdateFramesOfTheStartupImage) {
  // Image slices in eight-for-seven packing, worked out by hand from the
  // start-up image of manual 1: each group of 7 bytes is a header of their top
  // bits (0x40 for the first .. 0x01 for the seventh) and their low 7 bits.
  const std::string header = "f0 00 20 1c 01 04 01 08 00 00 ";
  // This is 64 bytes of FF in eight-for-seven packing: nine groups of 7F headers and data, then 40
  // 7F for the 64th byte.
  const std::string allFF = "7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f "
                            "7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f "
                            "7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f "
                            "40 7f ";
  // Each frame carries 64 image bytes. The address after the header holds the offset as low 7 bits
  // and then the next 7 bits: 0, 40 00, 00 01 and 40 01, which for 192 is 1*128 + 64.
  const std::string expected[4] = {
      header + "00 00 00 4a "
               "3f 55 7f 08 08 08 08 08 "   // 55 FF 88 88 88 88 88
               "70 08 08 08 24 24 24 24 "   // 88 88 88 24 24 24 24
               "00 24 24 24 24 24 24 24 "
               "02 24 24 24 24 24 70 00 "   // 24 24 24 24 24 F0 00
               "0f 00 00 00 00 00 7f 7f "   // 00 00 00 80 80 FF FF
               "5f 7f 00 7f 7f 7f 7f 7f "   // FF 00 FF FF FF FF FF
               "7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f "
               "40 7f f7",
      header + "40 00 00 4a " + allFF + "f7",
      header + "00 01 00 4a " + allFF + "f7",
      header + "40 01 00 4a "
               "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
               "07 00 00 60 00 7f 7f 7f "   // 00 00 60 00 FF FF FF
               "7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f "
               "7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f 7f "
               "67 7f 7f 60 01 7f 7f 7f "   // FF FF 60 01 FF FF FF
               "40 7f f7",
  };
  // The queue is global. Clearing it makes rows() hold only the frames of this call.
  midiOutQueue().clear();
  currentKeyboard = 1;
  sendMcuProgramUpdate(1, 0);
  const auto& rows = midiOutQueue().rows();
  // The image is 256 bytes and each frame carries 64 of them, so four frames are expected.
  ASSERT_EQ(rows.size(), 4u);
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string frame = bytes(rows[k]);
    // 89 bytes are 10 header bytes, 4 address bytes, 74 packed bytes (nine groups of 8 plus 2 for
    // the last byte) and the closing F7.
    EXPECT_EQ(frame.size(), 89u) << k;
    EXPECT_EQ(frame, bytes(expected[k])) << k;
  }
  // The queue is cleared again so no later test sees these frames.
  midiOutQueue().clear();
}

}  // namespace
}  // namespace rvq
