#pragma once
// The division settings dialog: the 16-channel grid and the general settings
// of the manual `currentDivision`. Every activation reloads the controls from
// the records; Save writes them back and hides; Cancel only hides.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QPushButton>
#include <array>

#include "model/unitConstants.h"
#include "model/widgets/controlArray.h"
#include "model/widgets/windowShowing.h"

class QGroupBox;
class QLabel;

namespace rvq {

using shaChannelsControl = ControlArrayElement<QFrame, struct shaChannelsTag>;
using tabMidiChannelsControl = ControlArrayElement<QPushButton, struct tabMidiChannelsTag>;
using chkChannelControl = ControlArrayElement<QCheckBox, struct chkChannelTag>;
using cboTransposeInputControl = ControlArrayElement<QComboBox, struct cboTransposeInputTag>;
using chkVelocityControl = ControlArrayElement<QCheckBox, struct chkVelocityTag>;
using cboVelocityControl = ControlArrayElement<QComboBox, struct cboVelocityTag>;
using chkVelocityOffControl = ControlArrayElement<QCheckBox, struct chkVelocityOffTag>;
using cboAnalogInputControl = ControlArrayElement<QComboBox, struct cboAnalogInputTag>;
using cboMidiControllerControl = ControlArrayElement<QComboBox, struct cboMidiControllerTag>;
using chkKeyboardConfigControl = ControlArrayElement<QCheckBox, struct chkKeyboardConfigTag>;
using cboArchiveAnalogInputControl = ControlArrayElement<QComboBox, struct cboArchiveAnalogInputTag>;

class frmMIDIChannels : public ConsoleDialog {
  Q_OBJECT
 public:
  static constexpr int kRows = kChannelsPerDivision;
  static constexpr int kWidth = 598;
  static constexpr int kHeight = 579;

  frmMIDIChannels();

  // Window-level controls.
  QLabel* lblMIDIChannels = nullptr;
  QPushButton* OKButton = nullptr;
  QPushButton* CancelButton = nullptr;
  std::array<tabMidiChannelsControl*, 2> tabMidiChannels{};
  std::array<shaChannelsControl*, 2> shaChannels{};  // the two pages

  // Page 0: the channel grid; element i is MIDI channel i + 1.
  QLabel* lblInstructions1 = nullptr;
  QLabel* lblInstructions11 = nullptr;
  std::array<chkChannelControl*, kRows> chkChannel{};
  std::array<cboTransposeInputControl*, kRows> cboTransposeInput{};
  std::array<chkVelocityControl*, kRows> chkVelocity{};
  std::array<cboVelocityControl*, kRows> cboVelocity{};
  std::array<chkVelocityOffControl*, kRows> chkVelocityOff{};
  std::array<cboAnalogInputControl*, kRows> cboAnalogInput{};
  std::array<cboMidiControllerControl*, kRows> cboMidiController{};

  // Page 1: general settings of the manual.
  QLabel* lblInstructions12 = nullptr;
  QGroupBox* GroupBox1 = nullptr;
  std::array<chkKeyboardConfigControl*, 8> chkKeyboardConfig{};
  QGroupBox* GroupBox2 = nullptr;
  QLabel* StaticText2 = nullptr;
  QLabel* StaticText1 = nullptr;
  std::array<cboArchiveAnalogInputControl*, 2> cboArchiveAnalogInput{};  // 0 input, 1 channel
  QGroupBox* GroupBox3 = nullptr;
  QLabel* StaticText3 = nullptr;
  QComboBox* cboAnalogInput3Function = nullptr;
  QGroupBox* GroupBox4 = nullptr;
  QLabel* StaticText4 = nullptr;
  QComboBox* cboPistonsChannel = nullptr;

  // Event handlers; an array handler gets the index of the element that raised it.
  void OKButton_Action();
  void CancelButton_Action();
  void cboArchiveAnalogInput_Change(int index);
  void chkVelocity_Action(int index);
  void cboAnalogInput_Change(int index);
  void chkChannel_Action(int index);
  void chkVelocityOff_Action(int index);
  void tabMidiChannels_Action(int index);
  void Event_Activate() override;
  void Event_Open();

  // Escape and the window manager's close run Cancel.
  void reject() override;

 private:
  void Layout();
  void CreateControls();
  void CreateControls0();
  void CreateControls1();
  void CreateControls2();
  void createGridLists(QWidget* page);
  void createGridBoxes(QWidget* page);
  void createTabs();

  void restoreShoeInfo();
  void saveShoeInfo();
  void showAllBoxes(int index, bool on);
  void loadAllBoxes(int index);
  void applyControllerRule(int index);
};

// The single division dialog; the first call creates it (controls, then its
// open step) without showing it.
frmMIDIChannels* theFrmMIDIChannels();
// True once the dialog exists.
bool frmMIDIChannelsExists();

}  // namespace rvq
