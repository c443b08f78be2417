// Hex text form, catalogue, eight-for-seven packing, number fields and the
// unit message builders. Expected bytes are written out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "protocol/transmitQueue.h"
#include "queue_rows.h"
#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "protocol/modSysex.h"
#include "protocol/programImage.h"
#include "protocol/stateValues.h"
#include "support/bytes.h"
#include "support/fake_seams.h"
#include "support/trace_capture.h"

namespace rvq {
namespace {

using test::bytes;

// Joins times copies of part; zero or fewer copies give an empty string. Used for long expected
// byte runs and long input text.
std::string repeat(const std::string& part, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += part;
  return s;
}

using test::queueRows;

// Each test starts on a reset model with an empty transmit queue, and the queue is emptied again
// on exit so no rows reach the next test.
class ModSysex : public ::testing::Test {
 protected:
  void SetUp() override {
    resetModelForTests();
    midiOutQueue().clear();
    init_PWF();
  }
  void TearDown() override { midiOutQueue().clear(); }

  // Records the status window's text and title and the conversion error boxes while the test runs.
  test::ScopedFakeUi ui_;
};

// ---------------------------------------------------------------- text form

TEST(HexText, HexStrIsTwoLowerCaseDigits) {
  // Values below 16 get a leading 0, so 10 writes 0a, not a.
  EXPECT_EQ(hexStr(0), "00");
  EXPECT_EQ(hexStr(10), "0a");
  EXPECT_EQ(hexStr(15), "0f");
  EXPECT_EQ(hexStr(16), "10");
  EXPECT_EQ(hexStr(127), "7f");
  EXPECT_EQ(hexStr(255), "ff");
  // Outside a byte only the low 8 bits are written, so a frame never grows.
  EXPECT_EQ(hexStr(0x17F), "7f");
  // -1 keeps only its low eight bits, 0xFF, and writes ff.
  EXPECT_EQ(hexStr(-1), "ff");
}

// Each byte becomes three characters, so nine bytes give 27, and reading the text back gives the
// same bytes.
TEST(HexText, WriterGivesTwoDigitsAndABlankPerByte) {
  // No bytes give no text, unlike the reader, which turns empty text into one zero byte.
  EXPECT_EQ(convertCharStringToText(""), "");
  EXPECT_EQ(convertCharStringToText(bytes({0xF0, 0x00, 0x20, 0x1C})), "f0 00 20 1c ");
  const std::string reboot = bytes({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x01, 0x20, 0xF7});
  const std::string text = convertCharStringToText(reboot);
  EXPECT_EQ(text, "f0 00 20 1c 7f 04 01 20 f7 ");
  EXPECT_EQ(text.size(), 27u);
  EXPECT_EQ(ConvertMessage(text), reboot);
}

// All 256 byte values, 0x80 and above included, pass the writer and the reader unchanged.
TEST(HexText, EveryByteValueReadsBack) {
  std::string all;
  for (int v = 0; v < 256; ++v) all += static_cast<char>(v);
  EXPECT_EQ(ConvertMessage(convertCharStringToText(all)), all);
}

// One row of the reader table: name labels a failure, text is the input, bytes the expected
// result.
struct ReadCase {
  const char* name;
  std::string text;
  std::string bytes;
};

// Read from the rows below: tokens are split at white space only, and each token gives one byte
// from its leading hex digits, at most two, so f05 gives F0 and 1g gives 01. A token with no
// leading digit gives 00, text with no token gives a single 00, and commas do not split, so
// f0,00,20 is one token giving F0.
TEST(HexText, ReaderTable) {
  const std::vector<ReadCase> cases = {
      // The form every writer of the tool produces.
      {"writer form", "f0 00 20 1c ", bytes({0xF0, 0x00, 0x20, 0x1C})},
      {"blank at both ends", " 04 01 03 ", bytes({0x04, 0x01, 0x03})},
      {"upper case", "F0 7E 00 06 01 ", bytes({0xF0, 0x7E, 0x00, 0x06, 0x01})},
      {"mixed case", "F0 00 20 1c 7f 04 02 ", bytes({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02})},
      {"one-digit token", "f0 5 20", bytes({0xF0, 0x05, 0x20})},
      {"no trailing blank", "f0 f7", bytes({0xF0, 0xF7})},
      {"empty", "", bytes({0x00})},
      {"queue marker", "r", bytes({0x00})},
      {"token without hex digit", "f0 xy 20", bytes({0xF0, 0x00, 0x20})},
      // Forms the writers never produce (e.g. a hand-edited file).
      {"only white space", " \t\r\n ", bytes({0x00})},
      {"line end of a file", "f0 01\r\n", bytes({0xF0, 0x01})},
      {"double blanks", "f0  00   20", bytes({0xF0, 0x00, 0x20})},
      {"tabs between tokens", "f0\t00\t20", bytes({0xF0, 0x00, 0x20})},
      {"one-digit first token", "5 20", bytes({0x05, 0x20})},
      {"three-digit token", "f05 20", bytes({0xF0, 0x20})},
      {"digit then junk", "1g 20", bytes({0x01, 0x20})},
      {"commas between tokens", "f0,00,20", bytes({0xF0})},
      {"bytes above ASCII", "\xff\xfe 7f", bytes({0x00, 0x7F})},
      {"lone blank", " ", bytes({0x00})},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertMessage(c.text), c.bytes) << c.name;
}

// 100000 tokens of ab give 100000 bytes of 0xAB; a token of a million f characters still gives
// only FF, from its first two digits.
TEST(HexText, ReaderEndsOnVeryLongText) {
  std::string text = repeat("ab ", 100000);
  EXPECT_EQ(ConvertMessage(text), std::string(100000, '\xab'));
  // One endless token is one byte.
  EXPECT_EQ(ConvertMessage(std::string(1 << 20, 'f')), bytes({0xFF}));
  // Text of white space only has no token and gives the single 00.
  EXPECT_EQ(ConvertMessage(std::string(1 << 20, ' ')), bytes({0x00}));
}

// substr(0, 4) is f0 0, so the second token is the single digit 0 even though the buffer goes on
// with 123; substr(0, 1) gives 0F.
TEST(HexText, ReaderStaysInsideItsText) {
  // The view ends inside a longer buffer: nothing past it may be read.
  const std::string buffer = "f0 0123";
  EXPECT_EQ(ConvertMessage(std::string_view(buffer).substr(0, 4)), bytes({0xF0, 0x00}));
  EXPECT_EQ(ConvertMessage(std::string_view(buffer).substr(0, 1)), bytes({0x0F}));
}

// 3000 random texts of 0 to 200 characters from a fixed alphabet; the fixed seed gives the same
// texts on each run.
TEST(HexText, ReaderIsTotalOnGarbage) {
  // Run under the sanitizers: any read outside the text fails the build's tests.
  const std::string alphabet = std::string("0123456789abcdefABCDEFxyzr ,;\t\r\n") + "\x00\x80\xff";
  std::mt19937 rng(7);
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::uniform_int_distribution<int> length(0, 200);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int i = length(rng); i > 0; --i) text += alphabet[pick(rng)];
    const std::string bytes = ConvertMessage(text);
    // The reader never returns empty: even text without tokens gives one byte.
    ASSERT_FALSE(bytes.empty());
    // At most one byte per token, and a token takes at least one character.
    ASSERT_LE(bytes.size(), std::max<std::size_t>(1, (text.size() + 1) / 2));
  }
}

// ---------------------------------------------------------------- catalogue

TEST_F(ModSysex, CatalogueBytes) {
  // CHR_ZQ's four bytes open the tag and loopback messages, which differ only in their last byte;
  // the three MCU program messages and the reboot share their first two bytes, 04 01.
  EXPECT_EQ(CHR_ZQ, bytes({0xF0, 0x00, 0x20, 0x1C}));
  EXPECT_EQ(CHR_TAG_MESSAGE, bytes({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02}));
  EXPECT_EQ(CHR_LOOPBACK_MESSAGE, bytes({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x03}));
  EXPECT_EQ(CHR_GLOBAL_ID_REQUEST, bytes({0xF0, 0x7E, 0x00, 0x06, 0x01}));
  EXPECT_EQ(CHR_GLOBAL_ID_RESPONSE, bytes({0xF0, 0x7E, 0x00, 0x06, 0x02}));
  EXPECT_EQ(CHR_MCU_PROGRAM_REQUEST, bytes({0x04, 0x01, 0x03}));
  EXPECT_EQ(CHR_MCU_PROGRAM_RESPONSE, bytes({0x04, 0x01, 0x04}));
  EXPECT_EQ(CHR_MCU_PROGRAM_UPDATE, bytes({0x04, 0x01, 0x08}));
  EXPECT_EQ(CHR_MCU_REBOOT, bytes({0x04, 0x01, 0x20}));
}

// ---------------------------------------------------------------- queueing

TEST_F(ModSysex, ConvertMessageAndSendClosesWithOneF7) {
  // Each text gets one F7 at its end unless its last token already is F7; input is read and
  // written again, so upper case comes out lower case and empty text comes out as 00 F7.
  ConvertMessageAndSend("f0 00 20 1c ");
  ConvertMessageAndSend("f0 01 f7 ");
  ConvertMessageAndSend("F0 02 F7");
  ConvertMessageAndSend("");
  EXPECT_EQ(queueRows(),
            (std::vector<std::string>{"f0 00 20 1c f7 ", "f0 01 f7 ", "f0 02 f7 ", "00 f7 "}));
}

// ---------------------------------------------------------------- packing

struct PackCase {
  // A packing case: data is the raw bytes, packed their expected eight-for-seven form.
  const char* name;
  std::string data;
  std::string packed;
};

// Each group of up to seven data bytes is led by a header byte holding their high bits, 0x40 for
// the first down to 0x01 for the seventh, and the data go out with bit 7 cleared: 00 FF 80 gets
// header 0x20 | 0x10 = 0x30 and data 00 7F 00.
std::vector<PackCase> packCases() {
  return {
      {"empty", "", ""},
      {"one low byte", bytes({0x01}), bytes({0x00, 0x01})},
      {"one high byte", bytes({0x80}), bytes({0x40, 0x00})},
      {"short group, high bits", bytes({0x00, 0xFF, 0x80}), bytes({0x30, 0x00, 0x7F, 0x00})},
      {"seven bytes", bytes({0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86}),
       bytes({0x7F, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06})},
      {"seventh byte in bit 0x01", bytes({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC5}),
       bytes({0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x45})},
      {"eight bytes", bytes({0x81, 0x02, 0x83, 0x04, 0x85, 0x06, 0x87, 0xFF}),
       bytes({0x55, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x40, 0x7F})},
      {"64 x FF", std::string(64, '\xff'), repeat(std::string(8, '\x7f'), 9) + bytes({0x40, 0x7F})},
      {"64 x 00", std::string(64, '\0'), std::string(74, '\0')},
      {"64 x 80", std::string(64, '\x80'), repeat(bytes({0x7F}) + std::string(7, '\0'), 9) + bytes({0x40, 0x00})},
  };
}

TEST(Packing, PackTable) {
  for (const auto& c : packCases()) {
    const std::string packed = convertCharToEightForSeven(c.data);
    EXPECT_EQ(packed, c.packed) << c.name;
    // One header per started group of seven: 8 bytes pack to 8 + 2 = 10, and 64 to 64 + 10 = 74.
    EXPECT_EQ(packed.size(), c.data.size() + (c.data.size() + 6) / 7) << c.name;
  }
}

// The same table read backward must give back each data string with no conversion box.
TEST(Packing, UnpackTableWithoutReports) {
  test::ScopedFakeUi ui;
  for (const auto& c : packCases()) EXPECT_EQ(convertCharFromEightForSeven(c.packed), c.data) << c.name;
  EXPECT_TRUE(ui.conversionErrors.empty());
}

// Values 1, 5, ..., 253 put many bytes above 0x7F, yet every packed byte must be below 0x80; 74 is
// 0x4A, the length the update frames carry.
TEST(Packing, SixtyFourBytesPackToSeventyFour) {
  std::string slice;
  for (int i = 0; i < 64; ++i) slice += static_cast<char>(i * 4 + 1);
  const std::string packed = convertCharToEightForSeven(slice);
  EXPECT_EQ(packed.size(), 0x4Au);
  for (const char c : packed) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
}

// Lengths 0 to 300 cover each remainder of the length by seven many times; a fixed seed makes the
// data the same on each run.
TEST(Packing, RoundTripOverRandomLengths) {
  test::ScopedFakeUi ui;
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int length = 0; length <= 300; ++length) {
    std::string data;
    for (int i = 0; i < length; ++i) data += static_cast<char>(byte(rng));
    const std::string packed = convertCharToEightForSeven(data);
    ASSERT_EQ(convertCharFromEightForSeven(packed), data) << "length " << length;
  }
  EXPECT_TRUE(ui.conversionErrors.empty());
}

// 0xF0 at position 3, counted from 1, is skipped, and 00 is the header of 05 and 06. The box text
// gives that position and the whole input as hex text.
TEST(Packing, BadByteIsSkippedAndReportedWithItsPosition) {
  test::ScopedFakeUi ui;
  EXPECT_EQ(convertCharFromEightForSeven(bytes({0x00, 0x05, 0xF0, 0x06})), bytes({0x05, 0x06}));
  ASSERT_EQ(ui.conversionErrors.size(), 1u);
  EXPECT_EQ(ui.conversionErrors[0], "Error in conversion at pos3: 00 05 f0 06 ");
}

// A stream with bad bytes leaves one trace line with their count and the
// first one's position; only the first such stream since the start of a load
// also gets the box.
TEST(Packing, OneTraceLinePerStreamAndOneBoxUntilTheNextLoad) {
  test::ScopedFakeUi ui;
  test::TraceCapture trace;
  // 80 and 81 are skipped; 00 becomes the header, 05 its first data byte.
  EXPECT_EQ(convertCharFromEightForSeven(bytes({0x80, 0x00, 0x81, 0x05})), bytes({0x05}));
  // The second stream's bad byte 0x90 adds a trace line but no box, since a box was already shown.
  EXPECT_EQ(convertCharFromEightForSeven(bytes({0x00, 0x90})), "");
  EXPECT_EQ(ui.conversionErrors, (std::vector<std::string>{"Error in conversion at pos1: 80 00 81 05 "}));
  EXPECT_EQ(trace.lines, (std::vector<std::string>{"Error in conversion at pos1 (bad bytes: 2): 80 00 81 05 ",
                                                   "Error in conversion at pos2 (bad bytes: 1): 00 90 "}));
  // allowConversionBox re-enables the box, so the third stream shows one.
  allowConversionBox();
  convertCharFromEightForSeven(bytes({0xF8}));
  EXPECT_EQ(ui.conversionErrors.size(), 2u);
  EXPECT_EQ(ui.conversionErrors[1], "Error in conversion at pos1: f8 ");
}

TEST(Packing, BadByteKeepsTheHeaderOfItsGroup) {
  test::ScopedFakeUi ui;
  // Header 40 applies to the byte after the skipped FF.
  EXPECT_EQ(convertCharFromEightForSeven(bytes({0x40, 0xFF, 0x01})), bytes({0x81}));
  EXPECT_EQ(ui.conversionErrors.size(), 1u);
}

// A header with nothing after it adds nothing: 7F at the end gives no byte and no report, alone or
// after a full group.
TEST(Packing, HeaderWithoutDataGivesNothing) {
  test::ScopedFakeUi ui;
  EXPECT_EQ(convertCharFromEightForSeven(bytes({0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x7F})),
            bytes({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}));
  EXPECT_EQ(convertCharFromEightForSeven(bytes({0x7F})), "");
  EXPECT_TRUE(ui.conversionErrors.empty());
}

// Random streams of 0 to 96 bytes, where each byte at or above 0x80 is bad; allowConversionBox
// before each stream lets each one with bad bytes show its own box.
TEST(Packing, UnpackerReportsTheHighBytesOfGarbage) {
  test::ScopedFakeUi ui;
  test::TraceCapture trace;
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    std::string packed;
    std::size_t high = 0;
    for (int i = round % 97; i > 0; --i) {
      packed += static_cast<char>(byte(rng));
      if (static_cast<unsigned char>(packed.back()) >= 0x80) ++high;
    }
    ui.conversionErrors.clear();
    trace.lines.clear();
    allowConversionBox();
    const std::string data = convertCharFromEightForSeven(packed);
    // A stream gives one trace line and one box when it has any bad byte and none otherwise, and
    // the line carries the exact bad count.
    ASSERT_EQ(trace.lines.size(), high > 0 ? 1u : 0u);
    ASSERT_EQ(ui.conversionErrors.size(), high > 0 ? 1u : 0u);
    if (high > 0) {
      ASSERT_NE(trace.lines[0].find(" (bad bytes: " + std::to_string(high) + "): "), std::string::npos);
    }
    // Skipped bytes give no output and headers give none either, so the result is at most the
    // count of good bytes.
    ASSERT_LE(data.size(), packed.size() - high);
  }
}

// Low seven bits first, one byte per seven bits: 192 = 64 + 1 × 128 gives 40 01 00, and 2097151,
// 21 bits all set, gives 7F 7F 7F.
TEST(NumberField, AddressString) {
  EXPECT_EQ(addressString(0, 3), bytes({0x00, 0x00, 0x00}));
  EXPECT_EQ(addressString(64, 3), bytes({0x40, 0x00, 0x00}));
  EXPECT_EQ(addressString(128, 3), bytes({0x00, 0x01, 0x00}));
  EXPECT_EQ(addressString(192, 3), bytes({0x40, 0x01, 0x00}));
  EXPECT_EQ(addressString(256, 2), bytes({0x00, 0x02}));
  EXPECT_EQ(addressString(16384, 3), bytes({0x00, 0x00, 0x01}));
  EXPECT_EQ(addressString(2097151, 3), bytes({0x7F, 0x7F, 0x7F}));
  // Bits above the field are not written.
  EXPECT_EQ(addressString(2097152 + 5, 3), bytes({0x05, 0x00, 0x00}));
  // A zero-length field is empty; a field longer than the value pads with zero bytes.
  EXPECT_EQ(addressString(300, 0), "");
  EXPECT_EQ(addressString(1, 12), bytes({0x01}) + std::string(11, '\0'));
}

// ---------------------------------------------------------------- builders

TEST_F(ModSysex, IdentityRequest) {
  // The device number goes in the third byte, and the request sets the state to
  // STATE_WAIT_GLOBAL_ID; 3 gives F0 7E 03 06 01 F7.
  sendGlobalIDRequest(2);
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"f0 7e 02 06 01 f7 "}));
  EXPECT_EQ(state, STATE_WAIT_GLOBAL_ID);
  sendGlobalIDRequest(3);
  EXPECT_EQ(ConvertMessage(midiOutQueue().rows().back()), bytes({0xF0, 0x7E, 0x03, 0x06, 0x01, 0xF7}));
}

// The device byte follows CHR_ZQ, 7F or 02 here; a reboot queues its frame but leaves the state as
// it found it.
TEST_F(ModSysex, RebootLeavesStateAlone) {
  state = STATE_FINISHED;
  sendMcuReboot(0x7F);
  sendMcuReboot(2);
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"f0 00 20 1c 7f 04 01 20 f7 ", "f0 00 20 1c 02 04 01 20 f7 "}));
  EXPECT_EQ(state, STATE_FINISHED);
}

// A first tag sets the status text, opens the status window and traces that, then waits in
// STATE_WAIT_TAG.
TEST_F(ModSysex, RingTag) {
  test::TraceCapture traces;
  ui_.text = "old text";
  sendStartTagging(false);
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"f0 00 20 1c 7f 04 02 01 f7 "}));
  EXPECT_EQ(ui_.text, "Testing cabling set-up...");
  EXPECT_EQ(state, STATE_WAIT_TAG);
  EXPECT_EQ(traces.lines, (std::vector<std::string>{"RVQ: sendStartTagging()",
                                                    "Opening status window from sendStartTagging"}));
}

// A re-send keeps the text a warning may have extended and opens no window, tracing only its own
// line.
TEST_F(ModSysex, RingTagResendKeepsStatusText) {
  test::TraceCapture traces;
  ui_.text = "Testing cabling set-up...\nCheck your MIDI connections";
  sendStartTagging(true);
  EXPECT_EQ(ui_.text, "Testing cabling set-up...\nCheck your MIDI connections");
  EXPECT_EQ(traces.lines, (std::vector<std::string>{"RVQ: sendStartTagging()"}));
  EXPECT_EQ(state, STATE_WAIT_TAG);
}

// Block 0 is asked for by address 00 00 00 and length 00 02, which is 256 in two seven-bit bytes
// and matches ExpectedMessageSize; the status text gains a line and the title changes.
TEST_F(ModSysex, ProgramRequestForManualOne) {
  test::TraceCapture traces;
  currentKeyboard = 1;
  ui_.text = "Testing cabling set-up...";
  sendMcuProgramRequest(1, 0);
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"f0 00 20 1c 01 04 01 03 00 00 00 00 02 f7 "}));
  EXPECT_EQ(ui_.text, "Testing cabling set-up...\nRequesting RVQ Program Data from Manual #1...");
  EXPECT_EQ(ui_.title, "Loading Program Data from RVQ");
  EXPECT_EQ(ExpectedMessageSize, 256);
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
  EXPECT_EQ(traces.lines, (std::vector<std::string>{"Opening status window from sendMcuProgramRequest"}));
}

// Block 1 starts at 256, so its three address bytes are 00 02 00; the length stays 00 02.
TEST_F(ModSysex, ProgramRequestAddressOfBlockOne) {
  currentKeyboard = 3;
  sendMcuProgramRequest(3, 1);
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"f0 00 20 1c 03 04 01 03 00 02 00 00 02 f7 "}));
}

// Only the first 256 bytes go out, as four 64-byte slices of one frame each: 10 head bytes, a
// three-byte address, length 0x4A, 74 packed bytes and F7, 89 bytes in all.
TEST_F(ModSysex, ProgramUpdatesOfAnImage) {
  test::TraceCapture traces;
  // Four slices whose packing is easy to write out: 00.., FF.., 01.., 80..
  std::string image = std::string(64, '\0') + std::string(64, '\xff') + std::string(64, '\x01') +
                      std::string(64, '\x80') + std::string(5, '\xff');
  sendOneProgramUpdate(2, 0, image);

  const std::string head = bytes({0xF0, 0x00, 0x20, 0x1C, 0x02, 0x04, 0x01, 0x08, 0x00, 0x00});
  const std::vector<std::string> expected = {
      head + bytes({0x00, 0x00, 0x00, 0x4A}) + std::string(74, '\0') + bytes({0xF7}),
      head + bytes({0x40, 0x00, 0x00, 0x4A}) + repeat(std::string(8, '\x7f'), 9) + bytes({0x40, 0x7F, 0xF7}),
      head + bytes({0x00, 0x01, 0x00, 0x4A}) + repeat(bytes({0x00}) + std::string(7, '\x01'), 9) + bytes({0x00, 0x01, 0xF7}),
      head + bytes({0x40, 0x01, 0x00, 0x4A}) + repeat(bytes({0x7F}) + std::string(7, '\0'), 9) + bytes({0x40, 0x00, 0xF7}),
  };
  ASSERT_EQ(midiOutQueue().count(), 4);
  for (int k = 0; k < 4; ++k) {
    const std::string frame = ConvertMessage(midiOutQueue().rows()[k]);
    EXPECT_EQ(frame.size(), 89u) << k;
    EXPECT_EQ(frame, expected[k]) << k;
  }
  ASSERT_EQ(traces.lines.size(), 1u);
  // The trace line shows the whole 261-byte image given, not only the 256 bytes sent: 14
  // characters of label plus three per byte.
  EXPECT_EQ(traces.lines[0], "program info: " + convertCharStringToText(image));
  EXPECT_EQ(traces.lines[0].size(), 14u + 261u * 3u);
}

// Block 1's slices start at 256, 320, 384 and 448, which write as 00 02 00, 40 02 00, 00 03 00 and
// 40 03 00.
TEST_F(ModSysex, ProgramUpdateOfBlockOneAddresses) {
  sendOneProgramUpdate(1, 1, std::string(256, '\0'));
  ASSERT_EQ(midiOutQueue().count(), 4);
  const std::vector<std::string> addresses = {bytes({0x00, 0x02, 0x00}), bytes({0x40, 0x02, 0x00}),
                                              bytes({0x00, 0x03, 0x00}), bytes({0x40, 0x03, 0x00})};
  // The address follows the ten head bytes.
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(ConvertMessage(midiOutQueue().rows()[k]).substr(10, 3), addresses[k]) << k;
}

// An image shorter than 256 bytes queues no frame and leaves the state as it was; one trace line
// is still written.
TEST_F(ModSysex, ShortImageQueuesNothing) {
  test::TraceCapture traces;
  state = STATE_START_SAVE_SEQUENCE;
  sendOneProgramUpdate(1, 0, std::string(255, '\0'));
  EXPECT_EQ(midiOutQueue().count(), 0);
  EXPECT_EQ(state, STATE_START_SAVE_SEQUENCE);
  ASSERT_EQ(traces.lines.size(), 1u);
}

// The image carried by four queued program updates, unpacked again.
std::string imageFromQueue(std::size_t firstRow) {
  // Each frame's 74 packed bytes start after its 14 bytes of head, address and length; unpacking
  // the four in order gives back the 256-byte image.
  std::string image;
  for (std::size_t k = 0; k < 4; ++k) {
    const std::string frame = ConvertMessage(midiOutQueue().rows().at(firstRow + k));
    image += convertCharFromEightForSeven(frame.substr(14, 74));
  }
  return image;
}

// sendMcuProgramUpdate builds its own image for the current manual, 256 composed bytes followed by
// five FF, and the frames must carry exactly what composeVqConfig writes over 256 FF bytes with
// the same manual and guard word.
TEST_F(ModSysex, ProgramUpdateOfCurrentManual) {
  initApp();
  midiOutQueue().clear();
  currentKeyboard = 2;
  test::TraceCapture traces;
  sendMcuProgramUpdate(2, 0);

  ASSERT_EQ(midiOutQueue().count(), 4);
  const std::string addresses[] = {bytes({0x00, 0x00, 0x00}), bytes({0x40, 0x00, 0x00}), bytes({0x00, 0x01, 0x00}),
                                   bytes({0x40, 0x01, 0x00})};
  for (int k = 0; k < 4; ++k) {
    const std::string frame = ConvertMessage(midiOutQueue().rows()[k]);
    ASSERT_EQ(frame.size(), 89u) << k;
    EXPECT_EQ(frame.substr(0, 10), bytes({0xF0, 0x00, 0x20, 0x1C, 0x02, 0x04, 0x01, 0x08, 0x00, 0x00})) << k;
    EXPECT_EQ(frame.substr(10, 3), addresses[k]) << k;
    EXPECT_EQ(static_cast<unsigned char>(frame[13]), 0x4A) << k;
    EXPECT_EQ(static_cast<unsigned char>(frame[88]), 0xF7) << k;
  }
  std::vector<std::string> info;
  for (const auto& line : traces.lines)
    if (line.rfind("program info: ", 0) == 0) info.push_back(line);
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0].size(), 14u + 261u * 3u);
  // The five bytes past the image are FF.
  EXPECT_EQ(info[0].substr(info[0].size() - 15), "ff ff ff ff ff ");
  // What was sent is what the writer composes for this manual.
  std::string expected(256, '\xff');
  composeVqConfig(expected, currentKeyboard, mcuGuardWord);
  EXPECT_EQ(imageFromQueue(0), expected);
}

TEST_F(ModSysex, ProgramUpdateKeepsNothingOfTheManualBefore) {
  initApp();
  midiOutQueue().clear();
  // Manual 1 writes bank-select slots that manual 2 leaves unwritten.
  pistonArray[0].setFunctionGroup(9);
  pistonArray[0].setMidiChannel(1);
  pistonArray[0].bankSelMSBFlag = true;
  pistonArray[0].bankSelMSB = 5;
  currentKeyboard = 1;
  sendMcuProgramUpdate(1, 0);
  const std::string first = imageFromQueue(0);
  ASSERT_EQ(static_cast<unsigned char>(first[50]), 0x40);

  // Rows 4 to 7 of the queue hold the second manual's frames. Offset 50 held 0x40 in the first
  // image, so FF here shows each image is built from fresh FF bytes, not from the one before.
  currentKeyboard = 2;
  sendMcuProgramUpdate(2, 0);
  const std::string second = imageFromQueue(4);
  EXPECT_EQ(static_cast<unsigned char>(second[50]), 0xFF);
  EXPECT_EQ(static_cast<unsigned char>(second[51]), 0xFF);
  std::string expected(256, '\xff');
  composeVqConfig(expected, currentKeyboard, mcuGuardWord);
  EXPECT_EQ(second, expected);
}

// With both devices set to 1, the queue puts the row r before the first message and not before the
// second; the reader turns r into a single 00.
TEST_F(ModSysex, FirstMessageOfARunGetsTheMarker) {
  MIDIinDevice = 1;
  MIDIoutDevice = 1;
  sendMcuReboot(0x7F);
  sendStartTagging(false);
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"r", "f0 00 20 1c 7f 04 01 20 f7 ", "f0 00 20 1c 7f 04 02 01 f7 "}));
}

}  // namespace
}  // namespace rvq
