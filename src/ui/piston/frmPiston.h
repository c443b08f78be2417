#pragma once
// The piston function dialog: what one thumb piston does, its function group
// and that group's parameters. Every activation loads the record of the
// piston named in the hidden `txtPistonNumber`; Save writes the chosen group
// back and refreshes the piston's button; Cancel only hides.
//
// The console's side of the contract:
//   theFrmPiston()->txtPistonNumber->setText(QString::number(n));  // or setPistonNumber(n)
//   theFrmPiston()->exec();
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "model/records.h"
#include "model/widgets/controlArray.h"
#include "model/widgets/roundedPanel.h"
#include "model/widgets/windowShowing.h"

namespace rvq {

class frmPiston : public ConsoleDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 501;
  static constexpr int kHeight = 191;  // every group but Bank Select
  static constexpr int kBankSelectHeight = 269;
  static constexpr int kButtonTop = 154;
  static constexpr int kBankSelectButtonTop = 232;

  // The rounded rectangle of one function group; the parent of its controls.
  using shaInstructionsControl = ControlArrayElement<RoundedPanel, struct shaInstructionsTag>;
  using lblTypeControl = ControlArrayElement<QLabel, struct lblTypeTag>;
  using cboTypeControl = ControlArrayElement<QComboBox, struct cboTypeTag>;
  using lblMidiChannelControl = ControlArrayElement<QLabel, struct lblMidiChannelTag>;
  using cboMidiChannelControl = ControlArrayElement<QComboBox, struct cboMidiChannelTag>;
  using cboProgramChangeControl = ControlArrayElement<QComboBox, struct cboProgramChangeTag>;
  using lblBankSelControl = ControlArrayElement<QLabel, struct lblBankSelTag>;
  using chkBankSelControl = ControlArrayElement<QCheckBox, struct chkBankSelTag>;
  using cboBankSelControl = ControlArrayElement<QComboBox, struct cboBankSelTag>;
  using cboType2Control = ControlArrayElement<QComboBox, struct cboType2Tag>;
  using chkMidiChannelControl = ControlArrayElement<QCheckBox, struct chkMidiChannelTag>;
  using lblMidiChannel2Control = ControlArrayElement<QLabel, struct lblMidiChannel2Tag>;

  // Builds the window and its controls; the lists stay empty until Event_Open.
  frmPiston();
  ~frmPiston() override;

  // Set on every activation from txtPistonNumber.
  int globalpiston = 0;  // manual * 20 + piston, the record and button index
  int piston = 0;        // 0..19 on its rail
  int manual = 0;        // 0..4

  // Single controls.
  QLabel* lblPiston = nullptr;
  QLabel* lblFunction = nullptr;
  QComboBox* cboFunction = nullptr;
  QLineEdit* txtPistonNumber = nullptr;  // hidden: the global piston number as decimal text
  QLabel* txtNote = nullptr;
  QPushButton* cmdOK = nullptr;
  QPushButton* cmdCancel = nullptr;

  // Control arrays; the panel controls carry their group number as index.
  ControlArray<shaInstructionsControl> shaInstructions;    // 0..14, 99
  ControlArray<lblTypeControl> lblType;                    // 0..14, 99
  ControlArray<cboTypeControl> cboType;                    // 0..14, 99; 14 is the OSTREL CASE list
  ControlArray<lblMidiChannelControl> lblMidiChannel;      // 0..14, 99
  ControlArray<cboMidiChannelControl> cboMidiChannel;      // 0..14, 99; 14 is the OSTREL NUM list
  ControlArray<cboProgramChangeControl> cboProgramChange;  // 7, 10, 12
  ControlArray<lblBankSelControl> lblBankSel;              // 0..2
  ControlArray<chkBankSelControl> chkBankSel;              // 0..2: MSB, LSB, program change
  ControlArray<cboBankSelControl> cboBankSel;              // 0..2
  ControlArray<cboType2Control> cboType2;                  // 99
  ControlArray<chkMidiChannelControl> chkMidiChannel;      // 13: "All"
  ControlArray<lblMidiChannel2Control> lblMidiChannel2;    // 13

  // Console side: writes n into txtPistonNumber; pistonNumber() reads it back
  // (0 for an empty field, -1 for text that is no number).
  void setPistonNumber(int n);
  int pistonNumber() const;

  // Event handlers; an array handler gets the index of the element that raised it.
  void cboMidiChannel_Change(int index);
  void cboType_Change(int index);
  void cboFunction_Change();
  void cmdCancel_Action();
  void cmdOK_Action();
  void chkBankSel_Action(int index);
  void chkMidiChannel_Action(int index);
  void Event_Activate() override;
  void Event_Open();  // the accessor raises it once, after construction

  // Workers.
  void savePistonInfo();
  void Form_Activate_event();
  void restorePistonInfo();
  void Form_Load_event();

  // The NUM list loaded last into cboMidiChannel(14); 19 before the first load.
  int lastmenutype() const { return lastmenutype_; }

  // Escape and the window manager's close mean Cancel.
  void reject() override;

 private:
  void Layout();
  void CreateControls();
  void CreateControls0();
  void CreateControls1();
  void CreateControls2();

  struct PanelPlan;
  void makePlannedPanels(int first, int last);
  void makePlannedPanel(const PanelPlan& plan);
  void makeBankSelectPanel();
  shaInstructionsControl* makePanel(int g);
  cboTypeControl* makeType(int g, QWidget* panel, const QRect& box);
  cboMidiChannelControl* makeChannel(int g, QWidget* panel, const QRect& box);
  lblTypeControl* makeQuestion(int g, QWidget* panel, const QString& text, const QRect& box, bool multiLine);
  lblMidiChannelControl* makeChannelLabel(int g, QWidget* panel, const QString& text, const QRect& box, bool multiLine);
  cboProgramChangeControl* makeNumber(int g, QWidget* panel);

  void examineOstrelFunction(int c);
  bool recordFitsLists(int gp) const;
  static bool numRowFits(int caseRow, int numRow);
  void restoreControls(const pistonInfo& rec);
  void restoreBankSelect(const pistonInfo& rec);
  void saveControls(int g, pistonInfo& rec) const;
  void setWindowHeight(int height);

  int lastmenutype_ = 19;
  bool opened_ = false;
};

// The single piston dialog; the first call creates it (controls, then its
// open step, which fills the lists) without showing it.
frmPiston* theFrmPiston();
// True once the dialog exists.
bool frmPistonExists();

}  // namespace rvq
