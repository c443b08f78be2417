// The toolbar of the console, its dispatch by item name, the About box and
// the online manual.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>

#include "app/RVQConfig.h"
#include "shell_fixture.h"

namespace rvq::test {

// Receives the addresses that would go to the web browser.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  // Filled by open in call order; the manual test expects exactly one address.
  QList<QUrl> urls;
 public slots:
  // A slot, so setUrlHandler can call it by the name "open".
  void open(const QUrl& url) { urls << url; }
};

namespace {

// The expected form of one toolbar item: icon is the picture service's function, or null for a
// separator, and command is what commandsRun should report for a click.
struct Item {
  const char* name;
  bool separator;
  const char* caption;
  const QPixmap* (*icon)();
  const char* command;
};

// In toolbar order; the separators are captioned "Untitled" and run no command.
const Item kItems[] = {
    {"tbrLoadFIle", false, "Open File", &documentopen, "loadFile"},
    {"tbrSaveFile", false, "Save File", &mediafloppy, "saveFile"},
    {"ToolItem1", true, "Untitled", nullptr, ""},
    {"tbrLoadOrgan", false, "Load from RVQ", &systemsearch, "loadOrgan"},
    {"tbrWriteOrgan", false, "Write to RVQ", &viewrefresh, "writeChanges"},
    {"ToolItem2", true, "Untitled", nullptr, ""},
    {"tbrMidiSetup", false, "MIDI Setup", &preferencessystem, "midiSetup"},
};

class ShellToolbarTest : public ShellTest {};

TEST_F(ShellToolbarTest, SevenItemsInOrderWithCaptionsAndIcons) {
  tbrMain toolbar;
  const QList<QAction*> items = toolbar.actions();
  ASSERT_EQ(items.size(), 7);
  // The public members in the same order, so each pointer is checked against the action at that
  // position.
  const QAction* properties[] = {toolbar.tbrLoadFIle,   toolbar.tbrSaveFile,   toolbar.ToolItem1,   toolbar.tbrLoadOrgan,
                                 toolbar.tbrWriteOrgan, toolbar.ToolItem2,     toolbar.tbrMidiSetup};
  for (int i = 0; i < 7; ++i) {
    const Item& expected = kItems[i];
    SCOPED_TRACE(expected.name);
    QAction* item = items[i];
    EXPECT_EQ(item, properties[i]);
    EXPECT_EQ(item->objectName(), expected.name);
    EXPECT_EQ(item->isSeparator(), expected.separator);
    EXPECT_EQ(item->text(), expected.caption);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_EQ(item->parent(), &toolbar);  // the toolbar owns its items
    if (expected.icon) {
      ASSERT_FALSE(item->icon().isNull());
      // The icon is the picture service's picture, mask included.
      const QPixmap* picture = expected.icon();
      ASSERT_NE(picture, nullptr);
      // Rendering at the pixmap's own size and comparing images checks the pixels and the mask
      // together.
      EXPECT_EQ(item->icon().pixmap(picture->size()).toImage(), picture->toImage());
    } else {
      EXPECT_TRUE(item->icon().isNull());
    }
  }
}

TEST_F(ShellToolbarTest, MissingIconFilesLeaveTheCaptionsOnly) {
  QTemporaryDir empty;
  // The empty folder holds no icon files, and forgetting the cached pictures makes the toolbar
  // look them up again.
  setResourcesFolder(empty.path());
  forgetPicturesForTests();
  tbrMain toolbar;
  for (QAction* item : toolbar.actions()) {
    EXPECT_TRUE(item->icon().isNull()) << item->objectName().toStdString();
    EXPECT_FALSE(item->text().isEmpty());
  }
  // Drops the missing pictures once more after this toolbar is built.
  forgetPicturesForTests();
}

TEST_F(ShellToolbarTest, ClickingAnItemOfTheConsoleRunsItsCommand) {
  frmMain* console = openConsole();
  auto* toolbar = qobject_cast<tbrMain*>(console->tbrMain1);
  ASSERT_NE(toolbar, nullptr);
  EXPECT_EQ(toolbar->objectName(), "tbrMain1");
  commandsRun();
  for (const Item& expected : kItems) {
    // A separator has no button to click.
    if (expected.separator) continue;
    QAction* item = toolbar->findChild<QAction*>(expected.name);
    auto* button = qobject_cast<QToolButton*>(toolbar->widgetForAction(item));
    ASSERT_NE(button, nullptr) << expected.name;
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(commandsRun(), expected.command) << expected.name;
  }
  EXPECT_EQ(midiSetupParent, "frmMain");
}

TEST_F(ShellToolbarTest, SeparatorsAndUnknownNamesDispatchNothingAndAreTraced) {
  frmMain* console = openConsole();
  auto* toolbar = qobject_cast<tbrMain*>(console->tbrMain1);
  ASSERT_NE(toolbar, nullptr);
  QAction stranger("Stranger");
  stranger.setObjectName("tbrLoadFile");  // the real item spells it with a capital I
  commandsRun();
  // Each action goes straight to tbrMain1_Action, which dispatches by object name; separators and
  // unmatched names only write the trace line.
  for (QAction* item : {toolbar->ToolItem1, toolbar->ToolItem2, &stranger}) {
    console->tbrMain1_Action(item);
    const std::string line = "RVQConfig: Bad Toolbar Event = " + item->objectName().toStdString();
    EXPECT_TRUE(traced(line)) << line;
    EXPECT_EQ(commandsRun(), "");
  }
}

TEST_F(ShellToolbarTest, AboutTextHasTheFirmwareLineOnlyOnceAVersionIsKnown) {
  const QString appLines = "RVQConfig by Brindlecote \nVersion " + QString("%1.%2.%3")
                                                                           .arg(RVQ_VERSION_MAJOR)
                                                                           .arg(RVQ_VERSION_MINOR)
                                                                           .arg(RVQ_VERSION_PATCH) +
                           "\n";
  EXPECT_EQ(versionText(), RVQ_VERSION);
  // With no firmware version known, the text ends after the application's version line.
  version.clear();
  EXPECT_EQ(aboutText(), appLines);
  version = "2.07";
  EXPECT_EQ(aboutText(), appLines + "Firmware version: 2.07\n");
}

TEST_F(ShellToolbarTest, AboutBoxShowsTheTextAsPlainTextAndWaits) {
  version = "<b>1.5</b>";  // from a unit: shown as it stands, never as markup
  QString shown;
  Qt::TextFormat format = Qt::AutoText;
  // showAboutBox blocks while the modal box is up, so the timer reads the box from inside its
  // event loop and accepts it.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    shown = box->text();
    format = box->textFormat();
    box->accept();
  });
  showAboutBox(nullptr);
  EXPECT_EQ(shown, aboutText());
  EXPECT_TRUE(shown.endsWith("Firmware version: <b>1.5</b>\n"));
  // With plain text format the tags in the firmware version appear literally.
  EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(ShellToolbarTest, OnlineManualOpensTheConfiguredAddress) {
  UrlCatcher catcher;
  const QUrl manual(QStringLiteral(RVQ_MANUAL_URL));
  ASSERT_TRUE(manual.isValid());
  // Sends the manual's scheme to the catcher so no browser opens; it is unset right after the call
  // so other tests are unaffected.
  QDesktopServices::setUrlHandler(manual.scheme(), &catcher, "open");
  openOnlineManual();
  QDesktopServices::unsetUrlHandler(manual.scheme());
  EXPECT_EQ(catcher.urls, QList<QUrl>{manual});
}

}  // namespace
}  // namespace rvq::test

#include "toolbar_test.moc"
