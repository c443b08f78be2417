// The division settings dialog: records -> controls -> records, enable rules,
// Save/Cancel/Return/Escape, tabs, heading and trace lines.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QWindow>
#include <memory>
#include <string>
#include <vector>

#include "model/modMcuGlobals.h"
#include "model/optionTables.h"
#include "support/trace_capture.h"
#include "ui/division/frmMIDIChannels.h"
#include "ui/frmMain.h"

namespace rvq {
namespace {

using Dialog = class frmMIDIChannels;

class DivisionDialog : public ::testing::Test {
 protected:
  // The dialog centres itself on the console; make the console (and let its
  // start-up run) before any record is set.
  static void SetUpTestSuite() { theFrmMain(); }

  void SetUp() override {
    resetModelForTests();
    buildOptionTables();
    transposeArray.fill(kNoKeyOffset);
    // A fresh window per test: the page shown and the analog 3 row carry over between showings.
    dlg = std::make_unique<Dialog>();
  }
  void TearDown() override { dlg->hide(); }

  // Shows the dialog for division d, as a click on its keyboard picture does.
  void open(int d) {
    currentDivision = d;
    dlg->show();
  }
  void save() { dlg->OKButton->click(); }
  void cancel() { dlg->CancelButton->click(); }
  static int slot(int d, int i) { return channelSlot(d, i); }

  std::unique_ptr<Dialog> dlg;
};

// --- key offset and velocity of a channel that is on ----------------------

struct ChannelCase {
  int offsetByte;
  int velocityByte;
  const char* offsetShown;  // "" = no row selected
  bool onShown;
  const char* velocityShown;  // "" = no row selected
};

// Each case sits in its own row of division 1; all channels on, Save without edits.
const ChannelCase kChannelCases[] = {
    {36, 100, "0", false, "100"},   // no offset; fixed velocity 100, sensing off
    {0, 228, "-36", true, "100"},   // lowest offset; 228 = 128 + 100
    {127, 255, "+91", true, "127"}, // highest offset
    {37, 129, "+1", true, "1"},
    {35, 1, "-1", false, "1"},
    // No row in the list: nothing is selected and Save keeps the byte.
    {128, 0, "", false, ""},
    {255, 128, "", true, ""},
    {200, 127, "", false, "127"},
};

// Loads eight different byte pairs into channels 1-8 of division 1, checks the text and ON box of
// each row, then saves with no edits and expects every byte back, including bytes that have no
// row.
TEST_F(DivisionDialog, ChannelBytesLoadToRowsAndSaveBackUnchanged) {
  const int d = 1;
  const int n = static_cast<int>(std::size(kChannelCases));
  // All 16 bits are set so every row is on; a channel that is off keeps its bytes anyway and would
  // prove nothing about the row mapping.
  keyboardArray[d].setChannels(0xFFFF);
  for (int i = 0; i < n; ++i) {
    transposeArray[slot(d, i)] = static_cast<std::uint8_t>(kChannelCases[i].offsetByte);
    velocityArray[slot(d, i)] = static_cast<std::uint8_t>(kChannelCases[i].velocityByte);
  }
  open(d);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const ChannelCase& c = kChannelCases[i];
    EXPECT_EQ(dlg->cboTransposeInput[i]->currentText().toStdString(), c.offsetShown);
    EXPECT_EQ(dlg->chkVelocity[i]->isChecked(), c.onShown);
    EXPECT_EQ(dlg->cboVelocity[i]->currentText().toStdString(), c.velocityShown);
    // An empty expected text must mean no selection at all (index -1), not a row whose text
    // happens to be empty.
    if (std::string(c.offsetShown).empty()) {
      EXPECT_EQ(dlg->cboTransposeInput[i]->currentIndex(), -1);
    }
  }
  // Lists run from the highest value down: key byte 36 is row 91, 0 row 127, 127 row 0; velocity 100 row 27.
  EXPECT_EQ(dlg->cboTransposeInput[0]->currentIndex(), 91);
  // Row = 127 - byte: byte 0 gives row 127 ("-36") and byte 127 gives row 0 ("+91"); the text is
  // byte - 36.
  EXPECT_EQ(dlg->cboTransposeInput[1]->currentIndex(), 127);
  EXPECT_EQ(dlg->cboTransposeInput[2]->currentIndex(), 0);
  // Velocity row = 127 - (byte & 127): both 100 and 228 (128 + 100) land on row 27.
  EXPECT_EQ(dlg->cboVelocity[0]->currentIndex(), 27);
  EXPECT_EQ(dlg->cboVelocity[1]->currentIndex(), 27);

  save();
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(transposeArray[slot(d, i)], kChannelCases[i].offsetByte);
    EXPECT_EQ(velocityArray[slot(d, i)], kChannelCases[i].velocityByte);
  }
  // Save rebuilds the channel word from the 16 boxes, which were loaded from 0xFFFF and left
  // untouched.
  EXPECT_EQ(keyboardArray[d].channels(), 0xFFFF);
}

// One pick on channel i of division 0: the stored bytes, the rows chosen, the clicks on ON, and
// the bytes Save must write.
struct PickCase {
  int storedOffset, storedVelocity;
  // Leaving the list alone keeps the loaded selection, which for an out-of-range byte is no row at
  // all.
  int offsetRow;        // -1: leave the list alone
  int velocityRow;      // -1: leave the list alone
  // Each click toggles the box once, so 1 flips the loaded ON state.
  int onClicks;         // clicks on the ON box
  int savedOffset, savedVelocity;
};

// Offset row r saves as 127 - r (row 90 gives 37). Velocity row r saves as 127 - r, plus 128 when
// ON is checked (row 27 with ON gives 228; row 126 with ON kept from 255 gives 129). With no
// velocity row the stored low bits stay and only bit 7 follows the box (0 becomes 128).
const PickCase kPickCases[] = {
    {36, 100, 0, -1, 0, 127, 100},     // "+91"
    {36, 100, 127, -1, 0, 0, 100},     // "-36"
    {36, 100, 91, 27, 1, 36, 228},     // ON switched on, "100"
    {0, 228, -1, 27, 1, 0, 100},       // ON switched off
    {36, 255, -1, 126, 0, 36, 129},    // "1" with sensing on
    {200, 0, 90, 0, 0, 37, 127},       // out-of-range bytes, rows picked
    {200, 0, -1, -1, 1, 200, 128},     // no row picked: stored low bits kept, ON from the box
};

// All rows are edited first and saved once, so the checks also show that an edit on one row does
// not reach its neighbours.
TEST_F(DivisionDialog, PickedRowsAreWrittenForChannelsThatAreOn) {
  const int d = 0;
  const int n = static_cast<int>(std::size(kPickCases));
  keyboardArray[d].setChannels(0xFFFF);
  for (int i = 0; i < n; ++i) {
    transposeArray[slot(d, i)] = static_cast<std::uint8_t>(kPickCases[i].storedOffset);
    velocityArray[slot(d, i)] = static_cast<std::uint8_t>(kPickCases[i].storedVelocity);
  }
  open(d);
  for (int i = 0; i < n; ++i) {
    const PickCase& c = kPickCases[i];
    if (c.offsetRow >= 0) dlg->cboTransposeInput[i]->setCurrentIndex(c.offsetRow);
    if (c.velocityRow >= 0) dlg->cboVelocity[i]->setCurrentIndex(c.velocityRow);
    for (int k = 0; k < c.onClicks; ++k) dlg->chkVelocity[i]->click();
  }
  save();
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(transposeArray[slot(d, i)], kPickCases[i].savedOffset);
    EXPECT_EQ(velocityArray[slot(d, i)], kPickCases[i].savedVelocity);
  }
}

// A channel switched off before Save keeps its key-offset and velocity bytes even after edits, and
// loses its OFF bit; its analog input is still written.
TEST_F(DivisionDialog, ChannelThatIsOffKeepsItsBytesAndClearsBothBits) {
  const int d = 0;
  keyboardArray[d].setChannels(0xFFFF);
  // The OFF word starts at 0, so any bit set after Save would have to come from the boxes.
  keyboardArray[d].setVelocityOff(0);
  transposeArray[slot(d, 2)] = 40;
  velocityArray[slot(d, 2)] = 90;
  transposeArray[slot(d, 5)] = 50;
  velocityArray[slot(d, 5)] = 60;
  // Expression starts off, so expression on after Save can only come from the input row picked
  // below.
  shoeArray[slot(d, 2)].setExpressionOn(false);
  open(d);

  // Channel 3: switched off, OFF box checked, analog input chosen.
  dlg->chkChannel[2]->click();
  dlg->chkVelocityOff[2]->click();
  // Row 2 is "Input 2"; Save stores it as expression on with channel 2 - 1 = 1.
  dlg->cboAnalogInput[2]->setCurrentIndex(2);
  // Channel 6: offset changed while on, then switched off again.
  dlg->cboTransposeInput[5]->setCurrentIndex(0);
  dlg->chkChannel[5]->click();
  save();

  // Only bits 2 and 5 are cleared: 0xFFFF & ~0x0004 & ~0x0020 = 0xFFDB.
  EXPECT_EQ(keyboardArray[d].channels(), 0xFFFF & ~(1 << 2) & ~(1 << 5));
  // Channel 3's OFF box was checked, but that channel is off, so its bit is not written and the
  // word stays 0.
  EXPECT_EQ(keyboardArray[d].velocityOff(), 0);
  EXPECT_EQ(transposeArray[slot(d, 2)], 40);
  EXPECT_EQ(velocityArray[slot(d, 2)], 90);
  EXPECT_EQ(transposeArray[slot(d, 5)], 50);
  EXPECT_EQ(velocityArray[slot(d, 5)], 60);
  EXPECT_TRUE(shoeArray[slot(d, 2)].expressionOn());
  EXPECT_EQ(shoeArray[slot(d, 2)].channel(), 1);
}

// Starting from 0x00F0 and 0x0001, every channel box and OFF box of division 3 is turned on, so
// both words come out as 65535.
TEST_F(DivisionDialog, AllChannelsAndOffFlagsGive65535AndTraceTheWords) {
  keyboardArray[3].setChannels(0x00F0);
  keyboardArray[3].setVelocityOff(0x0001);
  open(3);
  for (int i = 0; i < 16; ++i) {
    // Only unchecked boxes are clicked, since a click on a box loaded checked would turn it off.
    if (!dlg->chkChannel[i]->isChecked()) dlg->chkChannel[i]->click();
    if (!dlg->chkVelocityOff[i]->isChecked()) dlg->chkVelocityOff[i]->click();
  }
  // Capture starts just before Save, so only Save's two lines are recorded.
  test::TraceCapture capture;
  save();
  EXPECT_EQ(keyboardArray[3].channels(), 65535);
  EXPECT_EQ(keyboardArray[3].velocityOff(), 65535);
  // These lines carry the zero-based division index (3) and each word as a decimal number.
  const std::vector<std::string> expected = {"MIDI Channel info for division #3 = 65535",
                                             "Velocity Off info for division #3 = 65535"};
  EXPECT_EQ(capture.lines, expected);
  // Other manuals are untouched.
  EXPECT_EQ(keyboardArray[2].channels(), 0);
  EXPECT_EQ(keyboardArray[4].channels(), 0);
}

TEST_F(DivisionDialog, ChannelWordsLoadBitByBit) {
  // 0x8005 sets bits 0, 2 and 15; bit i drives box i, which is channel i + 1.
  keyboardArray[0].setChannels(0x8005);     // channels 1, 3, 16
  // 0x4002 sets bits 1 and 14.
  keyboardArray[0].setVelocityOff(0x4002);  // channels 2, 15
  open(0);
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(dlg->chkChannel[i]->isChecked(), i == 0 || i == 2 || i == 15);
    EXPECT_EQ(dlg->chkVelocityOff[i]->isChecked(), i == 1 || i == 14);
  }
  save();  // OFF of channels 2 and 15, which are off, is dropped
  EXPECT_EQ(keyboardArray[0].channels(), 0x8005);
  EXPECT_EQ(keyboardArray[0].velocityOff(), 0);
}

// --- analog input and controller --------------------------------------------

struct ShoeCase {
  // When true the input shows row channel + 1; when false it shows "Disabled" at row 0.
  bool expressionOn;
  int channel;
  // True selects controller row 0 ("Volume (7)") and false selects row 1 ("Expression (11)").
  bool volumeControl;
  // Channels from 3 upward have no input row.
  int inputRow;  // -1 = no row
  int controllerRow;
  // In every case here the controller list is enabled exactly when expressionOn is true.
  bool controllerEnabled;
};

const ShoeCase kShoeCases[] = {
    {false, 0, true, 0, 0, false},
    {false, 2, false, 0, 1, false},  // channel kept although not shown
    {true, 0, false, 1, 1, true},
    {true, 1, true, 2, 0, true},
    {true, 2, true, 3, 0, true},
    {true, 3, true, -1, 0, true},     // no such input: no row, kept on Save
    {true, 200, false, -1, 1, true},
};

// The shoe records pass through the dialog unchanged: every field read back after Save matches,
// including channels 3 and 200, which have no row.
TEST_F(DivisionDialog, ShoeRecordsLoadToRowsAndSaveBackUnchanged) {
  const int d = 4;
  const int n = static_cast<int>(std::size(kShoeCases));
  for (int i = 0; i < n; ++i) {
    shoeInfo& shoe = shoeArray[slot(d, i)];
    shoe.setExpressionOn(kShoeCases[i].expressionOn);
    shoe.setChannel(static_cast<std::uint8_t>(kShoeCases[i].channel));
    shoe.setVolumeControl(kShoeCases[i].volumeControl);
  }
  open(d);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    EXPECT_EQ(dlg->cboAnalogInput[i]->currentIndex(), kShoeCases[i].inputRow);
    EXPECT_EQ(dlg->cboMidiController[i]->currentIndex(), kShoeCases[i].controllerRow);
    EXPECT_EQ(dlg->cboMidiController[i]->isEnabled(), kShoeCases[i].controllerEnabled);
    // The analog input list is enabled even though none of these channels is on.
    EXPECT_TRUE(dlg->cboAnalogInput[i]->isEnabled());
  }
  save();
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE("row " + std::to_string(i));
    const shoeInfo& shoe = shoeArray[slot(d, i)];
    EXPECT_EQ(shoe.expressionOn(), kShoeCases[i].expressionOn);
    EXPECT_EQ(shoe.channel(), kShoeCases[i].channel);
    EXPECT_EQ(shoe.volumeControl(), kShoeCases[i].volumeControl);
  }
}

// After the reset every channel of division 0 is off, yet the input and controller rows are still
// saved.
TEST_F(DivisionDialog, ChosenInputAndControllerAreWrittenWhateverTheChannelState) {
  const int d = 0;
  shoeArray[slot(d, 0)].setExpressionOn(true);
  shoeArray[slot(d, 0)].setChannel(2);
  shoeArray[slot(d, 1)].setExpressionOn(true);
  shoeArray[slot(d, 1)].setVolumeControl(true);
  open(d);  // every channel is off

  // Picking "Disabled" disables the controller list at once.
  dlg->cboAnalogInput[0]->setCurrentIndex(0);  // Disabled
  EXPECT_FALSE(dlg->cboMidiController[0]->isEnabled());
  // "Expression (11)" is picked before the input is disabled, and Save still reads it from the now
  // disabled list.
  dlg->cboMidiController[1]->setCurrentIndex(1);
  dlg->cboAnalogInput[1]->setCurrentIndex(0);
  EXPECT_FALSE(dlg->cboMidiController[1]->isEnabled());
  save();
  EXPECT_FALSE(shoeArray[slot(d, 0)].expressionOn());
  // Disabled clears only expressionOn; channel 2 stays in the record.
  EXPECT_EQ(shoeArray[slot(d, 0)].channel(), 2);
  EXPECT_FALSE(shoeArray[slot(d, 1)].volumeControl());  // written from the disabled list

  // Reopening reloads the records, so the list shows Disabled from the saved expressionOn false.
  open(d);
  EXPECT_EQ(dlg->cboAnalogInput[0]->currentText(), "Disabled");
  dlg->cboAnalogInput[0]->setCurrentIndex(1);  // Input 1
  EXPECT_TRUE(dlg->cboMidiController[0]->isEnabled());
  save();
  EXPECT_TRUE(shoeArray[slot(d, 0)].expressionOn());
  // Input 1 is row 1, saved as channel 0 with expression on.
  EXPECT_EQ(shoeArray[slot(d, 0)].channel(), 0);
}

// --- general settings page ----------------------------------------------------

struct GeneralCase {
  int keyboardConfig, archiveInput, archiveChannel, analog3Function, pistonsChannel;
  // Shown
  std::vector<int> checkedBoxes;
  // Archive input v shows row v + 1 for v in 0-2; 3 and any larger value show "Disabled".
  const char* archiveInputShown;
  // Archive channel v in 1-16 shows text v at row 16 - v; 0 and values above 16 have no row.
  const char* archiveChannelShown;  // "" = no row
  const char* analog3Shown;
  // Pistons channel v in 0-15 shows text v + 1 at row 15 - v; 16 and above have no row.
  const char* pistonsShown;  // "" = no row
  // Saved without edits
  int archiveInputSaved, analog3Saved;
};

// keyboardConfig 5 sets bits 0 and 2, 255 sets all eight, 130 = 128 + 2 sets bits 1 and 7.
const GeneralCase kGeneralCases[] = {
    {5, 0, 1, 0, 0, {0, 2}, "Input 1", "1", "Analog Input", "1", 0, 0},
    {255, 2, 16, 3, 15, {0, 1, 2, 3, 4, 5, 6, 7}, "Input 3[RVQ2]", "16", "Soft Pedal", "16", 2, 3},
    {0, 3, 9, 1, 7, {}, "Disabled", "9", "Damper Pedal", "8", 3, 1},
    {130, 200, 0, 2, 16, {1, 7}, "Disabled", "", "Sostenuto", "", 3, 2},  // 200 is saved as 3
    {1, 1, 17, 2, 255, {0}, "Input 2", "", "Sostenuto", "", 1, 2},
};

// Every case reuses division 2 and the same dialog, so each showing must load every field again.
TEST_F(DivisionDialog, GeneralSettingsLoadAndSaveWithoutEdits) {
  for (const GeneralCase& c : kGeneralCases) {
    SCOPED_TRACE("keyboardConfig " + std::to_string(c.keyboardConfig));
    keyboardInfo& k = keyboardArray[2];
    k.setKeyboardConfig(static_cast<std::uint8_t>(c.keyboardConfig));
    k.setArchiveInput(static_cast<std::uint8_t>(c.archiveInput));
    k.setArchiveChannel(static_cast<std::uint8_t>(c.archiveChannel));
    k.setAnalog3Function(static_cast<std::uint8_t>(c.analog3Function));
    k.setPistonsChannel(static_cast<std::uint8_t>(c.pistonsChannel));
    open(2);
    for (int j = 0; j < 8; ++j) {
      const bool expected = std::find(c.checkedBoxes.begin(), c.checkedBoxes.end(), j) != c.checkedBoxes.end();
      EXPECT_EQ(dlg->chkKeyboardConfig[j]->isChecked(), expected) << "box " << j;
    }
    EXPECT_EQ(dlg->cboArchiveAnalogInput[0]->currentText().toStdString(), c.archiveInputShown);
    EXPECT_EQ(dlg->cboArchiveAnalogInput[1]->currentText().toStdString(), c.archiveChannelShown);
    EXPECT_EQ(dlg->cboAnalogInput3Function->currentText().toStdString(), c.analog3Shown);
    EXPECT_EQ(dlg->cboPistonsChannel->currentText().toStdString(), c.pistonsShown);
    save();
    EXPECT_EQ(k.keyboardConfig(), c.keyboardConfig);
    EXPECT_EQ(k.archiveInput(), c.archiveInputSaved);
    // The archive and pistons channels are saved unchanged even when they showed no row.
    EXPECT_EQ(k.archiveChannel(), c.archiveChannel);
    EXPECT_EQ(k.analog3Function(), c.analog3Saved);
    EXPECT_EQ(k.pistonsChannel(), c.pistonsChannel);
  }
}

TEST_F(DivisionDialog, GeneralSettingsChosenRowsAreWritten) {
  keyboardInfo& k = keyboardArray[0];
  k.setKeyboardConfig(0);
  open(0);  // archiveChannel 0: no row
  EXPECT_EQ(dlg->cboArchiveAnalogInput[1]->currentIndex(), -1);
  dlg->chkKeyboardConfig[1]->click();
  dlg->chkKeyboardConfig[7]->click();
  dlg->cboArchiveAnalogInput[0]->setCurrentIndex(0);   // Disabled
  dlg->cboArchiveAnalogInput[1]->setCurrentIndex(0);   // "16"
  // Row 3 is "Soft Pedal", saved as 3.
  dlg->cboAnalogInput3Function->setCurrentIndex(3);
  dlg->cboPistonsChannel->setCurrentIndex(0);          // "16"
  save();
  // Clicking boxes 1 and 7 on a config of 0 gives 2 + 128 = 130.
  EXPECT_EQ(k.keyboardConfig(), 130);
  // Row 0 of the archive input is "Disabled", which saves as 3; row 0 of the archive channel
  // ("16") saves as 16, and row 0 of pistons ("16") saves as 15.
  EXPECT_EQ(k.archiveInput(), 3);
  EXPECT_EQ(k.archiveChannel(), 16);
  EXPECT_EQ(k.analog3Function(), 3);
  EXPECT_EQ(k.pistonsChannel(), 15);

  open(0);
  dlg->cboArchiveAnalogInput[0]->setCurrentIndex(2);   // Input 2
  dlg->cboArchiveAnalogInput[1]->setCurrentIndex(15);  // "1"
  dlg->cboPistonsChannel->setCurrentIndex(15);         // "1"
  save();
  // Row 2 of the input list gives 1; row 15 ("1") gives 1 for the archive channel and 0 for
  // pistons.
  EXPECT_EQ(k.archiveInput(), 1);
  EXPECT_EQ(k.archiveChannel(), 1);
  EXPECT_EQ(k.pistonsChannel(), 0);
}

// A stored function of 9 has no row, so the list keeps the row it already held, and Save writes
// that row back.
TEST_F(DivisionDialog, Analog3FunctionWithNoRowKeepsThePreviousRow) {
  keyboardArray[0].setAnalog3Function(9);
  keyboardArray[1].setAnalog3Function(2);
  // On a new dialog the held row is the first one, "Analog Input", so 9 saves as 0.
  open(0);  // first activation after the window opened
  EXPECT_EQ(dlg->cboAnalogInput3Function->currentText(), "Analog Input");
  save();
  EXPECT_EQ(keyboardArray[0].analog3Function(), 0);

  keyboardArray[0].setAnalog3Function(9);
  // Division 1 stores 2 ("Sostenuto"); the list keeps that row through Cancel into division 0's
  // showing, so 9 then saves as 2.
  open(1);
  EXPECT_EQ(dlg->cboAnalogInput3Function->currentText(), "Sostenuto");
  cancel();
  open(0);
  EXPECT_EQ(dlg->cboAnalogInput3Function->currentText(), "Sostenuto");
  save();
  EXPECT_EQ(keyboardArray[0].analog3Function(), 2);
}

// The enabled state of every child widget is compared before and after both archive lists change.
TEST_F(DivisionDialog, ArchiveListsChangeNoOtherControl) {
  keyboardArray[0].setChannels(0x0001);
  open(0);
  auto enabledStates = [this] {
    std::vector<bool> states;
    for (QWidget* w : dlg->findChildren<QWidget*>()) states.push_back(w->isEnabled());
    return states;
  };
  const std::vector<bool> before = enabledStates();
  dlg->cboArchiveAnalogInput[0]->setCurrentIndex(0);
  dlg->cboArchiveAnalogInput[1]->setCurrentIndex(3);
  EXPECT_EQ(enabledStates(), before);
}

// --- enable rules -------------------------------------------------------------

TEST_F(DivisionDialog, EnableRulesOfARow) {
  // Channels 1 and 2 are on and channel 3 is off; velocity 200 (>= 128) turns sensing on for
  // channel 1, and 50 leaves it off for 2 and 3.
  const int d = 0;
  keyboardArray[d].setChannels(0x0003);  // channels 1 and 2 on
  velocityArray[slot(d, 0)] = 200;       // sensing on
  velocityArray[slot(d, 1)] = 50;        // sensing off
  velocityArray[slot(d, 2)] = 50;
  open(d);

  // Enabled state of the key-offset list, the ON box and the fixed-velocity list of row i.
  auto rowState = [this](int i) {
    return std::vector<bool>{dlg->cboTransposeInput[i]->isEnabled(), dlg->chkVelocity[i]->isEnabled(),
                             dlg->cboVelocity[i]->isEnabled()};
  };
  // A row that is on enables its offset list and ON box, and its fixed-velocity list only while ON
  // is unchecked.
  EXPECT_EQ(rowState(0), (std::vector<bool>{true, true, false}));  // sensing on: no fixed velocity
  EXPECT_EQ(rowState(1), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(rowState(2), (std::vector<bool>{false, false, false}));
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(dlg->chkChannel[i]->isEnabled());
    EXPECT_TRUE(dlg->chkVelocityOff[i]->isEnabled());
    EXPECT_TRUE(dlg->cboAnalogInput[i]->isEnabled());
  }

  // Each click on ON flips whether the fixed-velocity list is enabled.
  dlg->chkVelocity[1]->click();
  EXPECT_EQ(rowState(1), (std::vector<bool>{true, true, false}));
  dlg->chkVelocity[1]->click();
  EXPECT_EQ(rowState(1), (std::vector<bool>{true, true, true}));

  // Off and on again: the row keeps what it showed.
  dlg->cboTransposeInput[1]->setCurrentIndex(5);
  dlg->chkChannel[1]->click();
  EXPECT_EQ(rowState(1), (std::vector<bool>{false, false, false}));
  dlg->chkChannel[1]->click();
  EXPECT_EQ(rowState(1), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(dlg->cboTransposeInput[1]->currentIndex(), 5);

  // An OFF box on a channel that is off changes nothing else.
  dlg->chkVelocityOff[2]->click();
  EXPECT_EQ(rowState(2), (std::vector<bool>{false, false, false}));

  // Switching channel 3 on with sensing off enables its fixed velocity.
  dlg->chkChannel[2]->click();
  EXPECT_EQ(rowState(2), (std::vector<bool>{true, true, true}));
}

// The controller list is enabled only while its input is not Disabled, both after a pick and after
// each showing reloads the rows.
TEST_F(DivisionDialog, ControllerListFollowsItsInputAlsoAfterEveryActivation) {
  const int d = 0;
  shoeArray[slot(d, 0)].setExpressionOn(false);
  shoeArray[slot(d, 1)].setExpressionOn(true);
  open(d);
  EXPECT_FALSE(dlg->cboMidiController[0]->isEnabled());
  EXPECT_TRUE(dlg->cboMidiController[1]->isEnabled());
  // Row 3 is "Input 3[RVQ2]"; the pick enables controller 0 and is dropped by the Cancel that
  // follows.
  dlg->cboAnalogInput[0]->setCurrentIndex(3);
  EXPECT_TRUE(dlg->cboMidiController[0]->isEnabled());
  cancel();
  // Same row loaded again (no change signal): the rule still holds.
  dlg->cboAnalogInput[1]->setCurrentIndex(0);
  open(d);
  // Cancel wrote nothing, so input 0 is back to Disabled and its controller is disabled.
  EXPECT_FALSE(dlg->cboMidiController[0]->isEnabled());
  // The record still has expression on for channel 2, so its controller stays enabled.
  EXPECT_TRUE(dlg->cboMidiController[1]->isEnabled());
}

// --- heading, trace lines, Save, Cancel, keys ---------------------------------

TEST_F(DivisionDialog, HeadingAndTraceNameTheManual) {
  // Before any showing the heading carries no manual number.
  EXPECT_EQ(dlg->lblMIDIChannels->text(), "Manual #?");
  test::TraceCapture capture;
  open(2);
  // The heading and the opening trace number the manual as d + 1.
  EXPECT_EQ(dlg->lblMIDIChannels->text(), "Manual #3");
  ASSERT_FALSE(capture.lines.empty());
  EXPECT_EQ(capture.lines.front(), "MIDI Channel Configuration for Division #3");
  capture.lines.clear();
  // Save's lines use the division index d (2) and the two words, both 0 after the reset.
  save();
  const std::vector<std::string> expected = {"MIDI Channel info for division #2 = 0",
                                             "Velocity Off info for division #2 = 0"};
  EXPECT_EQ(capture.lines, expected);
  open(4);
  EXPECT_EQ(dlg->lblMIDIChannels->text(), "Manual #5");
}

// Counts the opening line for division 0 (shown as "#1") over two showings: each showing, with the
// window activation it brings, must load only once.
TEST_F(DivisionDialog, OneActivationPerShowing) {
  test::TraceCapture capture;
  auto activations = [&capture] {
    return std::count(capture.lines.begin(), capture.lines.end(), "MIDI Channel Configuration for Division #1");
  };
  // The activation that follows a showing arrives later, on its own.
  open(0);
  // Without this wait the count could be taken before the activation arrives, and a second load
  // would go unseen.
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  EXPECT_EQ(activations(), 1);
  cancel();
  open(0);
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  EXPECT_EQ(activations(), 2);
}

TEST_F(DivisionDialog, SaveWritesAndHidesCancelOnlyHides) {
  keyboardArray[0].setChannels(0x0001);
  transposeArray[slot(0, 0)] = 36;
  open(0);
  dlg->cboTransposeInput[0]->setCurrentIndex(0);
  // Box 4 would make the config 16; after Cancel it is still 0.
  dlg->chkKeyboardConfig[4]->click();
  cancel();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(transposeArray[slot(0, 0)], 36);
  EXPECT_EQ(keyboardArray[0].keyboardConfig(), 0);
  // Hidden, the controls keep the edit; the next showing reloads the records.
  EXPECT_EQ(dlg->cboTransposeInput[0]->currentIndex(), 0);
  open(0);
  // Reloading byte 36 gives row 91 again and clears box 4.
  EXPECT_EQ(dlg->cboTransposeInput[0]->currentIndex(), 91);
  EXPECT_FALSE(dlg->chkKeyboardConfig[4]->isChecked());

  dlg->cboTransposeInput[0]->setCurrentIndex(0);
  save();
  EXPECT_FALSE(dlg->isVisible());
  // Row 0 saves as 127 - 0 = 127.
  EXPECT_EQ(transposeArray[slot(0, 0)], 127);
}

TEST_F(DivisionDialog, ReturnSavesEscapeAndCloseCancel) {
  keyboardArray[0].setChannels(0x0001);
  open(0);
  EXPECT_TRUE(dlg->OKButton->isDefault());
  // Cancel and the tab buttons are not auto-default, so Return pressed on them reaches the default
  // OK.
  EXPECT_FALSE(dlg->CancelButton->autoDefault());
  EXPECT_FALSE(dlg->tabMidiChannels[0]->autoDefault());
  EXPECT_FALSE(dlg->tabMidiChannels[1]->autoDefault());

  // Escape: Cancel.
  dlg->cboTransposeInput[0]->setCurrentIndex(0);
  // The row 0 edit would store 127; after Escape the byte is still 36.
  QTest::keyClick(dlg->cboTransposeInput[0], Qt::Key_Escape);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(transposeArray[slot(0, 0)], 36);

  // Close box / window manager close: Cancel.
  open(0);
  dlg->cboTransposeInput[0]->setCurrentIndex(0);
  dlg->close();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(transposeArray[slot(0, 0)], 36);

  // Return on the focused Cancel button still saves.
  open(0);
  dlg->cboTransposeInput[0]->setCurrentIndex(0);
  dlg->CancelButton->setFocus();
  QTest::keyClick(dlg->CancelButton, Qt::Key_Return);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(transposeArray[slot(0, 0)], 127);

  // Return in a list saves too.
  open(0);
  dlg->cboTransposeInput[0]->setCurrentIndex(91);
  // Row 91 maps back to byte 36, so this save shows up as the dialog hiding with the byte
  // unchanged.
  QTest::keyClick(dlg->cboVelocity[0], Qt::Key_Return);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(transposeArray[slot(0, 0)], 36);
}

// Leaving the dialog for another window and coming back reloads the records, dropping any pick
// that was not saved.
TEST_F(DivisionDialog, ReactivationWhileShownReloadsTheRecords) {
  keyboardArray[0].setChannels(0x0001);
  // Not modal here, so that a window of ours can take the focus (under xcb a
  // modal dialog blocks it); leaving and returning is what matters.
  dlg->setWindowModality(Qt::NonModal);
  open(0);
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  dlg->cboTransposeInput[0]->setCurrentIndex(0);

  // Another window takes the focus, as another application would.
  QWidget other;
  other.setGeometry(700, 700, 50, 50);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  EXPECT_EQ(dlg->cboTransposeInput[0]->currentIndex(), 0);  // deactivation changes nothing

  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  // Row 91 is byte 36 loaded again from the record.
  EXPECT_EQ(dlg->cboTransposeInput[0]->currentIndex(), 91);
}

// --- placement ----------------------------------------------------------------

TEST_F(DivisionDialog, CentredOnTheConsoleOfTheMomentTopLeftAlone) {
  frmMain* console = theFrmMain();
  console->move(100, 80);
  // Read after the move, so the check uses the console's real left edge.
  const int consoleLeft = console->Left();
  open(0);
  // (855 - 598) / 2 = 128.5; the half pixel goes left.
  EXPECT_EQ(dlg->geometry().x(), consoleLeft + 128);
  cancel();

  // The top is set to 77 by hand; the next showing recentres only x.
  dlg->setGeometry(5, 77, dlg->width(), dlg->height());
  console->move(300, 10);
  open(1);
  EXPECT_EQ(dlg->geometry().x(), console->Left() + 128);
  // The console moved 200 pixels right (from 100 to 300), and the dialog followed it.
  EXPECT_EQ(console->Left(), consoleLeft + 200);
  EXPECT_EQ(dlg->geometry().y(), 77);
  // The dialog's size is never changed by a showing.
  EXPECT_EQ(dlg->size(), QSize(598, 579));
}

// Opening and closing a list's popup moves the focus to the popup window and back; if that counted
// as reactivation, the pick would be reloaded away.
TEST_F(DivisionDialog, PickingFromAListPopupIsNotAReactivation) {
  keyboardArray[0].setChannels(0x0001);
  test::TraceCapture capture;
  open(0);
  dlg->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  QComboBox* list = dlg->cboTransposeInput[0];
  list->showPopup();
  QWindow* popup = list->view()->window()->windowHandle();
  // The test waits until the popup window really holds the focus, so the way back is a real focus
  // change.
  ASSERT_TRUE(QTest::qWaitFor([popup] { return popup && QGuiApplication::focusWindow() == popup; }));
  list->setCurrentIndex(3);
  list->hidePopup();
  ASSERT_TRUE(QTest::qWaitFor([this] { return QGuiApplication::focusWindow() == dlg->windowHandle(); }));
  ASSERT_TRUE(QTest::qWaitForWindowActive(dlg.get()));
  EXPECT_EQ(list->currentIndex(), 3);
  // Only the load of the showing itself is counted.
  EXPECT_EQ(std::count(capture.lines.begin(), capture.lines.end(), "MIDI Channel Configuration for Division #1"), 1);
}

// --- pages ------------------------------------------------------------------------

TEST_F(DivisionDialog, TabsSwitchPagesAndThePageSurvivesHiding) {
  // A new dialog shows page 0 with its tab checked.
  open(0);
  EXPECT_TRUE(dlg->shaChannels[0]->isVisible());
  EXPECT_FALSE(dlg->shaChannels[1]->isVisible());
  EXPECT_TRUE(dlg->tabMidiChannels[0]->isChecked());
  EXPECT_FALSE(dlg->tabMidiChannels[1]->isChecked());

  // A click on the tab of the page already shown changes nothing.
  dlg->tabMidiChannels[0]->click();
  EXPECT_TRUE(dlg->tabMidiChannels[0]->isChecked());
  EXPECT_TRUE(dlg->shaChannels[0]->isVisible());

  dlg->tabMidiChannels[1]->click();
  EXPECT_FALSE(dlg->tabMidiChannels[0]->isChecked());
  EXPECT_TRUE(dlg->tabMidiChannels[1]->isChecked());
  EXPECT_FALSE(dlg->shaChannels[0]->isVisible());
  EXPECT_TRUE(dlg->shaChannels[1]->isVisible());
  // General-page controls are visible only on page 1, and channel controls only on page 0.
  EXPECT_TRUE(dlg->cboPistonsChannel->isVisible());
  EXPECT_FALSE(dlg->cboTransposeInput[0]->isVisible());

  dlg->tabMidiChannels[1]->click();
  EXPECT_TRUE(dlg->tabMidiChannels[1]->isChecked());
  EXPECT_TRUE(dlg->shaChannels[1]->isVisible());

  // Set before the next showing, so the pistons list reloads: 4 shows as "5".
  keyboardArray[3].setPistonsChannel(4);
  cancel();
  open(3);
  // The page chosen before hiding is still shown on the next showing.
  EXPECT_TRUE(dlg->shaChannels[1]->isVisible());
  EXPECT_TRUE(dlg->tabMidiChannels[1]->isChecked());
  EXPECT_EQ(dlg->cboPistonsChannel->currentText(), "5");

  dlg->tabMidiChannels[0]->click();
  EXPECT_TRUE(dlg->shaChannels[0]->isVisible());
  EXPECT_FALSE(dlg->shaChannels[1]->isVisible());
  EXPECT_FALSE(dlg->tabMidiChannels[1]->isChecked());
}

// The lists are filled when the dialog is built, before any showing, and are not filled again.
TEST_F(DivisionDialog, OpenStepFillsEveryListOnce) {
  auto texts = [](QComboBox* list) {
    QStringList rows;
    for (int r = 0; r < list->count(); ++r) rows << list->itemText(r);
    return rows;
  };
  for (int i = 0; i < 16; ++i) {
    ASSERT_EQ(dlg->cboTransposeInput[i]->count(), 128);
    // Key-offset row r reads 91 - r, and velocity row r reads 127 - r.
    EXPECT_EQ(dlg->cboTransposeInput[i]->itemText(0), "+91");
    EXPECT_EQ(dlg->cboTransposeInput[i]->itemText(90), "+1");
    EXPECT_EQ(dlg->cboTransposeInput[i]->itemText(91), "0");
    EXPECT_EQ(dlg->cboTransposeInput[i]->itemText(127), "-36");
    ASSERT_EQ(dlg->cboVelocity[i]->count(), 127);
    EXPECT_EQ(dlg->cboVelocity[i]->itemText(0), "127");
    EXPECT_EQ(dlg->cboVelocity[i]->itemText(126), "1");
    EXPECT_EQ(texts(dlg->cboAnalogInput[i]),
              (QStringList{"Disabled", "Input 1", "Input 2", "Input 3[RVQ2]"}));
    EXPECT_EQ(texts(dlg->cboMidiController[i]), (QStringList{"Volume (7)", "Expression (11)"}));
  }
  EXPECT_EQ(texts(dlg->cboArchiveAnalogInput[0]), (QStringList{"Disabled", "Input 1", "Input 2", "Input 3[RVQ2]"}));
  ASSERT_EQ(dlg->cboArchiveAnalogInput[1]->count(), 16);
  // Channel rows count down from 16 at row 0 to 1 at row 15.
  EXPECT_EQ(dlg->cboArchiveAnalogInput[1]->itemText(0), "16");
  EXPECT_EQ(dlg->cboArchiveAnalogInput[1]->itemText(15), "1");
  EXPECT_EQ(texts(dlg->cboAnalogInput3Function),
            (QStringList{"Analog Input", "Damper Pedal", "Sostenuto", "Soft Pedal"}));
  ASSERT_EQ(dlg->cboPistonsChannel->count(), 16);
  EXPECT_EQ(dlg->cboPistonsChannel->itemText(0), "16");

  // Nothing refills them later: an activation does not add rows.
  open(0);
  cancel();
  open(1);
  EXPECT_EQ(dlg->cboTransposeInput[0]->count(), 128);
  EXPECT_EQ(dlg->cboPistonsChannel->count(), 16);
}

// Uses the global accessor instead of the fixture: the first call creates the dialog and later
// calls return the same one.
TEST(DivisionDialogAccessor, SingleInstanceCreatedAndOpenedOnFirstUse) {
  theFrmMain();
  resetModelForTests();
  buildOptionTables();
  Dialog* first = theFrmMIDIChannels();
  EXPECT_TRUE(frmMIDIChannelsExists());
  EXPECT_EQ(theFrmMIDIChannels(), first);
  EXPECT_FALSE(first->isVisible());
  // Hiding a dialog that was never shown must leave it fully set up.
  first->hide();  // as the console's Escape key does before any showing
  EXPECT_EQ(first->cboVelocity[0]->count(), 127);
  // Page 1 starts hidden inside the dialog, at x 36.
  EXPECT_FALSE(first->shaChannels[1]->isVisibleTo(first));
  EXPECT_EQ(first->shaChannels[1]->x(), 36);
}

}  // namespace
}  // namespace rvq
