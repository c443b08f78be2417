#pragma once
// The window side of the protocol's UI seam: the status window, the console
// rows, the menus, the MIDI device dialog, the file dialogs and the message
// box of a packing error.
#include "protocol/seams.h"

namespace rvq {

class QtUiSeam final : public UiSeam {
 public:
  // Status window. Writing to it (title, text, show) makes it when none
  // exists, as the next use after the user's close box should. Looking at it
  // (text, visibility) and hiding it do not: a window the user closed stays
  // closed and reads as hidden, so no empty "Status" window pops back up.
  void setStatusTitle(const std::string& title) override;
  std::string statusText() override;
  void setStatusText(const std::string& text) override;
  void showStatus() override;
  void hideStatus() override;
  bool statusVisible() override;

  void showManuals() override;
  void hideInstructions() override;
  void activateToolbarFunctions() override;
  std::optional<WindowArea> consoleArea() override;
  void showMidiSetupDialog() override;
  std::optional<std::string> chooseOpenFile() override;
  std::optional<SaveChoice> chooseSaveFile(const std::string& defaultName) override;
  void reportConversionError(const std::string& text) override;
};

// Installs the window side as the protocol's UI seam (once, at start-up).
void installQtUiSeam();

}  // namespace rvq
