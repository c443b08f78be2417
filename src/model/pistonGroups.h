#pragma once
// One row per piston function group: its name in the function list, the form
// of a piston button's help tag, and which of the piston dialog's controls
// carry its record. The function list, the help tags and the dialog read
// these rows; adding a group means adding a row here (and its codes, its
// option list and its panel's place beside their tables).
#include <cstdint>
#include <string>

#include "model/records.h"
#include "model/unitConstants.h"

namespace rvq {

// How a piston button's help tag reads ("ch" = midiChannel).
enum class HelpForm : std::uint8_t {
  None,             // no help tag
  OnChannel,        // "<name> on MIDI Channel <ch>"
  NumberOnChannel,  // "<name> #<programNumber> on MIDI Channel <ch>"
  TypeOnChannel,    // "<name> #<functionType> on MIDI Channel <ch>"
  NameOnly,         // "<name>"
  AllOrOnChannel,   // "<name> on ALL MIDI Channels" with bankSelProgramFlag, else as OnChannel
  CaseAndNum,       // "<name> with CASE=<functionType> and NUM=<midiChannel>"
};

// The number list a panel shows in place of its type list: programNumber
// as one of first..last (as note names from first when noteNames).
struct NumberList {
  int first = 0;
  int last = -1;  // none
  bool noteNames = false;
  constexpr bool shown() const { return first <= last; }
};

struct PistonGroupInfo {
  PistonGroup group;
  const char* name;  // the row text of the function list; nullptr: the group has no row
  HelpForm help;
  // The dialog's controls for the record.
  bool typeChecked = false;      // functionType must be a row of the type list to be shown
  NumberList numbers{};          // programNumber in a number list instead of the type list
  bool caseAndNum = false;       // functionType a CASE row, midiChannel a row of its NUM list
  bool bankSelectBoxes = false;  // MSB, LSB and program change, each with its box
  bool allChannelsBox = false;   // bankSelProgramFlag as the "All" channels box
  bool typeIsProgram = false;    // the type row is kept as programNumber too
};

// clang-format off
inline constexpr PistonGroupInfo kPistonGroups[] = {
    {.group = kUnassigned, .name = "Unassigned", .help = HelpForm::None},
    {.group = kAhlbornCoupler, .name = "Ahlborn Coupler", .help = HelpForm::OnChannel, .typeChecked = true},
    {.group = kAhlbornTremulant, .name = "Ahlborn Tremulant", .help = HelpForm::OnChannel, .typeChecked = true},
    {.group = kAhlbornCancel, .name = "Ahlborn Cancel", .help = HelpForm::OnChannel, .typeChecked = true},
    {.group = kAhlbornGeneral, .name = "Ahlborn General", .help = HelpForm::OnChannel, .typeChecked = true},
    {.group = kAhlbornSet, .name = "Ahlborn SET", .help = HelpForm::OnChannel},
    {.group = kAhlbornSfz, .name = "Ahlborn SFZ", .help = HelpForm::OnChannel},
    {.group = kProgramChange, .name = "Program Change", .help = HelpForm::NumberOnChannel, .numbers = {1, 128}},
    {.group = kVarnu, .name = "VARNU function", .help = HelpForm::TypeOnChannel, .typeChecked = true,
     .typeIsProgram = true},
    {.group = kBankSelect, .name = "Bank Select", .help = HelpForm::OnChannel, .bankSelectBoxes = true},
    {.group = kTz620Tremulant, .name = "TZ-620 Tremulant", .help = HelpForm::NumberOnChannel, .numbers = {1, 127}},
    {.group = kTz620Cancel, .name = "TZ-620 Cancel", .help = HelpForm::NameOnly},
    {.group = kNoteOnOff, .name = "Note On/Off", .help = HelpForm::NumberOnChannel, .numbers = {0, 127, true}},
    {.group = kAllNotesOff, .name = "All Notes Off", .help = HelpForm::AllOrOnChannel, .allChannelsBox = true},
    {.group = kOstrel, .name = "OSTREL Piston", .help = HelpForm::CaseAndNum, .typeChecked = true, .caseAndNum = true},
    // Only read from a unit: the dialog never shows it.
    {.group = kTz620StopControl, .name = nullptr, .help = HelpForm::None},
};
// clang-format on

// The function list's rows are the groups with a name, in group order from 0.
inline constexpr int kListedPistonGroups = [] {
  int n = 0;
  for (const PistonGroupInfo& info : kPistonGroups) {
    if (info.name != nullptr) ++n;
  }
  return n;
}();
// The last group with a row in the function list.
inline constexpr int kLastListedGroup = kListedPistonGroups - 1;
static_assert(
    [] {
      for (int r = 0; r < kListedPistonGroups; ++r) {
        if (kPistonGroups[r].group != r || kPistonGroups[r].name == nullptr) return false;
      }
      return true;
    }(),
    "the named groups come first, row r being group r");

// The row of `group`, or nullptr for a number no group has.
constexpr const PistonGroupInfo* findPistonGroup(std::int32_t group) {
  for (const PistonGroupInfo& info : kPistonGroups) {
    if (info.group == group) return &info;
  }
  return nullptr;
}

// The help tag of a piston button: empty for an unassigned piston, a stop
// control or a group number no row has.
std::string pistonHelpText(const pistonInfo& piston);

}  // namespace rvq
