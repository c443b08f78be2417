#pragma once
// The two thin seams through which the protocol reaches the rest of the tool:
// the windows (status window, console rows, menus, dialogs) and the MIDI
// transport (queue drain, receive pump, closing the ports). The real windows
// and transport install themselves here; tests install fakes. Until something
// is installed, a do-nothing implementation answers, so the protocol runs
// without a display.
#include <optional>
#include <string>

namespace rvq {

// What the save dialog gives: the path as the system's bytes, and why no file
// may be written there when the name chosen cannot be told apart from others.
struct SaveChoice {
  std::string path;
  std::string refusal;  // empty when the path may be written
};

// A window's content area on the screen, in pixels.
struct WindowArea {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

class UiSeam {
 public:
  virtual ~UiSeam() = default;

  // Status window `frmStatus` and its text `txtStatus`.
  virtual void setStatusTitle(const std::string& title) = 0;
  virtual std::string statusText() = 0;
  virtual void setStatusText(const std::string& text) = 0;  // moves the insertion point to the end
  virtual void showStatus() = 0;
  virtual void hideStatus() = 0;
  virtual bool statusVisible() = 0;

  // Console window.
  virtual void showManuals() = 0;       // rows of manuals 0..numKeyboards-1, hides the start hint
  virtual void hideInstructions() = 0;  // lblInstructions and shaInstructions
  virtual void activateToolbarFunctions() = 0;
  // Where the console stands, for placing dialogs over it; nullopt when there is none.
  virtual std::optional<WindowArea> consoleArea() = 0;

  // Modal MIDI device dialog; returns when the user has closed it.
  virtual void showMidiSetupDialog() = 0;

  // File dialogs; nullopt when the user cancels. The path is the system's
  // bytes, as open() takes them, not text. A save choice that reaches an
  // existing file has been confirmed by the user.
  virtual std::optional<std::string> chooseOpenFile() = 0;
  virtual std::optional<SaveChoice> chooseSaveFile(const std::string& defaultName) = 0;

  // The modal "Error in conversion at pos" box of the unpacker.
  virtual void reportConversionError(const std::string& text) = 0;
};

class TransportSeam {
 public:
  virtual ~TransportSeam() = default;
  virtual void handleTransmitQueue() = 0;  // one turn of the queue drain
  virtual void receiveData() = 0;          // one run of the receive pump
  virtual void closeDevices() = 0;         // close the MIDI ports
  // Before a load or a write: true when the ports are fit to use, after
  // opening the chosen ones again when the MIDI system has reported an error
  // since they opened; false when that failed (the device dialog then says why).
  virtual bool reopenLostPorts() { return true; }
  // The ring tag of a load or a write met silence once it had gone out. A
  // transport whose ports can die without a word closes every client and
  // opens the chosen ports again; true when they are open again.
  virtual bool reopenSilentPorts() { return false; }
  // The line a no-answer warning starts with, saying what reopenSilentPorts
  // tried last; empty when it tried nothing or a later error of the MIDI
  // system made the line stale.
  virtual std::string silenceNote() { return {}; }
};

UiSeam& ui();
void setUi(UiSeam* seam);  // nullptr restores the do-nothing seam
// Adds `line` to the status text on a line of its own.
void appendStatusLine(const std::string& line);
TransportSeam& transport();
void setTransport(TransportSeam* seam);

}  // namespace rvq
