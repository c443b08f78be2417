// The MIDI device dialog over virtual endpoints, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include "midi/transmitDrain.h"
#include "midi/widgets/frmMIDISetup.h"
#include "midi_fixture.h"
#include "protocol/stateValues.h"
#include "support/account_data.h"
#include "support/fake_seams.h"
#include "support/file_faults.h"
#include "support/private_home.h"
#include "support/trace_capture.h"

namespace rvq::test {
namespace {

// The dialog is one shared instance, hidden before and after each test so every test starts with
// it closed.
class MidiSetupDialogTest : public MidiFixture {
 protected:
  void SetUp() override {
    MidiFixture::SetUp();
    dlg = theFrmMIDISetup();
    dlg->hide();
  }
  void TearDown() override {
    dlg->hide();
    MidiFixture::TearDown();
  }
  // An ASSERT inside this helper leaves only the helper, not the calling test, so callers keep
  // running after a failed show.
  void showDialog() {
    dlg->show();
    ASSERT_TRUE(dlg->isVisible());
  }
  // Both rows chosen over a valid set-up: what a dismissal without OK or
  // Cancel must leave as it is.
  void showWithBothRowsChosen() {
    vb->addSource("Keys");
    vb->addDestination("Ring");
    showDialog();
    // Row 0 of each list is the placeholder, so row 1 is the first endpoint.
    dlg->ComboMidiIn->setCurrentIndex(1);
    dlg->ComboMidiOut->setCurrentIndex(1);
    // Both flags are set to the opposite of what OK and Cancel leave, and the status-window counts
    // are recorded, so a dismissal that runs either button shows up in the checks.
    midiSetup = true;
    MidiSetupCancelled = false;
    hidesBefore = fakeUi.hideCount;
    showsBefore = fakeUi.showCount;
  }
  void expectDismissedWithoutOkOrCancel() {
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_FALSE(MidiSetupCancelled);
    EXPECT_TRUE(midiSetup);
    // MIDIinDevice is only written by OK, so 0 here means no choice was stored.
    EXPECT_EQ(MIDIinDevice, 0) << "not OK";
    EXPECT_EQ(fakeUi.hideCount, hidesBefore);
    EXPECT_EQ(fakeUi.showCount, showsBefore);
  }
  std::vector<std::string> rows(QComboBox* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(); ++i) out.push_back(list->itemText(i).toStdString());
    return out;
  }
  std::int32_t sourceHandle(int number) {
    // The count call lists the endpoints first, so the lookup by number sees the current list.
    CM_MIDIGetNumberOfSources();
    return CM_MIDIGetSource(number);
  }
  std::int32_t destinationHandle(int number) {
    CM_MIDIGetNumberOfDestinations();
    return CM_MIDIGetDestination(number);
  }

  // The preferences' folder is the test's own: the dialog looks at it.
  PrivateHome home;
  frmMIDISetup* dlg = nullptr;
  // Counts how often the status window is hidden and shown; the tests compare these counts before
  // and after an action.
  ScopedFakeUi fakeUi;
  int hidesBefore = 0;
  int showsBefore = 0;
};

TEST_F(MidiSetupDialogTest, DesignedWindowAndControls) {
  EXPECT_EQ(dlg->size(), QSize(326, 166));
  EXPECT_EQ(dlg->minimumSize(), dlg->maximumSize()) << "not resizable";
  EXPECT_TRUE(dlg->windowTitle().isEmpty());
  // Without the close-button hint the only ways out are OK, Cancel, Escape and a window-manager
  // close.
  EXPECT_FALSE(dlg->windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(dlg->CmdOk->text(), "OK");
  EXPECT_EQ(dlg->CmdCancel->text(), "Cancel");
  EXPECT_EQ(dlg->lblMIDISetup->text(), "Set up MIDI ports:");
  EXPECT_EQ(dlg->Label1->text(), "MIDI In Device:");
  EXPECT_EQ(dlg->Label2->text(), "MIDI Out Device:");
  for (QPushButton* b : {dlg->CmdOk, dlg->CmdCancel}) {
    // Neither button is default or auto-default, which is why Return presses nothing in the Escape
    // and Return test.
    EXPECT_FALSE(b->isDefault());
    EXPECT_FALSE(b->autoDefault());
  }
  // Designed in window coordinates, also inside the rounded rectangle.
  const auto at = [this](QWidget* w) { return QRect(w->mapTo(dlg, QPoint(0, 0)), w->size()); };
  EXPECT_EQ(at(dlg->CmdCancel), QRect(175, 121, 73, 25));
  EXPECT_EQ(at(dlg->CmdOk), QRect(79, 121, 73, 25));
  EXPECT_EQ(at(dlg->RoundRectangle1), QRect(20, 36, 286, 73));
  EXPECT_EQ(at(dlg->Label1), QRect(41, 49, 78, 14));
  EXPECT_EQ(at(dlg->ComboMidiIn), QRect(126, 47, 154, 18));
  EXPECT_EQ(at(dlg->Label2), QRect(41, 79, 87, 14));
  EXPECT_EQ(at(dlg->ComboMidiOut), QRect(126, 77, 154, 21));
  // The texts fit their fixed boxes.
  for (QLabel* l : {dlg->lblMIDISetup, dlg->Label1, dlg->Label2}) {
    const QFontMetrics fm(l->font());
    EXPECT_LE(fm.horizontalAdvance(l->text()), l->width()) << l->text().toStdString();
    // Each label may be up to 2 pixels shorter than its font's line height.
    EXPECT_LE(fm.height(), l->height() + 2) << l->text().toStdString();
  }
}

TEST_F(MidiSetupDialogTest, PlacementOverTheConsoleOnceAndKept) {
  dlg->placeOver(QRect(100, 50, 855, 611));
  // 100 + 264.5 and 50 + 222.5 - 60, half pixels dropped.
  EXPECT_EQ(dlg->geometry(), QRect(364, 212, 326, 166));
  showDialog();
  dlg->hide();
  showDialog();
  // The later showings must not move the dialog back over the console.
  EXPECT_EQ(dlg->geometry().topLeft(), QPoint(364, 212));
}

TEST_F(MidiSetupDialogTest, FirstShowingListsEveryEndpointUnderPlaceholders) {
  vb->addSource("Keys A");
  vb->addSource("Keys B");
  vb->addDestination("Ring In");
  showDialog();
  EXPECT_EQ(rows(dlg->ComboMidiIn),
            (std::vector<std::string>{"[Choose a MIDI in device]", "#1: Keys A", "#2: Keys B"}));
  EXPECT_EQ(rows(dlg->ComboMidiOut), (std::vector<std::string>{"[Choose a MIDI out device]", "#1: Ring In"}));
  EXPECT_EQ(dlg->ComboMidiIn->currentIndex(), 0);
  EXPECT_EQ(dlg->ComboMidiOut->currentIndex(), 0);
  // Each index list starts with -1 for the placeholder row, followed by the handles in row order.
  EXPECT_EQ(dlg->MidiInIndexes, (std::vector<std::int32_t>{-1, sourceHandle(0), sourceHandle(1)}));
  EXPECT_EQ(dlg->MidiOutIndexes, (std::vector<std::int32_t>{-1, destinationHandle(0)}));
  EXPECT_EQ(fakeUi.hideCount, 1) << "the status window is hidden on activation";
}

TEST_F(MidiSetupDialogTest, NoEndpointsLeavesOnlyThePlaceholdersAndOkDoesNothing) {
  showDialog();
  EXPECT_EQ(dlg->ComboMidiIn->count(), 1);
  EXPECT_EQ(dlg->ComboMidiOut->count(), 1);
  // With both lists on their placeholders, OK must leave the dialog up.
  QTest::mouseClick(dlg->CmdOk, Qt::LeftButton);
  EXPECT_TRUE(dlg->isVisible());
}

TEST_F(MidiSetupDialogTest, RememberedRowsArePreselected) {
  struct Case {
    std::string remembered;
    int sources;
    int selected;
    int device;
  };
  // The remembered text is a row number. "2" selects row 2 when three sources exist but falls back
  // to 0 with one. "0", "" and "02" all give 0, so only the exact text of an existing row number
  // matches.
  const Case cases[] = {{"2", 3, 2, 2}, {"2", 1, 0, 0}, {"0", 3, 0, 0}, {"", 3, 0, 0}, {"02", 3, 0, 0}};
  for (const Case& c : cases) {
    // Each row runs between its own SetUp and TearDown, so sources and the remembered choice of
    // one row do not reach the next.
    SetUp();
    for (int i = 0; i < c.sources; ++i) vb->addSource("S" + std::to_string(i));
    MIDIinDeviceName = c.remembered;
    showDialog();
    EXPECT_EQ(dlg->ComboMidiIn->currentIndex(), c.selected) << "'" << c.remembered << "' of " << c.sources;
    EXPECT_EQ(MIDIinDevice, c.device) << "'" << c.remembered << "' of " << c.sources;
    TearDown();
  }
}

TEST_F(MidiSetupDialogTest, ConnectedObjectsGiveTheRows) {
  // Source connected to the IDs 0, a (found: an object without entity, shown
  // by its own name) and b (not found): one row, with "#".
  vb->addDevice("Synth endpoint", 502);
  const std::string src = vb->addSource("Interface In");
  vb->setConnectedIds(src, {0, 502, 999});
  // Destinations: one without the property, then one connected to P and Q.
  vb->addDevice("Expander P", 600);
  vb->addDevice("Synth", 500);
  vb->addDestination("Plain Out");
  const std::string iface = vb->addDestination("Interface Out");
  vb->setConnectedIds(iface, {600, 500});
  // Sources whose list gives nothing that can be found have no row.
  const std::string lost = vb->addSource("Lost");
  vb->setConnectedIds(lost, {0, 777});
  const std::string shortList = vb->addSource("Short");
  vb->setData(shortList, "connUniqueID", {0, 0, 1});

  showDialog();
  // ID 0 and the unknown 999 add nothing, and Lost (0, 777) and Short (3 bytes, too short for one
  // ID) get no row at all.
  EXPECT_EQ(rows(dlg->ComboMidiIn), (std::vector<std::string>{"[Choose a MIDI in device]", "#1: Synth endpoint"}));
  EXPECT_EQ(rows(dlg->ComboMidiOut), (std::vector<std::string>{"[Choose a MIDI out device]", "#1: Plain Out",
                                                               "2: Expander P", "3: Synth"}));
  const std::int32_t ifaceHandle = destinationHandle(1);
  // Both connected rows map to Interface Out's handle, the endpoint whose list named them.
  EXPECT_EQ(dlg->MidiOutIndexes, (std::vector<std::int32_t>{-1, destinationHandle(0), ifaceHandle, ifaceHandle}));
  // The single input row maps to Interface In, the first source added.
  EXPECT_EQ(dlg->MidiInIndexes, (std::vector<std::int32_t>{-1, sourceHandle(0)}));
}

TEST_F(MidiSetupDialogTest, EntityAndDeviceNameTheRow) {
  const std::string device = vb->addDevice("Organ Interface", 700);
  const std::string entity = vb->addEntity("Port 1", device, 701);
  const std::string far = vb->addSource("far end", 702);
  vb->setEntity(far, entity);
  const std::string src = vb->addSource("Bus");
  // far end is listed under its own name, while Bus, connected to far end's ID 702, is shown by
  // the name of the device above far end's entity.
  vb->setConnectedIds(src, {702});
  showDialog();
  EXPECT_EQ(rows(dlg->ComboMidiIn),
            (std::vector<std::string>{"[Choose a MIDI in device]", "#1: far end", "#2: Organ Interface"}));
}

TEST_F(MidiSetupDialogTest, OkWithAPlaceholderStaysUp) {
  const std::string src = vb->addSource("Keys");
  vb->addDestination("Ring");
  showDialog();
  dlg->ComboMidiIn->setCurrentIndex(1);
  // Setting the flag first shows that OK clears it even when it opens nothing.
  MidiSetupCancelled = true;
  QTest::mouseClick(dlg->CmdOk, Qt::LeftButton);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_FALSE(MidiSetupCancelled);
  EXPECT_EQ(vb->openInputs(src), 0);
  EXPECT_EQ(MIDIinDevice, 0);
  EXPECT_FALSE(dlg->midiActive());
}

TEST_F(MidiSetupDialogTest, OkOpensTheChosenDevicesAndStoresTheChoice) {
  vb->addSource("Keys A");
  const std::string b = vb->addSource("Keys B");
  const std::string ring = vb->addDestination("Ring");
  showDialog();
  dlg->ComboMidiIn->setCurrentIndex(2);
  dlg->ComboMidiOut->setCurrentIndex(1);
  TraceCapture trace;
  QTest::mouseClick(dlg->CmdOk, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  // The row numbers are stored both as integers and as their text.
  EXPECT_EQ(MIDIinDevice, 2);
  EXPECT_EQ(MIDIinDeviceName, "2");
  EXPECT_EQ(MIDIoutDevice, 1);
  EXPECT_EQ(MIDIoutDeviceName, "1");
  EXPECT_TRUE(dlg->midiActive());
  EXPECT_EQ(fakeUi.showCount, 1);
  EXPECT_EQ(vb->openInputs(b), 1);
  // sw answers the handle of the destination chosen in row 1.
  EXPECT_EQ(dlg->sw(), destinationHandle(0));
  EXPECT_EQ(trace.lines, (std::vector<std::string>{
                             "RVQ: Connecting MIDI In device IN(index=" + std::to_string(sourceHandle(1)) + ")",
                             "RVQ: Connecting MIDI Out device OUT(index=" + std::to_string(destinationHandle(0)) + ")"}));
  EXPECT_FALSE(midiSetup) << "OK never sets midiSetup";

  // The status window stays hidden while a result is shown.
  state = STATE_SHOW_RESULT;
  showDialog();
  QTest::mouseClick(dlg->CmdOk, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(fakeUi.showCount, 1);
  (void)ring;
}

TEST_F(MidiSetupDialogTest, SecondShowingClosesThePortsThenCancelLeavesThemClosed) {
  const std::string src = vb->addSource("Keys");
  vb->addDestination("Ring");
  showDialog();
  dlg->ComboMidiIn->setCurrentIndex(1);
  dlg->ComboMidiOut->setCurrentIndex(1);
  QTest::mouseClick(dlg->CmdOk, Qt::LeftButton);
  ASSERT_EQ(vb->openInputs(src), 1);
  midiSetup = true;

  // Showing the dialog again closes what the first OK opened but keeps both rows selected.
  showDialog();
  EXPECT_EQ(vb->openInputs(src), 0) << "activation disposed of the client";
  EXPECT_EQ(dlg->ComboMidiIn->currentIndex(), 1);
  EXPECT_EQ(dlg->ComboMidiOut->currentIndex(), 1);
  const int hides = fakeUi.hideCount;
  QTest::mouseClick(dlg->CmdCancel, Qt::LeftButton);
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(MidiSetupCancelled);
  EXPECT_FALSE(midiSetup);
  // Cancel hides the status window once more, clears midiSetup, reopens nothing and keeps the
  // stored choice.
  EXPECT_EQ(fakeUi.hideCount, hides + 1);
  EXPECT_EQ(vb->openInputs(src), 0);
  EXPECT_EQ(MIDIinDevice, 1) << "the choice stays";
}

TEST_F(MidiSetupDialogTest, ReactivationRebuildsTheListsAndDropsUnconfirmedPicks) {
  vb->addSource("Keys A");
  vb->addSource("Keys B");
  MIDIinDeviceName = "1";
  showDialog();
  ASSERT_EQ(dlg->ComboMidiIn->currentIndex(), 1);
  vb->addSource("Keys C");
  dlg->ComboMidiIn->setCurrentIndex(2);
  QEvent away(QEvent::WindowActivate);  // the first one after a showing belongs to it
  QApplication::sendEvent(dlg, &away);
  QEvent back(QEvent::WindowActivate);
  QApplication::sendEvent(dlg, &back);
  // The rebuilt list has the placeholder plus three sources, and the selection returns to the
  // remembered row 1, not the unconfirmed row 2.
  EXPECT_EQ(dlg->ComboMidiIn->count(), 4);
  EXPECT_EQ(dlg->ComboMidiIn->currentIndex(), 1);
}

// After the hide and show, a deactivate then activate must still rebuild the list and pick up Keys
// B.
TEST_F(MidiSetupDialogTest, ReshowingWithoutItsOwnActivateStillRebuildsOnTheNextActivation) {
  vb->addSource("Keys A");
  showDialog();
  dlg->hide();
  showDialog();  // a re-showing that raises no activate event of its own
  vb->addSource("Keys B");
  QEvent away(QEvent::WindowDeactivate);  // the user switches to another application
  QApplication::sendEvent(dlg, &away);
  QEvent back(QEvent::WindowActivate);  // and back
  QApplication::sendEvent(dlg, &back);
  EXPECT_EQ(rows(dlg->ComboMidiIn),
            (std::vector<std::string>{"[Choose a MIDI in device]", "#1: Keys A", "#2: Keys B"}));
}

// A port that cannot be opened keeps the dialog up with a line that names
// the port and gives the MIDI system's reason (or plain words when it gave
// none); nothing of the choice is stored, nothing stays open, and a later OK
// that succeeds hides the dialog with the line gone.
TEST_F(MidiSetupDialogTest, PortThatCannotBeOpenedKeepsTheDialogUpAndSaysWhy) {
  struct Case {
    const char* what;
    // fault is applied after both rows are chosen, and line is the expected label text. trace is
    // one line that must appear among the traced lines.
    std::function<void(midi::VirtualBackend&, const std::string& src, const std::string& ring)> fault;
    std::function<void(midi::VirtualBackend&)> mend;  // null: not mended here
    std::string line;
    std::string trace;
  };
  const std::vector<Case> cases = {
      {"input refused, with the library's words",
       [](midi::VirtualBackend& v, const std::string&, const std::string&) {
         v.setOpenFails(true);
         v.setFailureReason("MidiInJack::initialize: JACK server not running?");
       },
       [](midi::VirtualBackend& v) { v.setOpenFails(false); },
       "Could not open MIDI In \"Keys\": MidiInJack::initialize: JACK server not running?",
       "error : CM_MIDIPortConnectSource: MidiInJack::initialize: JACK server not running?"},
      {"output gone since the listing, no words",
       [](midi::VirtualBackend& v, const std::string&, const std::string& ring) { v.removeEndpoint(ring); }, nullptr,
       "Could not open MIDI Out \"Ring\": the port is gone", "error : CM_MIDIPortConnectDestination"},
      {"a set-up step of the input side",
       [](midi::VirtualBackend& v, const std::string&, const std::string&) { v.setRestartStatus(-7); },
       [](midi::VirtualBackend& v) { v.setRestartStatus(0); }, "Could not open MIDI In \"Keys\": CM_MIDIRestart",
       "CM_MIDIRestart"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // TearDown then SetUp gives every row a fresh fixture, backend and dialog.
    TearDown();
    SetUp();
    const std::string src = vb->addSource("Keys");
    const std::string ring = vb->addDestination("Ring");
    showDialog();
    dlg->ComboMidiIn->setCurrentIndex(1);
    dlg->ComboMidiOut->setCurrentIndex(1);
    c.fault(*vb, src, ring);
    const int shows = fakeUi.showCount;
    TraceCapture trace;
    QTest::mouseClick(dlg->CmdOk, Qt::LeftButton);
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_TRUE(dlg->lblPortError->isVisible());
    EXPECT_EQ(dlg->lblPortError->text().toStdString(), c.line);
    EXPECT_GE(dlg->lblPortError->geometry().top(), dlg->CmdOk->geometry().bottom());
    EXPECT_LE(dlg->lblPortError->geometry().bottom(), dlg->height()) << "the dialog grows to hold the line";
    // Other lines may also be traced, so only the presence of the expected one is checked.
    EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), c.trace), trace.lines.end());
    EXPECT_EQ(MIDIinDevice, 0);
    EXPECT_EQ(MIDIoutDevice, 0);
    EXPECT_FALSE(dlg->midiActive());
    EXPECT_EQ(fakeUi.showCount, shows) << "no status window";
    EXPECT_FALSE(MidiSetupCancelled);
    EXPECT_EQ(vb->openInputs(src), 0) << "what opened is closed again";
    EXPECT_EQ(dlg->sw(), 0) << "nothing goes to an earlier device";
    // A row without a mend, such as the output that is gone, ends after the failure checks.
    if (!c.mend) continue;

    c.mend(*vb);
    QTest::mouseClick(dlg->CmdOk, Qt::LeftButton);
    EXPECT_FALSE(dlg->isVisible());
    EXPECT_EQ(MIDIinDevice, 1);
    EXPECT_EQ(vb->openInputs(src), 1);
    EXPECT_EQ(vb->openOutputs(ring), 1) << "the output opens with OK";
    // A new showing must hide the error line and shrink the dialog back to its designed size.
    showDialog();
    EXPECT_FALSE(dlg->lblPortError->isVisible()) << "a new showing starts without the line";
    EXPECT_EQ(dlg->size(), QSize(326, 166));
  }
}

// Root with HOME in another user's home could not keep the choice and nothing
// on screen said so: the user chose the ports at every start. The line says
// why, in the trace's words, each time the dialog opens while it holds, and
// a port error goes below it.
TEST_F(MidiSetupDialogTest, SaysWhenTheChoiceWillNotBeRemembered) {
  ASSERT_TRUE(home.isValid());
  const std::string own = QFile::encodeName(home.path()).toStdString();
  const std::string theirs = own + "/theirs";
  // Her home is opened to others so the folders made under it can be reached by another user.
  ASSERT_EQ(::chmod(own.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::string home;
    std::string line;  // empty: none
  };
  // Her own link in her home to a folder of root's, which root's write would follow.
  const std::string linked = own + "/linked";
  const std::string roots = own + "/roots";
  ASSERT_EQ(::mkdir(linked.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(roots.c_str(), 0700), 0);
  ASSERT_EQ(::mkdir((roots + "/config").c_str(), 0700), 0);
  // A write to linked/.qttest/config would follow this link into roots/config, a folder only root
  // can enter.
  ASSERT_EQ(::symlink(roots.c_str(), (linked + "/.qttest").c_str()), 0);
  // Hers: nobody's where the tests run as root; elsewhere those rows are not run.
  const bool asRoot = ::geteuid() == 0;
  // Off root the check is skipped, because the left side of the || is already true.
  for (const std::string& hers : {theirs, linked, linked + "/.qttest"})
    ASSERT_TRUE(!asRoot || giveTo(hers, kNobody));
  const Case cases[] = {
      {"own home", own, ""},
      {"nobody's home without a configuration folder", theirs,
       "The choice will not be remembered: the folder " + theirs + "/.qttest/config is not there, and the folder " +
           theirs + " above it belongs to nobody, not to root who runs the tool"},
      {"nobody's link to a folder of root's", linked,
       "The choice will not be remembered: the folder " + linked + ", on the way to " + linked +
           "/.qttest/config, belongs to nobody, not to root who runs the tool"},
      // The system resolves ".." through a link where Qt takes it out by name.
      {"a home with \"..\" in it", roots + "/..",
       "The choice will not be remembered: the configuration folder " + roots +
           "/../.qttest/config (HOME) has \".\" or \"..\" in it"},
  };
  vb->addSource("Keys");
  vb->addDestination("Ring");
  RowsNeedingRoot rows("needs root to give the home to another user");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rows that need another user's home are passed over when not running as root, and the list of
    // passed-over rows becomes a skip at the end.
    if ((c.home == theirs || c.home == linked) && !rows.runs(c.what)) continue;
    qputenv("HOME", QByteArray::fromStdString(c.home));
    TraceCapture trace;
    // Each case is shown twice, so the line must appear on every showing while the condition
    // holds.
    for (int showing = 0; showing < 2; ++showing) {
      showDialog();
      EXPECT_EQ(dlg->lblNotRemembered->isVisible(), !c.line.empty());
      EXPECT_EQ(dlg->lblNotRemembered->text().toStdString(), c.line);
      if (c.line.empty()) {
        EXPECT_EQ(dlg->size(), QSize(326, 166));
      } else {
        EXPECT_GE(dlg->lblNotRemembered->geometry().top(), dlg->CmdOk->geometry().bottom());
        EXPECT_LE(dlg->lblNotRemembered->geometry().bottom(), dlg->height()) << "the dialog grows to hold the line";
      }
      dlg->hide();
    }
    EXPECT_EQ(trace.lines, std::vector<std::string>{}) << "the trace has its line when the run ends";
    // Only linked/.qttest exists, made by the symlink above, so showing the dialog creates no
    // folder.
    EXPECT_EQ(QFileInfo::exists(QString::fromStdString(c.home + "/.qttest")), c.home == linked)
        << "nothing made by looking";
  }
  // Nothing may be written through the link into root's folder.
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(roots + "/config/RVQconfig")));

  // A port error shows below the line.
  showDialog();
  dlg->ComboMidiIn->setCurrentIndex(1);
  dlg->ComboMidiOut->setCurrentIndex(1);
  vb->setOpenFails(true);
  QTest::mouseClick(dlg->CmdOk, Qt::LeftButton);
  EXPECT_TRUE(dlg->lblNotRemembered->isVisible());
  EXPECT_TRUE(dlg->lblPortError->isVisible());
  EXPECT_GE(dlg->lblPortError->geometry().top(), dlg->lblNotRemembered->geometry().bottom());
  EXPECT_LE(dlg->lblPortError->geometry().bottom(), dlg->height());
  vb->setOpenFails(false);
  if (!rows.passedOver().empty()) GTEST_SKIP() << rows.passedOver();
}

// A user whose group is hers alone (umask 002, as on Ubuntu): her 0775
// folders are her own, and her dotfile manager's link is followed; where
// the group has another member, or her configuration folder may not be
// written, the dialog says the choice will not be remembered and why. She
// is nobody where the tests run as root, else whoever runs them.
TEST_F(MidiSetupDialogTest, PrivateGroupUsersFoldersAreHerOwn) {
  ASSERT_TRUE(home.isValid());
  const bool asRoot = ::geteuid() == 0;
  // She is nobody when the tests run as root, otherwise whoever runs them.
  const uid_t her = droppedUser();
  const std::string base = QFile::encodeName(home.path()).toStdString();
  ASSERT_EQ(::chmod(base.c_str(), 0755), 0);
  const auto made = [&](const std::string& path, mode_t mode) {
    // The chmod after mkdir sets the full mode, because mkdir's mode is reduced by the umask.
    return ::mkdir(path.c_str(), mode) == 0 && ::chmod(path.c_str(), mode) == 0 && giveTo(path, her);
  };
  struct Case {
    const char* what;
    std::vector<uid_t> members;  // of her group
    mode_t configMode;
    bool link;
    std::string line;  // after "The choice will not be remembered: "; %s her home
  };
  const Case cases[] = {
      {"a private group", {her}, 0775, true, ""},
      {"a group with another member", {her, her + 1}, 0775, true,
       "the folder %s, on the way to %s/.qttest/config, may be written by users other than " + nameOf(her) +
           ": its group testers has other members"},
      {"a configuration folder she cannot write", {her}, 0555, false,
       "the folder %s/.qttest/config cannot be written (Permission denied)"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string hers = base + "/her" + std::to_string(n++);
    ASSERT_TRUE(made(hers, 0775));
    ASSERT_TRUE(made(hers + "/.qttest", 0775));
    ASSERT_TRUE(made(hers + "/.qttest/config", c.configMode));
    ASSERT_TRUE(made(hers + "/dotfiles", 0775));
    if (c.link) {
      // Relative to hers/.qttest/config, the link target resolves to hers/dotfiles/RVQconfig.
      ASSERT_EQ(::symlink("../../dotfiles/RVQconfig", (hers + "/.qttest/config/RVQconfig").c_str()), 0);
      ASSERT_TRUE(giveTo(hers + "/.qttest/config/RVQconfig", her));
    }
    std::string line = c.line.empty() ? std::string() : "The choice will not be remembered: " + c.line;
    // Each %s is replaced by her folder, so one case text serves every home the loop makes.
    for (std::size_t at; (at = line.find("%s")) != std::string::npos;) line.replace(at, 2, hers);
    qputenv("HOME", QByteArray::fromStdString(hers));
    // accounts gives her group the listed members, and nobody switches to nobody only when running
    // as root, as the next check asserts.
    const AccountData accounts(c.members);
    const AsNobody nobody;
    ASSERT_EQ(nobody.active(), asRoot);
    showDialog();
    EXPECT_EQ(dlg->lblNotRemembered->isVisible(), !line.empty());
    EXPECT_EQ(dlg->lblNotRemembered->text().toStdString(), line);
    dlg->hide();
  }
}

TEST_F(MidiSetupDialogTest, EscapeAndReturnRunNeitherOkNorCancel) {
  showWithBothRowsChosen();
  // With focus on Cancel, Return still presses nothing because no button is default.
  dlg->CmdCancel->setFocus();
  QTest::keyClick(dlg, Qt::Key_Return);
  EXPECT_TRUE(dlg->isVisible()) << "Return presses no button";
  EXPECT_FALSE(MidiSetupCancelled);

  // Escape hides the dialog without running OK or Cancel, leaving the flags and counts recorded by
  // the helper.
  QTest::keyClick(dlg, Qt::Key_Escape);
  expectDismissedWithoutOkOrCancel();
}

TEST_F(MidiSetupDialogTest, WindowManagerCloseDoesWhatEscapeDoes) {
  showWithBothRowsChosen();
  // close returns true and hides the dialog while the shared instance lives on.
  EXPECT_TRUE(dlg->close());
  expectDismissedWithoutOkOrCancel();
  EXPECT_EQ(theFrmMIDISetup(), dlg) << "hidden, not ended";
}

TEST_F(MidiSetupDialogTest, ModalShowingReturnsWhenTheDialogHides) {
  vb->addSource("Keys");
  vb->addDestination("Ring");
  // The zero-delay timer runs inside ShowModal's event loop, picks both rows and presses OK.
  // ShowModal then returns because OK hid the dialog.
  QTimer::singleShot(0, dlg, [this] {
    dlg->ComboMidiIn->setCurrentIndex(1);
    dlg->ComboMidiOut->setCurrentIndex(1);
    dlg->CmdOk->click();
  });
  dlg->ShowModal();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_EQ(MIDIoutDevice, 1);
  EXPECT_FALSE(MidiSetupCancelled);
}

}  // namespace
}  // namespace rvq::test
