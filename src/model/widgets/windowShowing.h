#pragma once
// A window whose activation work runs once for every showing and again each
// time the user comes back to it while it is shown.
//
// The activate event after a show() arrives late, or not at all when the
// window system counts the window as active already (often on a re-showing),
// so the showing runs the work itself and the activation that belongs to it
// is skipped. Once the window has lost the activation, or the focus has left
// it for another window, the next activation is a return and runs the work.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QWidget>
#include <QWindow>

#include "model/widgets/consoleOwner.h"

namespace rvq {

template <class Base>
class ShowingWindow : public Base {
 public:
  explicit ShowingWindow(QWidget* parent = nullptr) : Base(parent) {
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focus) {
      if (focus && focus == this->windowHandle()) {
        hadFocus_ = true;
        return;
      }
      if (focus && (focus->flags() & Qt::Popup) == Qt::Popup) return;  // a list's drop-down
      // Focus that moves between other windows before this one had it (an
      // activation still on its way) says nothing about a return.
      if (hadFocus_) activatedByShow_ = false;
      hadFocus_ = false;
    });
  }

  // The window's work on a showing and on every return to it.
  virtual void Event_Activate() = 0;

 protected:
  void showEvent(QShowEvent* event) override {
    Base::showEvent(event);
    // A spontaneous showing is the window system restoring a minimised
    // window: the same showing goes on, and its activation follows.
    if (event->spontaneous() || shownActivated_) return;
    shownActivated_ = true;
    activatedByShow_ = !this->isActiveWindow();
    hadFocus_ = this->windowHandle() && QGuiApplication::focusWindow() == this->windowHandle();
    Event_Activate();
  }

  void hideEvent(QHideEvent* event) override {
    Base::hideEvent(event);
    activatedByShow_ = false;
    if (!event->spontaneous()) shownActivated_ = false;
  }

  bool event(QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowDeactivate) {
      activatedByShow_ = false;
    } else if (type == QEvent::WindowActivate && this->isVisible()) {
      if (activatedByShow_) {
        activatedByShow_ = false;
      } else {
        Event_Activate();
      }
    }
    return Base::event(event);
  }

 private:
  // The activation of the current showing has run.
  bool shownActivated_ = false;
  // The showing ran the activation; the activate event that may follow it is the same one.
  bool activatedByShow_ = false;
  // The focus has been on this window since the showing.
  bool hadFocus_ = false;
};

// A dialog of the console: transient for it from each showing on, so the
// window manager keeps the two together.
class ConsoleDialog : public ShowingWindow<QDialog> {
 public:
  using ShowingWindow::ShowingWindow;

 protected:
  void showEvent(QShowEvent* event) override {
    keepWithConsole(this);
    ShowingWindow::showEvent(event);
  }
};

}  // namespace rvq
