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
#include <map>

namespace rvq {

class frmPiston : public QDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 501;
  static constexpr int kHeight = 191;          // every group but Bank Select
  static constexpr int kBankSelectHeight = 269;
  static constexpr int kButtonTop = 154;
  static constexpr int kBankSelectButtonTop = 232;

  // One element of a control array: a control of kind Base that knows its index.
  template <class Base, class Tag>
  class Element : public Base {
   public:
    Element(int index, QWidget* parent) : Base(parent), index_(index) {}
    int index() const { return index_; }

   private:
    int index_;
  };

  // A control array whose indexes need not be contiguous. a(i) is nullptr
  // for an index the array does not have.
  template <class T>
  class ControlArray {
   public:
    T* operator()(int index) const {
      auto it = elements_.find(index);
      return it == elements_.end() ? nullptr : it->second;
    }
    void add(T* element) { elements_[element->index()] = element; }
    const std::map<int, T*>& elements() const { return elements_; }

   private:
    std::map<int, T*> elements_;
  };

  // The rounded rectangle of one function group; the parent of its controls.
  class Panel : public QWidget {
   public:
    explicit Panel(QWidget* parent) : QWidget(parent) {}

   protected:
    void paintEvent(QPaintEvent* event) override;
  };

  using shaInstructionsControl = Element<Panel, struct shaInstructionsTag>;
  using lblTypeControl = Element<QLabel, struct lblTypeTag>;
  using cboTypeControl = Element<QComboBox, struct cboTypeTag>;
  using lblMidiChannelControl = Element<QLabel, struct lblMidiChannelTag>;
  using cboMidiChannelControl = Element<QComboBox, struct cboMidiChannelTag>;
  using cboProgramChangeControl = Element<QComboBox, struct cboProgramChangeTag>;
  using lblBankSelControl = Element<QLabel, struct lblBankSelTag>;
  using chkBankSelControl = Element<QCheckBox, struct chkBankSelTag>;
  using cboBankSelControl = Element<QComboBox, struct cboBankSelTag>;
  using cboType2Control = Element<QComboBox, struct cboType2Tag>;
  using chkMidiChannelControl = Element<QCheckBox, struct chkMidiChannelTag>;
  using lblMidiChannel2Control = Element<QLabel, struct lblMidiChannel2Tag>;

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
  ControlArray<shaInstructionsControl> shaInstructions;  // 0..14, 99
  ControlArray<lblTypeControl> lblType;                  // 0..14, 99
  ControlArray<cboTypeControl> cboType;                  // 0..14, 99; 14 is the OSTREL CASE list
  ControlArray<lblMidiChannelControl> lblMidiChannel;    // 0..14, 99
  ControlArray<cboMidiChannelControl> cboMidiChannel;    // 0..14, 99; 14 is the OSTREL NUM list
  ControlArray<cboProgramChangeControl> cboProgramChange;  // 7, 10, 12
  ControlArray<lblBankSelControl> lblBankSel;            // 0..2
  ControlArray<chkBankSelControl> chkBankSel;            // 0..2: MSB, LSB, program change
  ControlArray<cboBankSelControl> cboBankSel;            // 0..2
  ControlArray<cboType2Control> cboType2;                // 99
  ControlArray<chkMidiChannelControl> chkMidiChannel;    // 13: "All"
  ControlArray<lblMidiChannel2Control> lblMidiChannel2;  // 13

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
  void Event_Activate();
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

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void Layout();
  void CreateControls();
  void CreateControls0();
  void CreateControls1();
  void CreateControls2();

  shaInstructionsControl* makePanel(int g);
  cboTypeControl* makeType(int g, QWidget* panel, const QRect& box);
  cboMidiChannelControl* makeChannel(int g, QWidget* panel, const QRect& box);
  lblTypeControl* makeQuestion(int g, QWidget* panel, const QString& text, const QRect& box, bool multiLine);
  lblMidiChannelControl* makeChannelLabel(int g, QWidget* panel, const QString& text, const QRect& box,
                                          bool multiLine);
  cboProgramChangeControl* makeNumber(int g, QWidget* panel);

  void examineOstrelFunction(int c);
  bool recordFitsLists(int gp) const;
  void setWindowHeight(int height);

  int lastmenutype_ = 19;
  bool opened_ = false;
  // The showing already ran the activation; the activate event that may follow it is the same one.
  bool activatedByShow_ = false;
};

// The single piston dialog; the first call creates it (controls, then its
// open step, which fills the lists) without showing it.
frmPiston* theFrmPiston();
// True once the dialog exists.
bool frmPistonExists();

}  // namespace rvq
