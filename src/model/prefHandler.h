#pragma once
// The preferences file "RVQconfig" in the user's config folder: the only
// setting kept between runs, the remembered MIDI device rows.
// Layout: 32-bit big-endian version (1), then two strings, each a one-byte
// length followed by its bytes.
#include <string>

namespace rvq {

inline constexpr const char* kPrefFileName = "RVQconfig";

// The configuration folder, as the system's bytes: XDG_CONFIG_HOME, or
// .config in HOME (Qt's test folder there in test mode), each only when
// absolute. Empty when there is none: nothing is then read or written, never
// at the root of the file system or in the working folder.
std::string configFolder();

// Points Qt's user settings (the file dialog's own QtProject.conf) at the
// configuration folder, made as savePrefBin makes it, under savePrefBin's
// rule of owners (Qt writes through a link too). Qt writes by path when a
// dialog closes, so only where no other user can change where the path
// leads: each folder from / down to the file belongs to the user or root and
// no one else may write it (unless sticky), each link on the way likewise.
// Otherwise, or when there is no folder, nowhere (false then; a trace line
// says why the folder is not used).
bool keepQtSettingsInConfigFolder();

// Reads the file into the two remembered device choices (modMcuGlobals).
void loadMcuIniFile();

// True and both strings set when the file exists and is well formed. A
// missing, short or garbled file gives false and leaves both strings alone.
bool getPrefBin(const std::string& name, std::string& inName, std::string& outName);

// Replaces the file atomically when its content changes (an unchanged one is
// left alone: true); false when it could not be written (the old file then
// stays as it was). Missing folders are made 0700, only where the nearest
// folder above them that is there belongs to the user who runs the tool.
// Written only where the folder and the file or its link (not what the link
// leads to) belong to that user; a link of the user's own is written through
// where no one else may write its folder and no other user can change the
// way to what it leads to. Otherwise false and a trace line says who owns
// what. The folder is checked and written through one descriptor, so the
// file lands in the folder checked, whatever is renamed on the way meanwhile.
bool savePrefBin(const std::string& name, const std::string& inName, const std::string& outName);

// Why savePrefBin would now refuse to write the preferences file (without
// making or writing anything), in the words of its trace line; empty when
// nothing of the folder and the file stands in the way.
std::string whyPrefsNotWritable();

}  // namespace rvq
