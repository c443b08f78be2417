#include "ui/division/frmMIDIChannels.h"

namespace rvq {

frmMIDIChannels::frmMIDIChannels() : QDialog(nullptr) {}

void frmMIDIChannels::OKButton_Action() { hide(); }
void frmMIDIChannels::CancelButton_Action() { hide(); }
void frmMIDIChannels::cboArchiveAnalogInput_Change(int) {}
void frmMIDIChannels::chkVelocity_Action(int) {}
void frmMIDIChannels::cboAnalogInput_Change(int) {}
void frmMIDIChannels::chkChannel_Action(int) {}
void frmMIDIChannels::chkVelocityOff_Action(int) {}
void frmMIDIChannels::tabMidiChannels_Action(int) {}
void frmMIDIChannels::Event_Activate() {}
void frmMIDIChannels::Event_Open() {}
void frmMIDIChannels::reject() { CancelButton_Action(); }
void frmMIDIChannels::showEvent(QShowEvent* event) { QDialog::showEvent(event); }
void frmMIDIChannels::hideEvent(QHideEvent* event) { QDialog::hideEvent(event); }
void frmMIDIChannels::changeEvent(QEvent* event) { QDialog::changeEvent(event); }
void frmMIDIChannels::Layout() {}
void frmMIDIChannels::CreateControls() {}
void frmMIDIChannels::_CreateControls0() {}
void frmMIDIChannels::_CreateControls1() {}
void frmMIDIChannels::_CreateControls2() {}
void frmMIDIChannels::restoreShoeInfo() {}
void frmMIDIChannels::saveShoeInfo() {}
void frmMIDIChannels::showAllBoxes(int, bool) {}
void frmMIDIChannels::loadAllBoxes(int) {}
void frmMIDIChannels::applyControllerRule(int) {}

namespace {
class frmMIDIChannels* instance = nullptr;
}

class frmMIDIChannels* frmMIDIChannels() {
  if (!instance) instance = new class frmMIDIChannels();
  return instance;
}

bool frmMIDIChannelsExists() { return instance != nullptr; }

}  // namespace rvq
