// Loads from and writes to a ring of emulated units, tick by tick, through the
// transmit queue, the sequencer and the dispatcher; and the unit operations'
// own steps (device dialog, first messages, status window).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "emulator/unit_ring.h"
#include "operations_fixture.h"
#include "protocol/modSysex.h"
#include "protocol/operations.h"
#include "protocol/programImage.h"
#include "protocol/stateValues.h"
#include "standin_transport.h"

namespace rvq::test {
namespace {

const std::string kTagWarning =
    "Check your MIDI connections, make sure your RVQ is on and the output of your MIDI device chain is connected to "
    "the MIDI-IN of your PC.\nRetrying...";
const std::string kIdentityWarning = "Check your MIDI connections and make sure that your RVQ is turned on!\nRetrying...";

class RingTest : public OperationsFixture {
 protected:
  void makeRing(int units) {
    standin.reset();
    ring = std::make_unique<emu::UnitRing>(units);
    standin = std::make_unique<StandinTransport>(*ring);
  }
  void TearDown() override {
    standin.reset();
    OperationsFixture::TearDown();
  }

  // What the records of each manual must hold after reading the ring's
  // blocks: the image reader's result for that block, on a fresh model.
  std::vector<ManualSnapshot> expectedAfterLoad() {
    for (int k = 1; k <= ring->size(); ++k) {
      currentKeyboard = k;
      handleMcuProgram(bytes(ring->block(k)));
    }
    auto expected = allManualsSnapshot();
    resetModelForTests();
    initApp();
    return expected;
  }

  int programResends() const {
    return static_cast<int>(std::count_if(traces.lines.begin(), traces.lines.end(), [](const std::string& l) {
      return l.starts_with("PC: sendMcuProgramRequest for keyboard #");
    }));
  }
  bool closed() const { return state == STATE_SHOW_RESULT && sequencerCounters().lastState == STATE_SHOW_RESULT; }
  long runToEnd(long limit = 5000) {
    return standin->runUntil([this] { return closed(); }, limit);
  }
  long runUntilState(int s, long limit = 5000) {
    return standin->runUntil([s] { return state == s; }, limit);
  }

  std::unique_ptr<emu::UnitRing> ring;
  std::unique_ptr<StandinTransport> standin;
};

std::string loadText(int manuals) {
  std::string text = "Testing cabling set-up...\nNumber of manuals detected = " + std::to_string(manuals);
  for (int k = 1; k <= manuals; ++k) text += "\nRequesting RVQ Program Data from Manual #" + std::to_string(k) + "... ok";
  return text + "\nConfiguration data successfully loaded from RVQ!";
}

TEST_F(RingTest, LoadsRingsOfOneTwoAndFiveUnits) {
  for (int units : {1, 2, 5}) {
    SCOPED_TRACE(units);
    static_cast<FakeUi&>(fakeUi) = FakeUi{};
    traces.lines.clear();
    SetUp();
    makeRing(units);
    ring->unit(1).guardWord = kFirstGuardValue;
    const auto expected = expectedAfterLoad();
    const auto before = allManualsSnapshot();
    for (int m = 0; m < units; ++m) ASSERT_NE(expected[m], before[m]);  // the blocks do say something
    if (units > 1) {
      ASSERT_NE(expected[0], expected[1]);
    }

    loadOrgan();
    EXPECT_EQ(fakeUi.midiDialogCount, 1);  // first unit operation of the run
    EXPECT_EQ(queueRows(), (std::vector<std::string>{"r", "f0 00 20 1c 7f 04 01 20 f7 ", "f0 00 20 1c 7f 04 02 01 f7 "}));
    EXPECT_EQ(fakeUi.title, "Loading Program Data from RVQ");
    EXPECT_EQ(fakeUi.text, "Testing cabling set-up...");
    EXPECT_TRUE(fakeUi.visible);
    EXPECT_TRUE(fakeUi.instructionsHidden);
    EXPECT_EQ(state, STATE_WAIT_TAG);
    EXPECT_EQ(organOperation, OP_LOAD_ORGAN);

    // The result appears as early as the pacing allows (see tickbench).
    EXPECT_EQ(standin->runUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 35 + 8 * (units - 1));
    EXPECT_EQ(fakeUi.text, loadText(units));
    EXPECT_TRUE(fakeUi.visible);
    EXPECT_EQ(runToEnd(), 21);
    EXPECT_FALSE(fakeUi.visible);
    EXPECT_EQ(fakeUi.activateCount, 1);
    EXPECT_EQ(fakeUi.showManualsCount, 1);
    EXPECT_EQ(numKeyboards, units);
    EXPECT_EQ(currentKeyboard, units + 1);

    for (int m = 0; m < kManuals; ++m) EXPECT_EQ(manualSnapshot(m), m < units ? expected[m] : before[m]) << m;
    EXPECT_EQ(partialProgramMessage, bytes(ring->block(units)));
    for (int k = 1; k <= units; ++k) {
      EXPECT_EQ(ring->unit(k).reboots, 2);  // all units, then its own after the read
      EXPECT_EQ(ring->unit(k).identityRequests, 1);
      EXPECT_EQ(ring->unit(k).programRequests, 1);
    }
    EXPECT_EQ(version, "2.1, 3/15/2011");
    EXPECT_EQ(mcuGuardWord, ring->unit(units).guardWord);
    EXPECT_EQ(midiOutQueue().count(), 0);
    EXPECT_EQ(countLines(traces.lines, "sendStartTagging(True)"), 0);
  }
}

TEST_F(RingTest, WritesEditedRecordsToThreeUnitsAtOneMessagePerSecond) {
  makeRing(3);
  ring->unit(2).guardWord = kFirstGuardValue;  // this unit gets the second guard value
  // Edits in each of the three divisions.
  for (int m = 0; m < 3; ++m) {
    keyboardArray[m].setChannels(static_cast<std::uint16_t>(0x8001 << m));
    keyboardArray[m].setPistonsChannel(static_cast<std::uint8_t>(m + 4));
    transposeArray[channelSlot(m, 2)] = static_cast<std::uint8_t>(36 + m + 1);
    velocityArray[channelSlot(m, 0)] = static_cast<std::uint8_t>(0x80 | (100 + m));
    pistonInfo& p = pistonArray[pistonSlot(m, 3)];
    p.setFunctionGroup(7);
    p.setFunctionType(m + 10);
    p.setMidiChannel(m + 2);
    p.setProgramNumber(m + 10);
  }
  const auto records = allManualsSnapshot();

  writeChanges();
  EXPECT_EQ(fakeUi.midiDialogCount, 1);
  EXPECT_EQ(fakeUi.title, "Writing Program Data to MCU");
  EXPECT_EQ(fakeUi.text, "Requesting Configuration..");
  EXPECT_EQ(currentKeyboard, 1);
  EXPECT_EQ(standin->runUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 221);
  EXPECT_EQ(fakeUi.text,
            "Requesting Configuration..\nNumber of manuals detected = 3"
            "\nWriting RVQ Program Data to Manual #1... ok"
            "\nWriting RVQ Program Data to Manual #2... ok"
            "\nWriting RVQ Program Data to Manual #3... ok"
            "\nConfiguration data successfully written to the RVQ!");
  EXPECT_EQ(runToEnd(), 21);
  EXPECT_EQ(allManualsSnapshot(), records);  // a write changes no record

  for (int k = 1; k <= 3; ++k) {
    SCOPED_TRACE(k);
    currentKeyboard = k;
    mcuGuardWord = ring->unit(k).guardWord;
    std::string image(256, '\xFF');
    composeVqConfig(image, currentKeyboard, mcuGuardWord);
    EXPECT_EQ(bytes(ring->block(k)), image);
    EXPECT_EQ(ring->unit(k).updatesStored, 4);
    EXPECT_EQ(ring->unit(k).updatesRefused, 0);
    EXPECT_EQ(ring->unit(k).reboots, 2);
    EXPECT_EQ(ring->unit(k).programRequests, 0);  // nothing is read back
  }
  EXPECT_EQ(ring->block(2)[0], kSecondGuardValue);
  EXPECT_EQ(ring->block(1)[0], kFirstGuardValue);

  // One message per second: never two sends within 10 ticks.
  ASSERT_GE(standin->sent.size(), 2u);
  for (std::size_t i = 1; i < standin->sent.size(); ++i)
    EXPECT_GE(standin->sent[i].tick - standin->sent[i - 1].tick, 10) << standin->sent[i].row;
  // The pace lasts after the write, until another operation starts.
  const long drainsBefore = static_cast<long>(standin->sent.size() + standin->dropped.size());
  for (int i = 0; i < 3; ++i) sendMcuReboot(1);
  standin->runUntil([] { return false; }, 20);
  EXPECT_EQ(static_cast<long>(standin->sent.size() + standin->dropped.size()) - drainsBefore, 2);
}

// A ring that answers every request at once never brings a warning, however
// many operations the run has; a load after the first one does not pause.
TEST_F(RingTest, LoadWriteAndLoadAgainInOneRun) {
  makeRing(5);
  loadOrgan();
  EXPECT_EQ(runToEnd(), 88);
  EXPECT_EQ(fakeUi.text, loadText(5));

  writeChanges();
  runToEnd();
  EXPECT_TRUE(fakeUi.text.starts_with("Requesting Configuration..\nNumber of manuals detected = 5"));
  EXPECT_TRUE(fakeUi.text.ends_with("\nWriting RVQ Program Data to Manual #5... ok\nConfiguration data successfully written to the RVQ!"));

  const auto blocks = expectedAfterLoad();  // resets the model: this load overwrites it all
  validSetup();
  loadOrgan();
  const long second = runToEnd();
  EXPECT_LT(second, 88 - 21);  // no pause before the first program request
  EXPECT_EQ(fakeUi.text, loadText(5));
  EXPECT_EQ(allManualsSnapshot(), blocks);
  EXPECT_EQ(fakeUi.midiDialogCount, 1);
  EXPECT_EQ(fakeUi.activateCount, 3);
}

TEST_F(RingTest, DroppedIdentityReplyIsAskedForAgain) {
  makeRing(2);
  ring->addFault({emu::ReplyKind::Identity, emu::Misbehaviour::Drop, 1, 2});
  const auto expected = expectedAfterLoad();
  loadOrgan();
  runToEnd();
  EXPECT_EQ(fakeUi.text, loadText(2));
  EXPECT_EQ(ring->unit(1).identityRequests, 1);
  EXPECT_EQ(ring->unit(2).identityRequests, 2);
  EXPECT_EQ(countLines(traces.lines, "PC: sendGlobalIDRequest for keyboard #2, state=40"), 1);
  EXPECT_EQ(manualSnapshot(1), expected[1]);
}

TEST_F(RingTest, SilentRingTagBringsTheWarningAndRetries) {
  makeRing(2);
  ring->addFault({emu::ReplyKind::Tag, emu::Misbehaviour::Drop, 21});
  loadOrgan();
  // The first tag and 20 re-sends go unanswered; the 21st re-send brings the
  // warning, and its answer continues the load.
  runUntilState(STATE_NEXT_KEYBOARD);
  EXPECT_EQ(countLines(traces.lines, "sendStartTagging(True)"), 21);
  EXPECT_EQ(fakeUi.text, kTagWarning + "\nNumber of manuals detected = 2");
  runToEnd();
  EXPECT_TRUE(fakeUi.text.ends_with("\nConfiguration data successfully loaded from RVQ!"));
  EXPECT_EQ(numKeyboards, 2);
}

TEST_F(RingTest, SilentUnitBringsTheIdentityWarning) {
  makeRing(2);
  ring->addFault({emu::ReplyKind::Identity, emu::Misbehaviour::Drop, 22, 2});
  loadOrgan();
  runUntilState(STATE_SHOW_RESULT, 20000);
  EXPECT_EQ(countLines(traces.lines, "PC: sendGlobalIDRequest for keyboard #2, state=40"), 22);
  // One warning after the 21st re-send; the text then goes on from it.
  EXPECT_EQ(fakeUi.text, kIdentityWarning + "\nRequesting RVQ Program Data from Manual #2... ok" +
                             "\nConfiguration data successfully loaded from RVQ!");
}

TEST_F(RingTest, RefusesRingTagsOfZeroAndSixManuals) {
  for (int returned : {1, 7}) {
    SCOPED_TRACE(returned);
    static_cast<FakeUi&>(fakeUi) = FakeUi{};
    traces.lines.clear();
    SetUp();
    makeRing(5);
    numKeyboards = 3;  // from an earlier load
    ring->setReturnedTagValue(static_cast<std::uint8_t>(returned));
    loadOrgan();
    standin->runUntil([] { return false; }, 70);  // the tag and two re-sends come back
    // Said once, not again with every returned tag.
    EXPECT_EQ(fakeUi.text, "Testing cabling set-up...\nInvalid number of manuals detected. A valid RVQ can't be found!");
    EXPECT_EQ(state, STATE_WAIT_TAG);
    EXPECT_EQ(numKeyboards, 3);
    EXPECT_EQ(ring->unit(1).identityRequests, 0);
    EXPECT_EQ(countLines(traces.lines, "Received notification that there are " + std::to_string(returned - 1) +
                                           " keyboards."),
              3);
    // The ring answers properly again: the next re-send goes on with the load.
    ring->setReturnedTagValue(std::nullopt);
    runToEnd();
    EXPECT_EQ(numKeyboards, 5);
    EXPECT_TRUE(fakeUi.text.ends_with("\nConfiguration data successfully loaded from RVQ!"));
  }
}

// Identity replies cut to 16 bytes (they end before the guard word) still
// answer the identity request: the load and the write go on, and the firmware
// version and guard word keep the values they had.
TEST_F(RingTest, ShortIdentityRepliesCountAsAnswers) {
  makeRing(3);
  ring->addFault({emu::ReplyKind::Identity, emu::Misbehaviour::Truncate, 1000, 0, 0, 15});
  const auto expected = expectedAfterLoad();
  version = "1.0, 1/1/2001";
  mcuGuardWord = kSecondGuardValue;
  loadOrgan();
  EXPECT_EQ(standin->runUntil([] { return state == STATE_SHOW_RESULT; }, 3000), 51);  // 35 + 8 x 2, as with whole replies
  runToEnd();
  EXPECT_EQ(fakeUi.text, loadText(3));
  EXPECT_EQ(allManualsSnapshot(), expected);
  EXPECT_EQ(countLines(standin->descriptions, "MCU: Global ID response, device=1, too short"), 1);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(ring->unit(k).identityRequests, 1) << k;
    EXPECT_EQ(ring->unit(k).programRequests, 1) << k;
    EXPECT_EQ(ring->unit(k).reboots, 2) << k;
  }
  EXPECT_EQ(version, "1.0, 1/1/2001");
  EXPECT_EQ(mcuGuardWord, kSecondGuardValue);

  // A write of two manuals on the same short replies.
  makeRing(2);
  ring->addFault({emu::ReplyKind::Identity, emu::Misbehaviour::Truncate, 1000, 0, 0, 15});
  validSetup();
  writeChanges();
  runToEnd();
  EXPECT_TRUE(fakeUi.text.ends_with("\nWriting RVQ Program Data to Manual #2... ok"
                                    "\nConfiguration data successfully written to the RVQ!"))
      << fakeUi.text;
  for (int k = 1; k <= 2; ++k) {
    currentKeyboard = k;
    std::string image(256, '\xFF');
    composeVqConfig(image, currentKeyboard, mcuGuardWord);  // with the guard word the tool had before
    EXPECT_EQ(bytes(ring->block(k)), image) << k;
    EXPECT_EQ(ring->unit(k).identityRequests, 1) << k;
    EXPECT_EQ(ring->unit(k).updatesStored, 4) << k;
  }
  EXPECT_EQ(mcuGuardWord, kSecondGuardValue);
}

// Program responses that are lost, cut short or garbled: the unit is asked
// again every 30 ticks, and the load ends with exactly the units' images.
struct LostResponseCase {
  std::string name;
  int units;
  std::vector<emu::Fault> faults;
  bool namesSlices;       // the units name each response's slice
  int extraRequests;      // program requests beyond one per unit
  int boxes;              // conversion boxes shown
};

TEST_F(RingTest, LostOrUnusableProgramResponsesAreAskedForAgain) {
  using emu::Fault;
  using emu::Misbehaviour;
  using emu::ReplyKind;
  Fault everyThirdResponse{ReplyKind::ProgramResponse, Misbehaviour::Drop};
  everyThirdResponse.every = 3;
  Fault everyThirdReply{ReplyKind::Any, Misbehaviour::Drop};
  everyThirdReply.every = 3;
  Fault tagFirst = everyThirdReply;  // the 1st reply is withheld, then the 4th, ...
  tagFirst.seen = 2;
  Fault identityFirst = everyThirdReply;  // the 2nd, the 5th, ...
  identityFirst.seen = 1;
  // Unit 1's first answer: two responses pass, the third comes 30 ticks late
  // (after the request was sent again), the fourth is lost.
  const std::vector<Fault> lateThenAnswer = {{ReplyKind::ProgramResponse, Misbehaviour::Garble, 2, 1, 0, 0, 1000},
                                             {ReplyKind::ProgramResponse, Misbehaviour::Late, 1, 1, 30},
                                             {ReplyKind::ProgramResponse, Misbehaviour::Drop, 1, 1}};
  const std::vector<LostResponseCase> cases = {
      {"every 3rd program response withheld", 5, {everyThirdResponse}, true, 5, 0},
      {"every 3rd reply withheld", 3, {everyThirdReply}, true, 3, 0},
      {"every 3rd reply withheld, the tag first", 3, {tagFirst}, true, 3, 0},
      {"every 3rd reply withheld, an identity reply first", 3, {identityFirst}, true, 3, 0},
      {"a response cut to 10 bytes", 2, {{ReplyKind::ProgramResponse, Misbehaviour::Truncate, 1, 2, 0, 9}}, true, 1, 0},
      {"a packed byte with bit 7 set", 2, {{ReplyKind::ProgramResponse, Misbehaviour::Garble, 1, 1, 0, 0, 30, 0x85}},
       true, 1, 1},
      {"packed bytes with bit 7 set in two whole answers: one box",
       2, {{ReplyKind::ProgramResponse, Misbehaviour::Garble, 8, 1, 0, 0, 30, 0x85}}, true, 2, 1},
      {"a late response, then the answer to the request sent again", 2, lateThenAnswer, true, 1, 0},
      {"a response lost, units not naming slices", 3, {{ReplyKind::ProgramResponse, Misbehaviour::Drop, 1, 2}}, false,
       1, 0},
  };
  for (const LostResponseCase& c : cases) {
    SCOPED_TRACE(c.name);
    static_cast<FakeUi&>(fakeUi) = FakeUi{};
    traces.lines.clear();
    SetUp();
    makeRing(c.units);
    for (int k = 1; k <= c.units; ++k) ring->unit(k).responsesNameSlice = c.namesSlices;
    for (const emu::Fault& f : c.faults) ring->addFault(f);
    const auto expected = expectedAfterLoad();
    const auto before = allManualsSnapshot();

    loadOrgan();
    ASSERT_LT(runToEnd(20000), 20000) << fakeUi.text;
    EXPECT_EQ(fakeUi.text, loadText(c.units));
    for (int m = 0; m < kManuals; ++m) EXPECT_EQ(manualSnapshot(m), m < c.units ? expected[m] : before[m]) << m;
    int requests = 0;
    for (int k = 1; k <= c.units; ++k) {
      requests += ring->unit(k).programRequests;
      EXPECT_EQ(ring->unit(k).reboots, 2) << k;  // all units, then its own after its image
    }
    EXPECT_EQ(requests, c.units + c.extraRequests);
    EXPECT_EQ(programResends(), c.extraRequests);
    EXPECT_EQ(fakeUi.conversionErrors.size(), static_cast<std::size_t>(c.boxes));
    EXPECT_EQ(midiOutQueue().count(), 0);
  }
}

// Units that stop answering once the tag is back: the program request is
// sent again every 30 ticks, the 21st time brings the warning, the tool keeps
// going, and the answer that finally comes finishes the load.
TEST_F(RingTest, SilentUnitsBringTheWarningWhileTheirProgramIsAwaited) {
  makeRing(2);
  const auto expected = expectedAfterLoad();
  ring->addFault({emu::ReplyKind::ProgramResponse, emu::Misbehaviour::Drop, 4 * 22, 1});
  loadOrgan();
  standin->runUntil([this] { return ring->unit(1).programRequests == 22; }, 20000);
  EXPECT_EQ(fakeUi.text, kIdentityWarning);
  EXPECT_EQ(programResends(), 21);
  EXPECT_TRUE(fakeUi.visible);
  runToEnd();
  EXPECT_EQ(fakeUi.text, kIdentityWarning + "\nRequesting RVQ Program Data from Manual #2... ok" +
                             "\nConfiguration data successfully loaded from RVQ!");
  EXPECT_EQ(allManualsSnapshot().at(0), expected[0]);
  EXPECT_EQ(allManualsSnapshot().at(1), expected[1]);
  EXPECT_EQ(ring->unit(1).programRequests, 23);
  EXPECT_EQ(ring->unit(2).programRequests, 1);

  // With the status window hidden nothing is sent again.
  makeRing(1);
  ring->addFault({emu::ReplyKind::ProgramResponse, emu::Misbehaviour::Drop, 4});
  validSetup();
  loadOrgan();
  standin->runUntil([] { return state == STATE_WAIT_PROGRAM; }, 1000);
  fakeUi.visible = false;
  standin->runUntil([] { return false; }, 300);
  EXPECT_EQ(ring->unit(1).programRequests, 1);
  EXPECT_EQ(fakeUi.text,
            "Testing cabling set-up...\nNumber of manuals detected = 1\nRequesting RVQ Program Data from Manual #1... ok");
  fakeUi.visible = true;
  runToEnd();
  EXPECT_EQ(ring->unit(1).programRequests, 2);
  EXPECT_EQ(fakeUi.text, loadText(1));
}

// A unit that answers every program request, but never with responses that
// make its image: the warning after the re-sends names its manual and why,
// not the cables; the image is never taken, and the other manuals are read.
TEST_F(RingTest, UnitWithUnusableResponsesIsNamedInTheWarning) {
  using emu::Fault;
  using emu::Misbehaviour;
  using emu::ReplyKind;
  Fault cutShort{ReplyKind::ProgramResponse, Misbehaviour::Truncate, 0, 2, 0, 40};
  cutShort.every = 1;
  Fault badByte{ReplyKind::ProgramResponse, Misbehaviour::Garble, 0, 2, 0, 0, 30, 0x85};
  badByte.every = 1;
  struct Case {
    std::string why;
    std::vector<Fault> faults;
    std::vector<int> slices;
    std::optional<std::uint8_t> device;
  };
  const std::vector<Case> cases = {
      {"responses cut short", {cutShort}, {}, {}},
      {"bytes with bit 7 set", {badByte}, {}, {}},
      {"slices that never complete the image", {}, {0, 2, 0, 2}, {}},
      {"slices that never complete the image", {}, {3, 3, 3, 3}, {}},
      {"responses that name another unit", {}, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    static_cast<FakeUi&>(fakeUi) = FakeUi{};
    traces.lines.clear();
    SetUp();
    makeRing(3);
    for (const Fault& f : c.faults) ring->addFault(f);
    ring->unit(2).sliceOrder = c.slices;
    ring->unit(2).responseDevice = c.device;
    const auto expected = expectedAfterLoad();
    const auto before = allManualsSnapshot();
    loadOrgan();
    standin->runUntil([this] { return ring->unit(2).programRequests == 22; }, 20000);
    EXPECT_EQ(fakeUi.text, "The RVQ unit of manual #2 answers, but its program data cannot be used: " + c.why +
                               ".\nRetrying...");
    EXPECT_EQ(state == STATE_WAIT_PROGRAM || state == STATE_PARTIAL_PROGRAM, true) << state;
    EXPECT_EQ(manualSnapshot(0), expected[0]);
    EXPECT_EQ(manualSnapshot(1), before[1]);
    // The unit's answers never count: the wait goes on and warns again.
    standin->runUntil([this] { return ring->unit(2).programRequests == 43; }, 20000);
    EXPECT_EQ(fakeUi.text.ends_with(c.why + ".\nRetrying..."), true) << fakeUi.text;
    EXPECT_EQ(currentKeyboard, 2);
  }
}

// A ring that reports a manual count no ring can have: the line says so once
// per load, although the tag is sent again and comes back every 3 s.
TEST_F(RingTest, InvalidManualCountIsShownOncePerLoad) {
  const std::string invalid = "Invalid number of manuals detected. A valid RVQ can't be found!";
  const auto occurrences = [&] {
    int n = 0;
    for (std::size_t at = fakeUi.text.find(invalid); at != std::string::npos; at = fakeUi.text.find(invalid, at + 1)) ++n;
    return n;
  };
  makeRing(2);
  ring->setReturnedTagValue(1);  // 0 manuals
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    traces.lines.clear();
    loadOrgan();
    // 30 s: the tag leaves in tick 4 or 6 and is sent again 30 ticks after
    // each departure.
    standin->runUntil([] { return false; }, 300);
    EXPECT_EQ(countLines(traces.lines, "sendStartTagging(True)"), 9);
    EXPECT_EQ(countLines(traces.lines, "Received notification that there are 0 keyboards."), 10);
    EXPECT_EQ(fakeUi.text, "Testing cabling set-up...\n" + invalid);
    EXPECT_EQ(occurrences(), 1);
    EXPECT_EQ(state, STATE_WAIT_TAG);
  }
}

TEST_F(RingTest, CancelledDeviceDialogStartsNothing) {
  fakeUi.onMidiDialog = [] { MidiSetupCancelled = true; };
  state = STATE_SHOW_RESULT;
  organOperation = OP_SAVE_FILE;
  fakeUi.visible = true;
  loadOrgan();
  EXPECT_EQ(midiOutQueue().count(), 0);
  EXPECT_EQ(state, STATE_SHOW_RESULT);
  EXPECT_EQ(organOperation, OP_SAVE_FILE);
  EXPECT_FALSE(fakeUi.visible);
  writeChanges();
  EXPECT_EQ(fakeUi.midiDialogCount, 2);
  EXPECT_EQ(midiOutQueue().count(), 0);
  EXPECT_EQ(organOperation, OP_SAVE_FILE);
  EXPECT_EQ(midiSetupParent, "frmMain");
}

TEST_F(RingTest, ValidSetupOpensNoDialog) {
  validSetup();
  loadOrgan();
  writeChanges();
  EXPECT_EQ(fakeUi.midiDialogCount, 0);
  EXPECT_EQ(queueRows(), (std::vector<std::string>{"f0 00 20 1c 7f 04 01 20 f7 ", "f0 00 20 1c 7f 04 02 01 f7 ",
                                                   "f0 00 20 1c 7f 04 01 20 f7 ", "f0 00 20 1c 7f 04 02 01 f7 "}));
}

TEST_F(RingTest, PerManualStepOfALoadAndOfAWrite) {
  validSetup();
  numKeyboards = 3;
  organOperation = OP_LOAD_ORGAN;
  currentKeyboard = 2;
  fakeUi.text = "x";
  raiseQuestionBox();
  EXPECT_EQ(fakeUi.text, "x\nRequesting RVQ Program Data from Manual #2... ok");
  EXPECT_EQ(queueRows(), std::vector<std::string>{"f0 00 20 1c 02 04 01 03 00 00 00 00 02 f7 "});
  EXPECT_EQ(state, STATE_WAIT_PROGRAM);
  EXPECT_EQ(currentKeyboard, 2);

  midiOutQueue().clear();
  organOperation = OP_WRITE_CHANGES;
  raiseQuestionBox();
  EXPECT_EQ(state, STATE_START_SAVE_SEQUENCE);
  EXPECT_EQ(fakeUi.title, "Write Program Data to MCU");
  EXPECT_EQ(currentKeyboard, 3);
  raiseQuestionBox();
  EXPECT_EQ(state, STATE_FINISHED);
  EXPECT_EQ(currentKeyboard, 4);
  EXPECT_EQ(fakeUi.title, "Writing Program Data to RVQ");
  EXPECT_EQ(midiOutQueue().count(), 10);
  EXPECT_EQ(midiOutQueue().rows()[9], "f0 00 20 1c 03 04 01 20 f7 ");

  // A file command started in between: the step sends nothing.
  midiOutQueue().clear();
  organOperation = OP_LOAD_FILE;
  state = STATE_RAISE_QUESTION;
  raiseQuestionBox();
  EXPECT_EQ(midiOutQueue().count(), 0);
  EXPECT_EQ(state, STATE_RAISE_QUESTION);
}

}  // namespace
}  // namespace rvq::test
