#pragma once
// The preferences file "RVQconfig" in the user's config folder: the only
// setting kept between runs, the remembered MIDI device rows.
// Layout: 32-bit big-endian version (1), then two strings, each a one-byte
// length followed by its bytes.
#include <string>

namespace rvq {

inline constexpr const char* kPrefFileName = "RVQconfig";

// Reads the file into the two remembered device choices (modMcuGlobals).
void loadMcuIniFile();

// True and both strings set when the file exists and is well formed. A
// missing, short or garbled file gives false and leaves both strings alone.
bool getPrefBin(const std::string& name, std::string& inName, std::string& outName);

// Replaces the file atomically; false when it could not be written (the old
// file then stays as it was).
bool savePrefBin(const std::string& name, const std::string& inName, const std::string& outName);

}  // namespace rvq
