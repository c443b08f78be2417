#include "ui/frmMain.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QWindow>
#include <algorithm>

#include "midi/widgets/frmMIDISetup.h"
#include "model/modMcuGlobals.h"
#include "model/pistonGroups.h"
#include "model/prefHandler.h"
#include "model/trace.h"
#include "model/widgets/consoleOwner.h"
#include "model/widgets/pictures.h"
#include "protocol/configFile.h"
#include "protocol/initApp.h"
#include "protocol/operations.h"
#include "protocol/seams.h"
#include "protocol/sequencer.h"
#include "ui/consoleLayout.h"
#include "ui/division/frmMIDIChannels.h"
#include "ui/mnuMain.h"
#include "ui/piston/frmPiston.h"
#include "ui/piston/pistonConsole.h"

namespace rvq {
namespace {

frmMain* instance = nullptr;

// A bold, black, top-left caption that wraps: a row's label and the banner's text.
void styleCaption(QLabel* label) {
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setWordWrap(true);
  label->setStyleSheet("color: black;");
}

// Rails 1 and up take the focus when clicked, rail 0 never; only the bottom rail is on the Tab chain.
Qt::FocusPolicy railFocus(int m) {
  if (m == 0) return Qt::NoFocus;
  return m == consoleLayout::kLastRow ? Qt::StrongFocus : Qt::ClickFocus;
}

const char* const kInstructions =
    "To start, choose File>Load to read the RVQ's configuration or choose File>Open to load a saved "
    "configuration file";

ConsoleShell& shell() {
  static ConsoleShell value;
  return value;
}

std::function<void(int)>& quitFunction() {
  static std::function<void(int)> quit;
  return quit;
}

struct StartActionStorage {
  std::string text;
  std::function<std::string()> get;
  std::function<void(const std::string&)> set;
};
StartActionStorage& startActionStorage() {
  static StartActionStorage storage;
  return storage;
}

std::string decimal(long long value) { return std::to_string(value); }

}  // namespace

// ---------------------------------------------------------------- creation

frmMain::frmMain() {
  setObjectName("frmMain");
  Layout();
  CreateControls();
  AddMenuHandlers();
  setConsoleWindow(this);
  // The piston dialog places itself over a rail and refreshes a button.
  pistonConsole::setHooks({
      [] { return ::rvq::theFrmMain()->contentGeometry(); },
      [](int manual) {
        if (manual < 0 || manual >= kManuals) return QRect();
        return ::rvq::theFrmMain()->recPistons[static_cast<std::size_t>(manual)]->geometry();
      },
      [](int gp) { checkAssigned(gp); },
  });
}

frmMain::~frmMain() {
  setConsoleWindow(nullptr);
  pistonConsole::setHooks({});
  // The menu bar is the application's single instance and outlives this
  // window: take it back and leave no handler bound to this window.
  mnuMain* bar = theMnuMain();
  bar->AddMenuHandlers({{"mnuLoadOrgan", {}},
                        {"mnuLoadFile", {}},
                        {"mnuSave", {}},
                        {"mnuWrite", {}},
                        {"mnuMidiSetup", {}},
                        {"mnuViewDocs", {}},
                        {"mnuAbout", {}}});
  bar->setQuitHandler({});
  if (menuWidget() == bar) bar->setParent(nullptr);
}

void frmMain::Layout() {
  setMenuBar(theMnuMain());
  setWindowTitle("RVQConfig by Brindlecote");
  // Document window: close and minimise boxes, no zoom box, not resizable.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  content = new QWidget(this);
  content->setObjectName("content");
  content->setFixedSize(consoleLayout::kContentSize);
  content->setAutoFillBackground(true);
  QPalette palette = content->palette();
  palette.setColor(QPalette::Window, Qt::white);
  content->setPalette(palette);
  setCentralWidget(content);
  layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void frmMain::CreateControls() {
  // Every rail comes before its buttons and the banner before its text.
  for (int m = 0; m < kManuals; ++m) createRow(m);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(100);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1_Action(); });
  Timer1->start();

  createBanner();

  // The toolbar is the window's own, above the content area.
  tbrMain1 = shell().makeToolbar ? shell().makeToolbar(this) : new QToolBar(this);
  tbrMain1->setObjectName("tbrMain1");
  tbrMain1->setMovable(false);
  tbrMain1->setFloatable(false);
  tbrMain1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  addToolBar(Qt::TopToolBarArea, tbrMain1);
  connect(tbrMain1, &QToolBar::actionTriggered, this, [this](QAction* item) { tbrMain1_Action(item); });
}

void frmMain::createRow(int m) {
  const auto um = static_cast<std::size_t>(m);
  const consoleLayout::Row& row = consoleLayout::kRows[um];

  auto* picture = new picKeyboardControl(m, content);
  picture->setObjectName(QString("picKeyboard(%1)").arg(m));
  picture->setBackdrop(keysmall());
  picture->setGeometry(QRect(row.picture, consoleLayout::kPictureSize));
  picture->setVisible(false);
  picture->mouseDown = [this](picKeyboardControl& p, int x, int y) { return picKeyboard_MouseDown(p, x, y); };
  picKeyboard[um] = picture;

  auto* label = new lblKeyboardsControl(m, content);
  label->setObjectName(QString("lblKeyboards(%1)").arg(m));
  styleCaption(label);
  label->setGeometry(QRect(row.label, consoleLayout::kLabelSize));
  label->setVisible(false);
  lblKeyboards[um] = label;

  auto* rail = new recPistonsControl(m, content);
  rail->setObjectName(QString("recPistons(%1)").arg(m));
  rail->setGeometry(consoleLayout::railGeometry(m));
  rail->setFocusPolicy(railFocus(m));
  rail->setVisible(false);
  rail->paint = [this](recPistonsControl& r, QPainter& g) { recPistons_Paint(r, g); };
  recPistons[um] = rail;

  // The buttons after their rail, in piston order (also their focus order).
  for (int p = 0; p < kPistonsPerManual; ++p) {
    const int n = pistonSlot(m, p);
    auto* button = new cmdPistonControl(n, rail);
    button->setObjectName(QString("cmdPiston(%1)").arg(n));
    // Content coordinates of the design, made relative to the rail.
    const QPoint at(consoleLayout::kButtonLeft[um][static_cast<std::size_t>(p)], row.buttonTop);
    button->setGeometry(QRect(at - row.rail, consoleLayout::kButtonSize));
    button->mouseDown = [this](cmdPistonControl& b, int x, int y) { return cmdPiston_MouseDown(b, x, y); };
    cmdPiston[static_cast<std::size_t>(n)] = button;
  }
}

void frmMain::createBanner() {
  shaInstructions = new roundRectangleControl(content);
  shaInstructions->setObjectName("shaInstructions");
  shaInstructions->setGeometry(consoleLayout::kBanner);
  shaInstructions->setVisible(false);

  lblInstructions = new QLabel(QString::fromUtf8(kInstructions), shaInstructions);
  lblInstructions->setObjectName("lblInstructions");
  styleCaption(lblInstructions);
  lblInstructions->setGeometry(consoleLayout::kBannerText.translated(-consoleLayout::kBanner.topLeft()));
}

void frmMain::placeFirst() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  // The window manager's frame is unknown until the window is mapped; its
  // title bar is about as high as a title bar of the style.
  const QRect free = screen->availableGeometry();
  const QSize size = sizeHint();
  const int titleBar = style()->pixelMetric(QStyle::PM_TitleBarHeight);
  const QPoint at(std::max(free.left(), free.center().x() - size.width() / 2),
                  std::max(free.top(), free.center().y() - (size.height() + titleBar) / 2));
  move(at);
  firstFramePosition_ = at;  // applied as the window shows; nothing moves it afterwards
}

QRect frmMain::contentGeometry() const {
  return QRect(content->mapToGlobal(QPoint(0, 0)), consoleLayout::kContentSize);
}

// ---------------------------------------------------------------- handlers

void frmMain::recPistons_Paint(recPistonsControl& rail, QPainter& g) {
  // Black is the drawing context's default colour; the buttons draw over it.
  g.fillRect(QRect(0, 0, rail.width(), rail.height()), Qt::black);
}

bool frmMain::cmdPiston_MouseDown(cmdPistonControl& button, int, int) {
  frmPiston* dialog = ::rvq::theFrmPiston();
  dialog->txtPistonNumber->setText(QString::number(button.index()));
  dialog->exec();
  return false;
}

void frmMain::Timer1_Action() { ::rvq::Timer1_Action(); }

bool frmMain::picKeyboard_MouseDown(picKeyboardControl& picture, int, int) {
  trace("MouseDown on keyboard #", picture.index());
  currentDivision = picture.index();
  ::rvq::theFrmMIDIChannels()->exec();
  return false;
}

void frmMain::tbrMain1_Action(QAction* item) {
  const QString name = item ? item->objectName() : QString();
  if (name == "tbrLoadFIle") loadFile();
  else if (name == "tbrLoadOrgan") loadOrgan();
  else if (name == "tbrSaveFile") saveFile();
  else if (name == "tbrWriteOrgan") writeChanges();
  else if (name == "tbrMidiSetup") midiSetup();
  else trace("RVQConfig: Bad Toolbar Event = " + name.toStdString());
}

void frmMain::AddMenuHandlers() {
  mnuMain* bar = theMnuMain();
  bar->AddMenuHandlers({
      {"mnuLoadOrgan", [this] { return _mnuLoadOrgan_Action(); }},
      {"mnuLoadFile", [this] { return _mnuLoadFile_Action(); }},
      {"mnuSave", [this] { return _mnuSave_Action(); }},
      {"mnuWrite", [this] { return _mnuWrite_Action(); }},
      {"mnuMidiSetup", [this] { return _mnuMidiSetup_Action(); }},
      {"mnuViewDocs", [this] { return _mnuViewDocs_Action(); }},
      {"mnuAbout", [this] { return _mnuAbout_Action(); }},
  });
  // Quit closes the console as its close box does, which ends the run.
  bar->setQuitHandler([this] { close(); });
}

// clang-format off
bool frmMain::_mnuLoadOrgan_Action() { loadOrgan(); return true; }
bool frmMain::_mnuLoadFile_Action() { loadFile(); return true; }
bool frmMain::_mnuSave_Action() { saveFile(); return true; }
bool frmMain::_mnuWrite_Action() { writeChanges(); return true; }
bool frmMain::_mnuMidiSetup_Action() { midiSetup(); return true; }
// clang-format on

bool frmMain::_mnuViewDocs_Action() {
  if (shell().openManual) shell().openManual();
  else QDesktopServices::openUrl(QUrl(QStringLiteral(RVQ_MANUAL_URL)));
  return true;
}

bool frmMain::_mnuAbout_Action() {
  if (shell().showAbout) shell().showAbout();
  return true;
}

void frmMain::loadOrgan() { ::rvq::loadOrgan(); }
void frmMain::loadFile() { ::rvq::loadFile(); }
void frmMain::saveFile() { ::rvq::saveFile(); }

void frmMain::midiSetup() {
  midiSetupParent = "frmMain";
  ui().showMidiSetupDialog();
}

// ---------------------------------------------------------------- events

void frmMain::Event_Open() {
  trace("RVQ/frmMain/Form_Load");
  initApp();
  resetGlobals();
  initMain();
  for (int i = 0; i < kManuals; ++i) createControls(i, false);

  const std::string action = startAction();
  if (action == "New") {
    trace("RVQ/frmMain/loadOrgan");
    setStartAction("");
    loadOrgan();
  } else if (action == "Load") {
    trace("RVQ/frmMain/loadFile");
    setStartAction("");
    loadFile();
  } else {
    trace("RVQ/frmMain/no action: " + action);
  }
}

void frmMain::Event_Close() {
  if (::rvq::midiSetup) transport().closeDevices();
  // A choice that cannot be kept was said in the device dialog when it
  // opened; the trace has its line.
  if (MIDIinDevice != 0 && MIDIoutDevice != 0) (void)savePrefBin(kPrefFileName, MIDIinDeviceName, MIDIoutDeviceName);
  if (quitFunction()) quitFunction()(0);
  else QCoreApplication::exit(0);
}

bool frmMain::Event_KeyDown(const QString& key) {
  if (key == QString(QChar(27))) {
    // Dialogs that were never made are not on screen: nothing to hide.
    if (frmPistonExists()) ::rvq::theFrmPiston()->hide();
    if (frmMIDIChannelsExists()) ::rvq::theFrmMIDIChannels()->hide();
    if (frmMIDISetupExists()) ::rvq::theFrmMIDISetup()->hide();
  }
  return false;
}

void frmMain::closeEvent(QCloseEvent* event) {
  // The window cannot refuse: closing always ends the run, once.
  event->accept();
  if (closing_) return;
  closing_ = true;
  Event_Close();
}

void frmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!firstFramePosition_) return;
  // The first position is the frame's: the window manager puts its title bar
  // there instead of above it. The platform window still has its default
  // size here; give it the real one first, so that showing sends no further
  // geometry that would turn the position back into the content area's.
  if (QWindow* handle = windowHandle()) {
    handle->resize(size());
    handle->setFramePosition(*firstFramePosition_);
  }
  firstFramePosition_.reset();
}

void frmMain::keyPressEvent(QKeyEvent* event) {
  const QString key = event->key() == Qt::Key_Escape ? QString(QChar(27)) : event->text();
  Event_KeyDown(key);
  QMainWindow::keyPressEvent(event);
}

// ---------------------------------------------------------------- accessor

frmMain* theFrmMain() {
  if (!instance) {
    instance = new frmMain();
    instance->placeFirst();
    instance->show();
    instance->Event_Open();
  }
  return instance;
}

bool frmMainExists() { return instance != nullptr; }

frmMain* frmMainIfAny() { return instance; }

void releaseFrmMainForTests() {
  delete instance;
  instance = nullptr;
}

// ---------------------------------------------------------------- rows

void showManuals() {
  for (int i = 0; i < kManuals; ++i) createControls(i, i < numKeyboards);
  frmMain* window = theFrmMain();
  window->shaInstructions->setVisible(false);
  window->lblInstructions->setVisible(false);
}

void createControls(int manual, bool flag) {
  trace("RVQ/createControls for manual #" + decimal(manual) + "=" + (flag ? "True" : "False"));
  // Only the manuals' rows exist; a negative index is refused like one past the last.
  if (manual >= kManuals || manual < 0) {
    trace("createControls(): ERROR");
    return;
  }
  frmMain* window = theFrmMain();
  const auto m = static_cast<std::size_t>(manual);
  window->picKeyboard[m]->setVisible(flag);
  window->lblKeyboards[m]->setVisible(flag);
  window->recPistons[m]->setVisible(flag);
  window->lblKeyboards[m]->setText(QString::fromStdString("Manual #" + decimal(manual + 1)));
  for (int p = 0; p < kPistonsPerManual; ++p) {
    const int gp = pistonSlot(manual, p);
    window->cmdPiston[static_cast<std::size_t>(gp)]->setVisible(flag);
    checkAssigned(gp);
  }
}

void checkAssigned(int gp) {
  if (gp >= kPistonCount || gp < 0) return;
  const pistonInfo& piston = pistonArray[static_cast<std::size_t>(gp)];
  cmdPistonControl* button = theFrmMain()->cmdPiston[static_cast<std::size_t>(gp)];
  const bool assigned = piston.functionGroup() != kUnassigned;
  button->setValue(assigned);
  button->setIconPicture(assigned ? red() : nullptr);
  button->setToolTip(QString::fromStdString(pistonHelpText(piston)));
}

// ---------------------------------------------------------------- shell hooks

std::string startAction() {
  auto& storage = startActionStorage();
  return storage.get ? storage.get() : storage.text;
}

void setStartAction(const std::string& text) {
  auto& storage = startActionStorage();
  if (storage.set) storage.set(text);
  else storage.text = text;
}

void setStartActionStorage(std::function<std::string()> get, std::function<void(const std::string&)> set) {
  auto& storage = startActionStorage();
  storage.get = std::move(get);
  storage.set = std::move(set);
}

void setConsoleShell(ConsoleShell value) { shell() = std::move(value); }

void setQuitFunction(std::function<void(int)> quit) { quitFunction() = std::move(quit); }

}  // namespace rvq
