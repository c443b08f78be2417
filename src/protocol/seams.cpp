/*
 * Holds the installed UI and transport as plain pointers and falls back to do-nothing
 * implementations. setUi and setTransport take no ownership, so an installed seam must stay alive
 * for as long as it is installed.
 */
#include "protocol/seams.h"

namespace rvq {
namespace {

// Keeps the status text and its visibility, so that appendStatusLine and the visibility checks
// behave consistently without a display. Every dialog answers as if the user had cancelled.
class NullUi final : public UiSeam {
 public:
  void setStatusTitle(const std::string&) override {}
  std::string statusText() override { return text_; }
  void setStatusText(const std::string& text) override { text_ = text; }
  void showStatus() override { visible_ = true; }
  void hideStatus() override { visible_ = false; }
  bool statusVisible() override { return visible_; }
  void showManuals() override {}
  void hideInstructions() override {}
  void activateToolbarFunctions() override {}
  std::optional<WindowArea> consoleArea() override { return std::nullopt; }
  void showMidiSetupDialog() override {}
  std::optional<std::string> chooseOpenFile() override { return std::nullopt; }
  std::optional<SaveChoice> chooseSaveFile(const std::string&) override { return std::nullopt; }
  void reportConversionError(const std::string&) override {}

 private:
  std::string text_;
  bool visible_ = false;
};

class NullTransport final : public TransportSeam {
 public:
  void handleTransmitQueue() override {}
  void receiveData() override {}
  void closeDevices() override {}
};

NullUi nullUi;
NullTransport nullTransport;
UiSeam* currentUi = &nullUi;
TransportSeam* currentTransport = &nullTransport;

}  // namespace

UiSeam& ui() { return *currentUi; }
void setUi(UiSeam* seam) { currentUi = seam ? seam : &nullUi; }
// The text is read and then written through the current seam; starting from an empty text, the
// result begins with a newline before the line.
void appendStatusLine(const std::string& line) { ui().setStatusText(ui().statusText() + "\n" + line); }
TransportSeam& transport() { return *currentTransport; }
void setTransport(TransportSeam* seam) { currentTransport = seam ? seam : &nullTransport; }

}  // namespace rvq
