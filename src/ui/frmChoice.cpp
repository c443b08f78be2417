#include "ui/frmChoice.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "model/trace.h"
#include "model/version.h"
#include "model/widgets/pictures.h"
#include "protocol/transmitQueue.h"
#include "ui/frmMain.h"
#include "ui/mnuMain.h"

namespace rvq {

namespace {

frmChoice* instance = nullptr;

std::function<void(int)>& exitFunction() {
  static std::function<void(int)> exit;
  return exit;
}

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text, const QRect& geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setWordWrap(true);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, Qt::black);
  label->setPalette(palette);
  return label;
}

QFont boldPixelFont(int pixels) {
  QFont font("Verdana");  // falls back to the system's sans serif where Verdana is missing
  font.setPixelSize(pixels);
  font.setBold(true);
  return font;
}

// A label inside a panel is given in window coordinates; Qt wants it
// relative to the panel.
QRect inPanel(const QWidget* panel, int left, int top, int width, int height) {
  return QRect(left - panel->x(), top - panel->y(), width, height);
}

}  // namespace

// ---------------------------------------------------------------- choice panel

// Drawn on whole pixels, without smoothing.
ChoicePanel::ChoicePanel(QWidget* parent) : RoundedPanel(parent, {.antialiased = false}) {}

void ChoicePanel::mousePressEvent(QMouseEvent* event) {
  event->accept();
  const QPoint at = event->position().toPoint();
  if (mouseDown) mouseDown(at.x(), at.y());
}

// ---------------------------------------------------------------- window

frmChoice::frmChoice() : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint) {
  instance = this;
  Layout();
  CreateControls();
  // The console's open handler reads and clears txtAction through these.
  setStartActionStorage([this] { return txtAction.toStdString(); },
                        [this](const std::string& text) { txtAction = QString::fromStdString(text); });
  // With no menu bar on this window, Quit is the one command that works
  // from it (its shortcut); the other items have no handler yet.
  if (QAction* quit = theMnuMain()->findEntry("FileQuit")) addAction(quit);
}

frmChoice::~frmChoice() {
  rvq::midiOutQueue().setObserver({});
  setStartActionStorage({}, {});
  if (instance == this) instance = nullptr;
}

void frmChoice::Layout() {
  setObjectName("frmChoice");
  setWindowTitle(QString());
  setFixedSize(kWidth, kHeight);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);
  setAutoFillBackground(true);
  // A dialog frame is centred on the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area(QPoint(0, 0), QSize(kWidth, kHeight));
    area.moveCenter(screen->availableGeometry().center());
    setGeometry(area);
  }
}

void frmChoice::CreateControls() { CreateControls0(); }

void frmChoice::CreateControls0() {
  cmdExit = new QPushButton("E&xit", this);
  cmdExit->setObjectName("cmdExit");
  cmdExit->setGeometry(211, 204, 76, 26);
  connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Action(); });

  midiOutQueue = new QListWidget(this);
  midiOutQueue->setObjectName("midiOutQueue");
  // Below the window's lower edge: never seen.
  midiOutQueue->setGeometry(34, 299, 108, 31);

  shpWizard = new ChoicePanel(this);
  shpWizard->setObjectName("shpWizard");
  shpWizard->setGeometry(138, 68, 223, 55);
  lblWizard = makeLabel(shpWizard, "lblWizard", "Load Current Settings from the RVQ",
                        inPanel(shpWizard, 154, 79, 192, 37));
  lblWizard->setAlignment(Qt::AlignCenter);
  shpWizard->mouseDown = [this](int x, int y) { return shpWizard_MouseDown(x, y); };

  lblCredits = makeLabel(this, "lblCredits", QString(), QRect(532, 68, 326, 114));
  lblCredits->setFont(boldPixelFont(24));
  lblCredits->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  lblNotice = makeLabel(this, "lblNotice", QString(), QRect(538, 201, 326, 27));
  lblNotice->setFont(boldPixelFont(12));
  lblNotice->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  splashTimer = new QTimer(this);
  splashTimer->setObjectName("splashTimer");
  splashTimer->setSingleShot(false);
  connect(splashTimer, &QTimer::timeout, this, [this] { splashTimer_Action(); });

  shpLoad = new ChoicePanel(this);
  shpLoad->setObjectName("shpLoad");
  shpLoad->setGeometry(138, 135, 223, 55);
  lblLoad = makeLabel(shpLoad, "lblLoad", "Open Previously Saved RVQ Configuration",
                      inPanel(shpLoad, 144, 145, 217, 34));
  lblLoad->setAlignment(Qt::AlignCenter);
  shpLoad->mouseDown = [this](int x, int y) { return shpLoad_MouseDown(x, y); };

  // A press on a label's text reaches its panel: anywhere on a panel chooses.
  lblWizard->setAttribute(Qt::WA_TransparentForMouseEvents);
  lblLoad->setAttribute(Qt::WA_TransparentForMouseEvents);

  mirrorQueue();
  // The list shows the transmit queue row for row, oldest first.
  rvq::midiOutQueue().setObserver([this](TransmitQueue::Change change, const std::string& row) {
    switch (change) {
      case TransmitQueue::Change::Appended: midiOutQueue->addItem(QString::fromStdString(row)); break;
      case TransmitQueue::Change::RemovedFirst: delete midiOutQueue->takeItem(0); break;
      case TransmitQueue::Change::Cleared: midiOutQueue->clear(); break;
    }
    // Never let the mirror drift from the queue.
    if (midiOutQueue->count() != rvq::midiOutQueue().count()) mirrorQueue();
  });
}

void frmChoice::mirrorQueue() {
  midiOutQueue->clear();
  for (const auto& row : rvq::midiOutQueue().rows()) midiOutQueue->addItem(QString::fromStdString(row));
}

void frmChoice::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  // Without the picture the window shows its white colour.
  if (const QPixmap* backdrop = newsplash()) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, *backdrop);
  }
}

void frmChoice::closeEvent(QCloseEvent* event) { event->ignore(); }

// ---------------------------------------------------------------- handlers

void frmChoice::cmdExit_Action() { cmdExit_Click_event(); }

bool frmChoice::shpWizard_MouseDown(int, int) {
  lblWizard_Click_event();
  return false;
}

void frmChoice::splashTimer_Action() {
  // The timer keeps firing for the run; every later firing sets the same.
  lblCredits->hide();
  lblNotice->hide();
  lblLoad->show();
  lblWizard->show();
  shpLoad->show();
  shpWizard->show();
  cmdExit->show();
}

bool frmChoice::shpLoad_MouseDown(int, int) {
  lblLoad_Click_event();
  return false;
}

void frmChoice::Event_Open() { Form_Load_event(); }

void frmChoice::cmdExit_Click_event() {
  // The console does not exist yet: nothing is sent, no preferences are written.
  if (exitFunction()) exitFunction()(0);
  else QCoreApplication::exit(0);
}

void frmChoice::Form_Load_event() {
  trace("form_load of frmChoice");
  splashTimer->stop();
  lblLoad->hide();
  lblWizard->hide();
  shpLoad->hide();
  shpWizard->hide();
  cmdExit->hide();
  // The credits take the place of the hidden panels: Left of lblLoad in window coordinates.
  const int left = shpLoad->x() + lblLoad->x();
  lblCredits->move(left, lblCredits->y());
  lblNotice->move(left, lblNotice->y());
  lblCredits->setText("RVQConfig\nby Brindlecote\nVersion " + versionText());
  lblNotice->setText("MIDI set-up for RVQ organ units");
  lblCredits->show();
  lblNotice->show();
  splashTimer->setInterval(3000);
  splashTimer->start();
}

void frmChoice::choose(const char* action) {
  hide();
  txtAction = action;
  // Creating the console runs its open handler, which reads txtAction.
  theFrmMain()->show();
}

void frmChoice::lblLoad_Click_event() { choose("Load"); }
void frmChoice::lblWizard_Click_event() { choose("New"); }

// ---------------------------------------------------------------- accessor

frmChoice* theFrmChoice() {
  if (!instance) {
    auto* window = new frmChoice();
    window->Event_Open();
    window->show();
  }
  return instance;
}

bool frmChoiceExists() { return instance != nullptr; }

void releaseFrmChoice() { delete instance; }

void setExitFunction(std::function<void(int)> exit) { exitFunction() = std::move(exit); }

}  // namespace rvq
