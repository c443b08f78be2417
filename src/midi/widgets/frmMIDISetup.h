#pragma once
// The MIDI device dialog: two lists of the MIDI endpoints, OK opens the
// chosen input and output, Cancel leaves them closed. Every activation
// closes the ports the dialog opened before and rebuilds the lists, with the
// remembered rows preselected. Shown modally, hidden (never closed).
//
// Escape hides the dialog like the console's Escape does: neither OK's nor
// Cancel's work runs. When OK cannot open the chosen input or output, the
// dialog stays up and says which port failed and why.
#include <QDialog>
#include <QRect>
#include <cstdint>
#include <string>
#include <vector>

#include "model/widgets/windowShowing.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace rvq {

class frmMIDISetup : public ConsoleDialog {
  Q_OBJECT
 public:
  static constexpr int kWidth = 326;
  static constexpr int kHeight = 166;

  frmMIDISetup();

  // Controls, in creation order.
  QPushButton* CmdCancel = nullptr;
  QPushButton* CmdOk = nullptr;
  QLabel* lblMIDISetup = nullptr;
  QWidget* RoundRectangle1 = nullptr;
  QLabel* Label1 = nullptr;  // child of RoundRectangle1
  QComboBox* ComboMidiIn = nullptr;
  QLabel* Label2 = nullptr;
  QComboBox* ComboMidiOut = nullptr;
  // Below the buttons, shown only while the choice cannot be remembered for
  // the next run (it says why); the dialog grows to hold it.
  QLabel* lblNotRemembered = nullptr;
  // Below the buttons (and that line), shown only while it says why OK could
  // not open a port; the dialog grows to hold it.
  QLabel* lblPortError = nullptr;

  // One entry per list row: the endpoint of that row, -1 for the placeholder.
  std::vector<std::int32_t> MidiInIndexes;
  std::vector<std::int32_t> MidiOutIndexes;

  // The transport's state, seen through the dialog.
  std::int32_t sw() const;
  bool midiActive() const;

  // Shows the dialog modally; returns when it is hidden.
  int ShowModal();

  // Handlers and workers.
  void CmdCancel_Action();
  void CmdOk_Action();
  void Event_Open();
  void Event_Activate() override;
  void cmdCancel_Click();
  void cmdOK_Click();
  void Form_Load_event();
  // Places the dialog over a console content area (left, top, width, height).
  void placeOver(const QRect& console);

  void writeSysex(const std::string& message, bool send);
  void receiveData();
  void CloseDevices();

 protected:
  bool OpenReadDevice(std::int32_t source, const std::string& tag, std::string* why);
  bool OpenWriteDevice(std::int32_t destination, const std::string& tag, std::string* why);
  void hideEvent(QHideEvent* event) override;

 private:
  void Layout();
  void CreateControls();
  void CreateControls0();
  void addEndpointRows(std::int32_t endpoint, bool output);
  void addDeviceRow(std::int32_t endpoint, const std::string& name, bool output, bool fromConnectionList);
  // Shows `line` under the buttons, or hides the line when it is empty.
  void showPortError(const QString& line);
  // Says under the buttons why the choice will not be remembered, or hides
  // the line when nothing stands in the way.
  void showNotRemembered();
  // Stacks the lines that show under the buttons and sizes the dialog to them.
  void placeLines();
};

// The single instance; the first call creates it (controls, then its open
// step, which places it over the console window) without showing it.
frmMIDISetup* theFrmMIDISetup();
bool frmMIDISetupExists();

}  // namespace rvq
