// The dispatcher: recognition and descriptions, returned ring tags, program
// responses gathered into an image, identity replies, and malformed input.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "emulator/unit_ring.h"
#include "operations_fixture.h"
#include "protocol/dispatcher.h"
#include "protocol/modSysex.h"
#include "protocol/programImage.h"
#include "protocol/stateValues.h"

namespace rvq::test {
namespace {

// A program response as a unit sends it: header, device, 04 01 04, three
// address bytes, the packed slice, F7.
std::string programResponse(int device, int address, const std::string& slice) {
  std::vector<std::uint8_t> data(slice.begin(), slice.end());
  std::string packed = bytes(emu::pack8for7(data));
  return bytes({0xF0, 0x00, 0x20, 0x1C, device, 0x04, 0x01, 0x04, address & 0x7F, (address >> 7) & 0x7F, 0}) +
         packed + bytes({0xF7});
}

std::string identityReply(int device, int major, int minor, int year, int month, int day, int guard) {
  return bytes({0xF0, 0x7E, device, 0x06, 0x02, 0x00, 0x20, 0x1C, 0x01, 0x00, major, minor, year, month, day, 0, 0,
                0, 0, 0, guard, 0xF7});
}

std::string tagReply(int value) { return bytes({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x02, value, 0xF7}); }

// A 256-byte image whose bytes cover the whole range, different per seed.
std::string testImage(int seed) {
  std::string image;
  for (int i = 0; i < 256; ++i) image += static_cast<char>((i * 11 + seed * 37) & 0xFF);
  return image;
}

class DispatcherTest : public OperationsFixture {
 protected:
  // What the image reader makes of `image` for `manual`; the model is fresh
  // again afterwards.
  static std::vector<ManualSnapshot> readerResult(int manual, const std::string& image) {
    currentKeyboard = manual;
    handleMcuProgram(image);
    auto result = allManualsSnapshot();
    resetModelForTests();
    initApp();
    return result;
  }
  // A load of `manuals` manuals under way, at manual `current`.
  void loadUnderWay(int manuals, int current) {
    validSetup();
    organOperation = OP_LOAD_ORGAN;
    numKeyboards = manuals;
    currentKeyboard = current;
    ExpectedMessageSize = 256;
  }
  // A fresh model, and manual 2 of 3 just asked for its program.
  void awaitManual2Of3() {
    resetModelForTests();
    initApp();
    loadUnderWay(3, 2);
    traces.lines.clear();
    startProgramImage();
    state = STATE_WAIT_PROGRAM;
  }
};

TEST_F(DispatcherTest, DescribesEveryKindWithoutActing) {
  struct Case {
    std::string message;
    std::string description;
  };
  const std::vector<Case> cases = {
      {bytes({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x03, 0xF7}), "PC: LOOPBACK TEST MESSAGE"},
      {tagReply(4), "PC/MCU: TAG MESSAGE, value=4"},
      {bytes({0xF0, 0x00, 0x20, 0x1C, 0x02, 0x04, 0x01, 0x03, 0, 0, 0, 0, 2, 0xF7}), "PC: PROGRAM_REQUEST"},
      {programResponse(1, 0, std::string(64, '\0')), "MCU: PROGRAM_RESPONSE"},
      {bytes({0xF0, 0x00, 0x20, 0x1C, 0x03, 0x04, 0x01, 0x08, 0, 0, 0, 0, 0, 0x4A, 0xF7}), "PC: PROGRAM_UPDATE"},
      {bytes({0xF0, 0x00, 0x20, 0x1C, 0x02, 0x04, 0x01, 0x20, 0xF7}), "PC: MCU_REBOOT, device=2"},
      {bytes({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x01, 0x20, 0xF7}), "PC: MCU_REBOOT, device=127"},
      // A tag with a device byte other than 7F is just some unit command.
      {bytes({0xF0, 0x00, 0x20, 0x1C, 0x05, 0x04, 0x02, 0x03, 0xF7}), "PWF_ZQ"},
      {bytes({0xF0, 0x00, 0x20, 0x1C, 0x01, 0x33, 0xF7}), "PWF_ZQ"},
      {bytes({0xF0, 0x7E, 0x03, 0x06, 0x01, 0xF7}), "PC: Global ID request, device=3"},
      {identityReply(9, 2, 1, 11, 3, 15, 0x55), "MCU: Global ID response, device=9"},
      {bytes({0xF0, 0x43, 0x10, 0xF7}), "Unknown message type: " + bytes({0xF0, 0x43, 0x10, 0xF7})},
      {"", "Unknown message type: "},
  };
  for (int s : {STATE_WAIT_TAG, STATE_WAIT_GLOBAL_ID, STATE_WAIT_PROGRAM}) {
    for (const Case& c : cases) {
      state = s;
      organOperation = OP_LOAD_ORGAN;
      EXPECT_EQ(ProcessMessage(c.message, false), c.description) << emu::toHex({c.message.begin(), c.message.end()});
      EXPECT_EQ(state, s);
    }
  }
  EXPECT_EQ(numKeyboards, 0);
  EXPECT_EQ(version, "");
  EXPECT_TRUE(partialProgramMessage.empty());
  // The loopback message is traced whatever `act` is.
  EXPECT_EQ(countLines(traces.lines, "PC: LOOPBACK TEST MESSAGE"), 3);
  EXPECT_EQ(ProcessMessage(cases[0].message, true), "PC: LOOPBACK TEST MESSAGE");
  EXPECT_EQ(countLines(traces.lines, "PC: LOOPBACK TEST MESSAGE"), 4);
}

TEST_F(DispatcherTest, ReturnedTagGivesTheManualCount) {
  struct Case {
    int value;
    int traced;       // count in the trace line
    bool accepted;
  };
  for (const Case& c : std::vector<Case>{{2, 1, true}, {6, 5, true}, {0, -1, false}, {1, 0, false}, {7, 6, false}, {0x7F, 126, false}}) {
    SCOPED_TRACE(c.value);
    traces.lines.clear();
    fakeUi.text = "Testing cabling set-up...";
    numKeyboards = 3;  // from an earlier load
    currentKeyboard = 4;
    state = STATE_WAIT_TAG;
    unitOperationStarted();  // each case a load of its own
    EXPECT_EQ(ProcessMessage(tagReply(c.value), true), "PC/MCU: TAG MESSAGE, value=" + std::to_string(c.value));
    EXPECT_EQ(countLines(traces.lines, "Received notification that there are " + std::to_string(c.traced) + " keyboards."), 1);
    if (c.accepted) {
      EXPECT_EQ(numKeyboards, c.traced);
      EXPECT_EQ(currentKeyboard, 1);
      EXPECT_EQ(state, STATE_NEXT_KEYBOARD);
      EXPECT_EQ(fakeUi.text, "Testing cabling set-up...\nNumber of manuals detected = " + std::to_string(c.traced));
    } else {
      // Refused: the earlier count stays, so a later save or write never
      // works with 0, -1 or 6 and more manuals.
      EXPECT_EQ(numKeyboards, 3);
      EXPECT_EQ(currentKeyboard, 4);
      EXPECT_EQ(state, STATE_WAIT_TAG);
      EXPECT_EQ(fakeUi.text,
                "Testing cabling set-up...\nInvalid number of manuals detected. A valid RVQ can't be found!");
    }
  }
}

TEST_F(DispatcherTest, TagOutsideItsWaitIsOnlyDescribed) {
  for (int s : {STATE_IDLE, STATE_NEXT_KEYBOARD, STATE_WAIT_GLOBAL_ID, STATE_WAIT_PROGRAM, STATE_SHOW_RESULT}) {
    state = s;
    EXPECT_EQ(ProcessMessage(tagReply(3), true), "PC/MCU: TAG MESSAGE, value=3");
    EXPECT_EQ(state, s);
    EXPECT_EQ(numKeyboards, 0);
  }
  EXPECT_EQ(fakeUi.text, "");
}

// Hand-worked: 64 bytes of FF pack to nine groups 7F x8 and a last group 40 7F.
TEST_F(DispatcherTest, UnpacksAHandBuiltResponse) {
  std::string packed;
  for (int g = 0; g < 9; ++g) packed += std::string(8, '\x7F');
  packed += bytes({0x40, 0x7F});
  ASSERT_EQ(packed.size(), 74u);
  const std::string response = bytes({0xF0, 0x00, 0x20, 0x1C, 0x01, 0x04, 0x01, 0x04, 0x00, 0x00, 0x00}) + packed +
                               bytes({0xF7});
  ASSERT_EQ(response.size(), 86u);
  state = STATE_WAIT_PROGRAM;
  ExpectedMessageSize = 256;
  partialProgramMessage = "left over";
  organOperation = OP_LOAD_ORGAN;
  ProcessMessage(response, true);
  EXPECT_EQ(partialProgramMessage, std::string(64, '\xFF'));
  EXPECT_EQ(ProgramMessageSize, 64);
  EXPECT_EQ(state, STATE_PARTIAL_PROGRAM);
  EXPECT_EQ(countLines(traces.lines, "PROGRAM RESPONSE length : 86  State = 42"), 1);
  EXPECT_EQ(countLines(traces.lines, "Received partial MIDI message, now received 64 out of 256"), 1);
  EXPECT_TRUE(fakeUi.conversionErrors.empty());
}

TEST_F(DispatcherTest, FourResponsesMakeTheImageOfAManual) {
  const std::string image = testImage(2);
  const auto expected = readerResult(2, image);
  loadUnderWay(3, 2);
  const auto before = allManualsSnapshot();

  for (int manual : {2, 3}) {
    SCOPED_TRACE(manual);
    midiOutQueue().clear();
    traces.lines.clear();
    currentKeyboard = manual;
    state = STATE_WAIT_PROGRAM;
    ExpectedMessageSize = 256;
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(ProcessMessage(programResponse(manual, 64 * k, image.substr(64 * k, 64)), true), "MCU: PROGRAM_RESPONSE");
      if (k < 3) {
        EXPECT_EQ(state, STATE_PARTIAL_PROGRAM);
        EXPECT_EQ(countLines(traces.lines, "Received partial MIDI message, now received " + std::to_string(64 * (k + 1)) +
                                               " out of 256"),
                  1);
      }
    }
    EXPECT_EQ(partialProgramMessage, image);
    EXPECT_EQ(countLines(traces.lines, "Received full MIDI message, now handling program response message"), 1);
    EXPECT_EQ(countLines(traces.lines, "Received MCU Program message! Old state = 43"), 1);
    // The unit that was read is rebooted.
    EXPECT_EQ(queueRows(), std::vector<std::string>{"f0 00 20 1c 0" + std::to_string(manual) + " 04 01 20 f7 "});
    EXPECT_EQ(currentKeyboard, manual + 1);
  }
  // Manual 2 got the image, manual 3 too; the others kept what they held.
  EXPECT_EQ(manualSnapshot(1), expected[1]);
  EXPECT_EQ(manualSnapshot(2), expected[1]);
  EXPECT_EQ(manualSnapshot(0), before[0]);
  EXPECT_EQ(manualSnapshot(3), before[3]);
  // Manual 3 of 3 is the last one.
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(countLines(traces.lines, "We're done."), 1);
  EXPECT_EQ(fakeUi.showManualsCount, 1);

  // A fifth response after the manual is done changes nothing.
  const auto done = allManualsSnapshot();
  EXPECT_EQ(ProcessMessage(programResponse(3, 0, image.substr(0, 64)), true), "MCU: PROGRAM_RESPONSE");
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(partialProgramMessage, image);
  EXPECT_EQ(allManualsSnapshot(), done);
}

TEST_F(DispatcherTest, MiddleManualMovesOnToTheNext) {
  validSetup();
  organOperation = OP_LOAD_ORGAN;
  numKeyboards = 5;
  currentKeyboard = 4;
  state = STATE_WAIT_PROGRAM;
  ExpectedMessageSize = 256;
  // One response with the whole image completes it at once.
  ProcessMessage(programResponse(4, 0, testImage(1)), true);
  EXPECT_EQ(state, STATE_NEXT_KEYBOARD);
  EXPECT_EQ(currentKeyboard, 5);
  EXPECT_EQ(countLines(traces.lines, "Next keyboard"), 1);
  EXPECT_EQ(fakeUi.showManualsCount, 0);
}

TEST_F(DispatcherTest, CompleteImageOutsideALoadIsOnlyTraced) {
  organOperation = OP_WRITE_CHANGES;
  currentKeyboard = 1;
  state = STATE_WAIT_PROGRAM;
  ExpectedMessageSize = 256;
  const auto before = allManualsSnapshot();
  ProcessMessage(programResponse(1, 0, testImage(1)), true);
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
  EXPECT_EQ(allManualsSnapshot(), before);
  EXPECT_EQ(midiOutQueue().count(), 0);
}

// A response that cannot be used counts as not received: the image, the
// state and the records stay as they were (the sequencer asks again).
TEST_F(DispatcherTest, UnusableResponsesCountAsNotReceived) {
  const std::string image = testImage(4);
  // From a unit that names the request's address, so joined in arrival order.
  std::string highByte = programResponse(1, 0, image.substr(64, 64));
  highByte[20] = static_cast<char>(0x85);
  const std::string whole = programResponse(1, 0, image.substr(64, 64));
  struct Case {
    std::string name;
    std::string message;
    std::size_t boxes;
  };
  const std::vector<Case> cases = {
      {"the frame alone (12 bytes)", bytes({0xF0, 0x00, 0x20, 0x1C, 0x01, 0x04, 0x01, 0x04, 0, 0, 0, 0xF7}), 0},
      {"cut to 10 bytes", bytes({0xF0, 0x00, 0x20, 0x1C, 0x01, 0x04, 0x01, 0x04, 0, 0xF7}), 0},
      {"one image byte short", whole.substr(0, whole.size() - 2) + bytes({0xF7}), 0},
      {"a packed byte with bit 7 set", highByte, 1},
  };
  organOperation = OP_LOAD_ORGAN;
  numKeyboards = 2;
  currentKeyboard = 1;
  ExpectedMessageSize = 256;
  for (const Case& c : cases) {
    for (int s : {STATE_WAIT_PROGRAM, STATE_PARTIAL_PROGRAM}) {
      SCOPED_TRACE(c.name + ", state " + std::to_string(s));
      fakeUi.conversionErrors.clear();
      allowConversionBox();
      state = s;
      partialProgramMessage = image.substr(0, 64);
      ProgramMessageSize = 64;
      EXPECT_EQ(ProcessMessage(c.message, true).substr(0, 21), "MCU: PROGRAM_RESPONSE");
      EXPECT_EQ(state, s);
      EXPECT_EQ(partialProgramMessage, image.substr(0, 64));
      EXPECT_EQ(ProgramMessageSize, 64);
      EXPECT_EQ(fakeUi.conversionErrors.size(), c.boxes);
    }
  }
  // The whole response after them is used as usual.
  ProcessMessage(whole, true);
  EXPECT_EQ(partialProgramMessage, image.substr(0, 128));
  EXPECT_EQ(state, STATE_PARTIAL_PROGRAM);
}

// Responses are joined in arrival order until two of one answer name their
// unit and adjoining slices; from then on each goes to the place it names.
TEST_F(DispatcherTest, ResponsesGoToThePlaceTheirUnitNames) {
  const std::string image = testImage(5);
  const auto slice = [&](int k) { return image.substr(64 * k, 64); };
  const auto expected = readerResult(2, image);
  loadUnderWay(3, 2);

  // First answer: slices 1 and 2 only (0 and 3 lost).
  startProgramImage();
  state = STATE_WAIT_PROGRAM;
  ProcessMessage(programResponse(2, 64, slice(1)), true);
  EXPECT_EQ(partialProgramMessage, slice(1));  // joined: nothing named yet
  ProcessMessage(programResponse(2, 128, slice(2)), true);
  EXPECT_EQ(partialProgramMessage, slice(1) + slice(2));
  EXPECT_EQ(state, STATE_PARTIAL_PROGRAM);

  // Asked again: a late slice 2 of the first answer, a response of another
  // unit and one that names no place in the block are not used; slices 0 and
  // 3 of the new answer complete the image.
  programRequestRepeated();
  state = STATE_WAIT_PROGRAM;
  ProcessMessage(programResponse(2, 128, slice(2)), true);
  ProcessMessage(programResponse(1, 0, slice(0)), true);
  ProcessMessage(programResponse(2, 224, slice(3)), true);
  EXPECT_EQ(partialProgramMessage, slice(1) + slice(2));
  EXPECT_EQ(countLines(traces.lines, "Program response not used"), 2);
  ProcessMessage(programResponse(2, 0, slice(0)), true);
  EXPECT_EQ(state, STATE_PARTIAL_PROGRAM);
  ProcessMessage(programResponse(2, 192, slice(3)), true);
  EXPECT_EQ(partialProgramMessage, image);
  EXPECT_EQ(state, STATE_NEXT_KEYBOARD);
  EXPECT_EQ(currentKeyboard, 3);
  EXPECT_EQ(manualSnapshot(1), expected[1]);

  // A unit that repeats the request's address in every response: joined in
  // arrival order, and a request sent again starts the image over.
  startProgramImage();
  state = STATE_WAIT_PROGRAM;
  ProcessMessage(programResponse(3, 0, slice(0)), true);
  ProcessMessage(programResponse(3, 0, slice(1)), true);
  EXPECT_EQ(partialProgramMessage, slice(0) + slice(1));
  programRequestRepeated();
  EXPECT_EQ(partialProgramMessage, "");
  EXPECT_EQ(ProgramMessageSize, 0);
  state = STATE_WAIT_PROGRAM;
  for (int k = 0; k < 4; ++k) ProcessMessage(programResponse(3, 0, slice(k)), true);
  EXPECT_EQ(partialProgramMessage, image);
  EXPECT_EQ(state, STATE_FINISHED);
}

// A unit that names its slices gets every response put at the place it
// names from the first one on, whatever order they come in; a response that
// names a slice already holding other bytes, or a place outside the block,
// is not used.
TEST_F(DispatcherTest, SlicesInAnyOrderGoToThePlacesTheyName) {
  const std::string image = testImage(6);
  const auto slice = [&](int k) { return image.substr(64 * k, 64); };
  const auto expected = readerResult(2, image);
  std::string other = slice(1);
  other[5] = static_cast<char>(other[5] ^ 0x10);
  struct Case {
    std::string name;
    std::vector<std::string> responses;
    int unused;
  };
  const auto inOrder = [&](std::vector<int> order) {
    std::vector<std::string> r;
    for (int k : order) r.push_back(programResponse(2, 64 * k, slice(k)));
    return r;
  };
  std::vector<Case> cases = {
      {"reversed", inOrder({3, 2, 1, 0}), 0},
      {"shuffled 2 0 3 1", inOrder({2, 0, 3, 1}), 0},
      {"shuffled 1 3 0 2", inOrder({1, 3, 0, 2}), 0},
      {"shuffled 0 2 3 1", inOrder({0, 2, 3, 1}), 0},
      {"shuffled 3 0 2 1", inOrder({3, 0, 2, 1}), 0},
      {"in order, slice 2 twice", inOrder({0, 1, 2, 2, 3}), 0},
  };
  Case clash{"reversed, slice 1 again with other bytes", inOrder({3, 2, 1}), 1};
  clash.responses.push_back(programResponse(2, 64, other));
  for (const std::string& r : inOrder({0})) clash.responses.push_back(r);
  cases.push_back(clash);
  Case outside{"a place past the block, then reversed", {programResponse(2, 224, slice(3))}, 1};
  for (const std::string& r : inOrder({3, 2, 1, 0})) outside.responses.push_back(r);
  cases.push_back(outside);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    awaitManual2Of3();
    for (const std::string& r : c.responses) ProcessMessage(r, true);
    EXPECT_EQ(partialProgramMessage, image);
    EXPECT_EQ(state, STATE_NEXT_KEYBOARD);
    EXPECT_EQ(currentKeyboard, 3);
    EXPECT_EQ(manualSnapshot(1), expected[1]);
    EXPECT_EQ(countLines(traces.lines, "Program response not used"), c.unused);
  }
}

// A slice that has arrived once adds nothing when it comes again, before or
// after the unit is known to name its slices: the image is complete only
// when every slice has arrived. A repeat with other bytes is not used.
TEST_F(DispatcherTest, ImageCompleteOnlyWhenEverySliceHasArrived) {
  const std::string image = testImage(7);
  const auto slice = [&](int k) { return image.substr(64 * k, 64); };
  std::string other0 = slice(0);
  other0[9] = static_cast<char>(other0[9] ^ 0x01);
  const auto expected = readerResult(2, image);
  struct Case {
    std::vector<int> order;  // slice numbers; 10 is slice 0 with other bytes
    std::string gathered;    // the image so far when not complete
    int unused;
  };
  const std::vector<Case> cases = {
      {{0, 2, 0, 2}, slice(0) + slice(2), 0},
      {{0, 0, 1, 1}, slice(0) + slice(1), 0},
      {{3, 3, 3, 3}, slice(3), 0},
      {{0, 2, 1, 3}, image, 0},
      {{2, 0, 3, 1}, image, 0},
      {{0, 10, 1, 2, 3}, image, 1},
      {{3, 0, 10, 1, 2}, image, 1},
  };
  for (const Case& c : cases) {
    std::string name;
    for (int k : c.order) name += std::to_string(k) + " ";
    SCOPED_TRACE(name);
    awaitManual2Of3();
    const auto before = allManualsSnapshot();
    for (int k : c.order) ProcessMessage(programResponse(2, 64 * (k % 10), k == 10 ? other0 : slice(k)), true);
    EXPECT_EQ(partialProgramMessage, c.gathered);
    EXPECT_EQ(ProgramMessageSize, static_cast<double>(c.gathered.size()));
    EXPECT_EQ(countLines(traces.lines, "Program response not used"), c.unused);
    if (c.gathered == image) {
      EXPECT_EQ(state, STATE_NEXT_KEYBOARD);
      EXPECT_EQ(manualSnapshot(1), expected[1]);
    } else {
      EXPECT_EQ(state, STATE_PARTIAL_PROGRAM);
      EXPECT_EQ(countLines(traces.lines, "Received full MIDI message, now handling program response message"), 0);
      EXPECT_EQ(allManualsSnapshot(), before);
      EXPECT_EQ(midiOutQueue().count(), 0);
    }
  }
}

// Late responses of unit 1 while manual 2 is read are never joined into its
// image, whether the units name their slices or only the request's address.
TEST_F(DispatcherTest, AnotherUnitsResponsesAreNotJoined) {
  const std::string mine = testImage(8);
  const std::string late = testImage(9);
  const auto expected = readerResult(2, mine);
  for (bool namesSlices : {true, false}) {
    SCOPED_TRACE(namesSlices ? "naming slices" : "naming the request");
    awaitManual2Of3();
    const auto at = [&](int k) { return namesSlices ? 64 * k : 0; };
    for (int k = 1; k < 4; ++k) ProcessMessage(programResponse(1, at(k), late.substr(64 * k, 64)), true);
    ProcessMessage(programResponse(2, at(0), mine.substr(0, 64)), true);
    EXPECT_EQ(partialProgramMessage, mine.substr(0, 64));
    EXPECT_EQ(state, STATE_PARTIAL_PROGRAM);
    EXPECT_EQ(countLines(traces.lines, "Program response not used"), 3);
    for (int k = 1; k < 4; ++k) ProcessMessage(programResponse(2, at(k), mine.substr(64 * k, 64)), true);
    EXPECT_EQ(partialProgramMessage, mine);
    EXPECT_EQ(state, STATE_NEXT_KEYBOARD);
    EXPECT_EQ(manualSnapshot(1), expected[1]);
  }
}

// A response full of bytes with bit 7 set costs one pass and one trace line,
// not a line (and a new hex text of the message) per bad byte.
TEST_F(DispatcherTest, BadBytesLeaveOneTraceLine) {
  std::string packed;
  for (int i = 0; i < 1024; ++i) packed += static_cast<char>(0x80 | (i & 0x7F));
  const std::string response =
      bytes({0xF0, 0x00, 0x20, 0x1C, 0x01, 0x04, 0x01, 0x04, 0x00, 0x00, 0x00}) + packed + bytes({0xF7});
  loadUnderWay(1, 1);
  state = STATE_WAIT_PROGRAM;
  traces.lines.clear();
  EXPECT_EQ(ProcessMessage(response, true), "MCU: PROGRAM_RESPONSE");
  const auto conversion = std::count_if(traces.lines.begin(), traces.lines.end(),
                                        [](const std::string& l) { return l.starts_with("Error in conversion"); });
  EXPECT_EQ(conversion, 1);
  EXPECT_EQ(countLines(traces.lines, "Error in conversion at pos1 (bad bytes: 1024): " +
                                         emu::toHex({packed.begin(), packed.end()})),
            1);
  EXPECT_EQ(fakeUi.conversionErrors,
            std::vector<std::string>{"Error in conversion at pos1: " + emu::toHex({packed.begin(), packed.end()})});
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
  EXPECT_EQ(partialProgramMessage, "");
}

TEST_F(DispatcherTest, IdentityReplyDuringALoad) {
  struct Case {
    int year;
    std::string version;
  };
  for (const Case& c : std::vector<Case>{{11, "2.1, 3/15/2011"}, {7, "2.1, 3/15/2007"}, {9, "2.1, 3/15/2009"}, {10, "2.1, 3/15/2010"}}) {
    organOperation = OP_LOAD_ORGAN;
    currentKeyboard = 2;
    state = STATE_WAIT_GLOBAL_ID;
    // Any device byte counts as the reply of the current manual.
    EXPECT_EQ(ProcessMessage(identityReply(5, 2, 1, c.year, 3, 15, 0x2A), true), "MCU: Global ID response, device=5");
    EXPECT_EQ(version, c.version);
    EXPECT_EQ(mcuGuardWord, 0x2A);
    EXPECT_EQ(state, STATE_GLOBAL_ID_RECEIVED);
    EXPECT_EQ(midiOutQueue().count(), 0);
  }
  // Outside its wait it is only described.
  state = STATE_WAIT_PROGRAM;
  ProcessMessage(identityReply(1, 3, 0, 12, 1, 1, 0x55), true);
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
  EXPECT_EQ(version, "2.1, 3/15/2010");
  EXPECT_EQ(mcuGuardWord, 0x2A);
}

// A reply that ends before the guard word is still the manual's answer; the
// version and the guard word keep the values of the last whole reply.
TEST_F(DispatcherTest, ShortIdentityReplyStillAnswers) {
  validSetup();
  midiSetupParent = "frmMain";
  const std::string whole = identityReply(1, 3, 2, 12, 4, 16, 0x2A);
  for (std::size_t length : {6u, 16u, 21u}) {
    const std::string reply = whole.substr(0, length - 1) + bytes({0xF7});
    for (int op : {OP_LOAD_ORGAN, OP_WRITE_CHANGES}) {
      SCOPED_TRACE(std::to_string(length) + " bytes, operation " + std::to_string(op));
      midiOutQueue().clear();
      organOperation = op;
      numKeyboards = 2;
      currentKeyboard = 1;
      state = STATE_WAIT_GLOBAL_ID;
      version = "1.0, 1/1/2001";
      mcuGuardWord = 0x33;
      EXPECT_EQ(ProcessMessage(reply, true), "MCU: Global ID response, device=1, too short");
      EXPECT_EQ(state, op == OP_LOAD_ORGAN ? STATE_GLOBAL_ID_RECEIVED : STATE_START_SAVE_SEQUENCE);
      EXPECT_EQ(midiOutQueue().count(), op == OP_LOAD_ORGAN ? 0 : 5);  // four updates and a reboot
      EXPECT_EQ(version, "1.0, 1/1/2001");
      EXPECT_EQ(mcuGuardWord, 0x33);
    }
  }
}

TEST_F(DispatcherTest, IdentityReplyDuringAWriteWritesThatManual) {
  validSetup();
  organOperation = OP_WRITE_CHANGES;
  numKeyboards = 3;
  midiSetupParent = "frmMain";
  fakeUi.text = "Requesting Configuration..";

  currentKeyboard = 1;
  state = STATE_WAIT_GLOBAL_ID;
  ProcessMessage(identityReply(1, 2, 1, 11, 3, 15, 0x55), true);
  EXPECT_EQ(fakeUi.text, "Requesting Configuration..\nWriting RVQ Program Data to Manual #1... ok");
  EXPECT_EQ(state, STATE_START_SAVE_SEQUENCE);
  EXPECT_EQ(currentKeyboard, 2);
  auto rows = queueRows();
  ASSERT_EQ(rows.size(), 5u);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(rows[k].substr(0, 27), "f0 00 20 1c 01 04 01 08 00 ");
  EXPECT_EQ(rows[4], "f0 00 20 1c 01 04 01 20 f7 ");
  // The guard byte answers the guard word this unit reported.
  // (image byte 0 follows the first group's top-bit byte at message byte 14)
  EXPECT_EQ(rows[0].substr(45, 3), hexStr(kSecondGuardValue) + " ");

  // Manual 3 of 3: the sequencer's line for it gets " ok", and the write ends.
  midiOutQueue().clear();
  fakeUi.text += "\nWriting RVQ Program Data to Manual #3...";
  currentKeyboard = 3;
  state = STATE_WAIT_GLOBAL_ID;
  ProcessMessage(identityReply(3, 2, 1, 11, 3, 15, 0x10), true);
  EXPECT_TRUE(fakeUi.text.ends_with("\nWriting RVQ Program Data to Manual #3... ok"));
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(currentKeyboard, 4);
  EXPECT_EQ(midiOutQueue().count(), 5);
}

// Everything the tool can meet on its input that is not a well-formed reply:
// nothing crashes (the test runs under the sanitizers), no record changes, and
// a message shorter than its layout changes no state.
TEST_F(DispatcherTest, MalformedMessagesAreDescribedAndIgnored) {
  const std::string image = testImage(3);
  const std::vector<std::string> wellFormed = {
      tagReply(3),
      identityReply(1, 2, 1, 11, 3, 15, 0x55),
      programResponse(1, 0, image.substr(0, 64)),
      bytes({0xF0, 0x00, 0x20, 0x1C, 0x01, 0x04, 0x01, 0x03, 0, 0, 0, 0, 2, 0xF7}),
      bytes({0xF0, 0x00, 0x20, 0x1C, 0x01, 0x04, 0x01, 0x20, 0xF7}),
      bytes({0xF0, 0x7E, 0x01, 0x06, 0x01, 0xF7}),
      bytes({0xF0, 0x00, 0x20, 0x1C, 0x7F, 0x04, 0x03, 0xF7}),
  };
  struct Sample {
    std::string message;
    bool shortOfLayout;  // shorter than the layout of a reply the dispatcher acts on
  };
  // The shortest frame of each acting reply; the other kinds never act.
  // An identity reply acts on its header alone.
  const std::vector<std::size_t> layout = {9, 5, 12, 1000, 1000, 1000, 1000};
  std::vector<Sample> samples = {{"", true}, {bytes({0xF0, 0xF7}), true}, {bytes({0xF0}), true}, {bytes({0xF7}), true}};
  for (std::size_t k = 0; k < wellFormed.size(); ++k) {
    const std::string& m = wellFormed[k];
    for (std::size_t len = 1; len < m.size(); ++len) {
      for (std::string cut : {m.substr(0, len), m.substr(0, len) + bytes({0xF7})})  // cut off; cut off and closed
        if (cut != m) samples.push_back({cut, cut.size() < layout[k]});
    }
  }
  // Wrong manufacturer, and data bytes of 0x80 or more.
  for (const std::string& m : wellFormed) {
    std::string other = m;
    if (other[1] == 0) {
      other[3] = 0x1D;
      samples.push_back({other, true});
    }
    for (std::size_t i = 1; i + 1 < m.size(); ++i) {
      std::string high = m;
      high[i] = static_cast<char>(0x80 | (static_cast<unsigned char>(m[i]) & 0x7F));
      samples.push_back({high, false});
    }
  }

  validSetup();
  for (int op : {OP_LOAD_ORGAN, OP_WRITE_CHANGES}) {
    for (int s : {STATE_WAIT_TAG, STATE_WAIT_GLOBAL_ID, STATE_WAIT_PROGRAM, STATE_PARTIAL_PROGRAM}) {
      for (const Sample& sample : samples) {
        SCOPED_TRACE(emu::toHex({sample.message.begin(), sample.message.end()}));
        organOperation = op;
        state = s;
        numKeyboards = 2;
        currentKeyboard = 1;
        ExpectedMessageSize = 256;
        partialProgramMessage = image.substr(0, 64);  // a partial image from earlier responses
        version = "1.0, 1/1/2001";
        mcuGuardWord = 0x33;
        midiSetupParent = "frmMain";
        midiOutQueue().clear();
        const auto records = allManualsSnapshot();

        const std::string description = ProcessMessage(sample.message, true);
        EXPECT_FALSE(description.empty());
        EXPECT_EQ(allManualsSnapshot(), records);
        if (s == STATE_WAIT_TAG) {
          EXPECT_EQ(state, s);  // no malformed tag gives a valid count here
        }
        if (sample.message.size() < 22) {  // nothing reads past the end of a short reply
          EXPECT_EQ(version, "1.0, 1/1/2001");
          EXPECT_EQ(mcuGuardWord, 0x33);
        }
        if (sample.shortOfLayout) {
          EXPECT_EQ(state, s);
          EXPECT_EQ(currentKeyboard, 1);
          EXPECT_EQ(numKeyboards, 2);
          EXPECT_EQ(version, "1.0, 1/1/2001");
          EXPECT_EQ(mcuGuardWord, 0x33);
          EXPECT_EQ(midiOutQueue().count(), 0);
        }
        // Never a manual count a ring cannot have.
        EXPECT_GE(numKeyboards, 1);
        EXPECT_LE(numKeyboards, 5);
      }
    }
  }
}

}  // namespace
}  // namespace rvq::test
