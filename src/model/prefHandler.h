#pragma once
// The preferences file "RVQconfig" in the user's config folder: the only
// setting kept between runs, the remembered MIDI device rows.
// Layout: 32-bit big-endian version (1), then two strings, each a one-byte
// length followed by its bytes.
#include <string>

namespace rvq {

inline constexpr const char* kPrefFileName = "RVQconfig";

// What follows keeps its files in the configuration folder, as the system's
// bytes: XDG_CONFIG_HOME, or .config in HOME (Qt's test folder there in test
// mode), each only when absolute. None is used when there is none, and none
// when its path has "." or ".." among its names (Qt takes them out by name,
// the system through links), is not valid UTF-8 (Qt would decode it into
// another path), or is too long for the longest path of a file opened there
// (PATH_MAX): nothing is then read or written, never at the root of the file
// system or in the working folder, and the trace and whyPrefsNotWritable say
// why.

// Points Qt's user settings (the file dialog's own QtProject.conf) at the
// configuration folder, made as savePrefBin makes it, under savePrefBin's
// rule of owners (Qt writes through a link too). Qt writes by path when a
// dialog closes; savePrefBin's rule for the whole way from / keeps that path
// from being changed by another user meanwhile, and the folder that holds
// the file (after links) must be one no other user may write, a sticky one
// included, or another user could put a file of hers in its place first.
// Otherwise, or when there is no folder, nowhere: a path no call resolves
// (false then; a trace line says why the folder is not used). So too where
// QtProject.conf is there but is no regular file (a named pipe would block
// Qt's read): Qt never opens it. A folder or file the user cannot write is
// kept but has a trace line, as Qt says nothing when its write fails.
bool keepQtSettingsInConfigFolder();

// Tests only: the folder below which the path of "nowhere" lies ("/" when
// empty), so that a test can see that nothing is made there.
void setNowhereRootForTests(const std::string& root);

// Reads the file into the two remembered device choices (modMcuGlobals).
void loadMcuIniFile();

// True and both strings set when the file exists and is well formed. A
// missing, short or garbled file gives false and leaves both strings alone.
bool getPrefBin(const std::string& name, std::string& inName, std::string& outName);

// Replaces the file atomically when its content changes (an unchanged one is
// left alone: true); false when it could not be written (the old file then
// stays as it was). Written only where no other user can change where the
// configuration folder's path leads, and the folder and the file or its link
// (not what the link leads to) belong to the user who runs the tool: each
// folder from / down to it, links on the way followed, belongs to that user
// or root and may be written by no one else (othersMayWriteIn's rule: a
// sticky folder may, a private group is the user's own, an ACL entry for
// another user or group counts), and each link on the way is theirs. Missing
// folders are made 0700 as openOwnFolder makes them: each in a folder of the
// user's own, one that appeared meanwhile checked before the next step. A
// link of the user's own is written through where no one else may write its
// folder and no other user can change the way to what it leads to.
// Otherwise false and a trace line says who owns what. The folder is checked
// and written through one descriptor, so the file lands in the folder
// checked.
bool savePrefBin(const std::string& name, const std::string& inName, const std::string& outName);

// Why savePrefBin would now refuse or fail to write the preferences file
// (without making or writing anything): its rule of owners, in the words of
// its trace line, or a folder or file the user cannot write, with the
// system's reason; empty when nothing of the folder and the file stands in
// the way.
std::string whyPrefsNotWritable();

}  // namespace rvq
