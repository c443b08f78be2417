#pragma once
// Shared set-up of the fuzz targets: a private preferences folder, no trace
// output, and a model put back to its start-up values before every input so
// that a finding replays from its input alone.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "protocol/transmitQueue.h"
#include "protocol/initApp.h"
#include "model/modMcuGlobals.h"
#include "model/trace.h"
#include "protocol/dispatcher.h"
#include "protocol/seams.h"
#include "protocol/sequencer.h"

namespace rvq::fuzz {

// A property the target checks has failed: report it and crash, so that
// libFuzzer keeps the input like any other finding.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz property failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}
#define RVQ_FUZZ_CHECK(cond)                      \
  do {                                            \
    if (!(cond)) ::rvq::fuzz::fail(#cond);        \
  } while (0)

inline std::filesystem::path& privateHome() {
  static std::filesystem::path home;
  return home;
}

// The preferences file is looked up in the user's config folder. Every
// target gets a fresh folder of its own, so no run reads or writes the real
// user's file, and parallel targets do not see each other's.
inline void setUpOnce() {
  // Under TMPDIR when one is given, so a run writes nowhere else.
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/rvq-fuzz-XXXXXX";
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) fail("cannot create a private HOME");
  std::filesystem::path& home = privateHome();
  home = made;
  std::filesystem::create_directories(home / ".config");
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(privateHome(), ignored);
  });
  setTraceSink([](std::string_view) {});
}

// The model as the application has it right after start-up.
inline void resetModel() {
  resetModelForTests();
  initApp();
  resetSequencerForTests();
  startProgramImage();
  unitOperationStarted();
  midiOutQueue().clear();
  ui().setStatusText("");
  ui().hideStatus();
}

inline std::string_view asText(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace rvq::fuzz
