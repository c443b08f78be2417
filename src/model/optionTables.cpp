/*
 * Builds the fixed texts of the editing dialogs' drop-down lists into the single OptionTables
 * instance. Small helpers turn a vector of texts into a count-prefixed OptionList and put
 * hex-digit labels in front of rows. Each builder overwrites its whole table from constant data.
 * The function list comes from kPistonGroups, the per-group type lists from kTypeLists and the
 * OSTREL NUM lists from literal texts. functionTypes2 maps each OSTREL CASE row to the number of
 * its NUM list. buildOptionTables runs every builder, and clearOptionTables brings back the empty
 * tables.
 */
#include "model/optionTables.h"

#include <algorithm>
#include <initializer_list>

#include "model/pistonGroups.h"

namespace rvq {

OptionTables optionTables;

namespace {

// Keeps count equal to the number of texts, so a list built from no texts reads as empty(), the
// same as one never built.
OptionList makeList(std::vector<std::string> texts) {
  OptionList list;
  list.count = static_cast<int>(texts.size());
  list.items = std::move(texts);
  return list;
}

std::string hexDigit(int value) {
  static const char digits[] = "0123456789ABCDEF";
  return std::string(1, digits[value & 0xF]);
}

// Two digits, high nibble first: 49 gives "3" then "1", that is "31". Values above 255 lose their
// high bits through hexDigit's mask.
std::string hexPair(int value) { return hexDigit(value >> 4) + hexDigit(value); }

// "0 - #first" .. "F - #(first+15)" style lists: row as one hex digit, then "#" and a number.
OptionList numberedList(int rows, int firstNumber) {
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(std::max(rows, 0)));
  // Row r reads hex digit r, then "#" and firstNumber + r. A rows value of zero or less gives an
  // empty list.
  for (int r = 0; r < rows; ++r) texts.push_back(hexDigit(r) + " - #" + std::to_string(firstNumber + r));
  return makeList(std::move(texts));
}

// Rows labelled with their hex digit in front of each name.
OptionList labelledList(std::initializer_list<const char*> names) {
  std::vector<std::string> texts;
  int r = 0;
  // Labels come from a single 0..F digit, so a list of more than 16 names would repeat labels.
  // Every list passed here has at most 16.
  for (const char* name : names) texts.push_back(hexDigit(r++) + " - " + name);
  return makeList(std::move(texts));
}

}  // namespace

void buildPistonFunctions() {
  std::vector<std::string> names;
  for (const PistonGroupInfo& info : kPistonGroups) {
    // Groups without a name, such as kTz620StopControl, are skipped. The header's static_assert
    // puts the named groups first, so row r of the list is group r.
    if (info.name != nullptr) names.emplace_back(info.name);
  }
  pistonFunctions = makeList(std::move(names));
}

void buildShoeFunctions() { shoeFunctions = makeList({"Volume (7)", "Expression (11)"}); }

void buildAnalogInputs() { analogInputs = makeList({"Disabled", "Input 1", "Input 2", "Input 3[RVQ2]"}); }

void buildAnalogInput3Functions() {
  analogInput3Functions = makeList({"Analog Input", "Damper Pedal", "Sostenuto", "Soft Pedal"});
}

namespace {

using Texts = std::vector<std::string>;

Texts generalTypes() {
  constexpr int kGenerals = 30;
  Texts generals;
  generals.reserve(kGenerals);
  for (int r = 0; r < kGenerals; ++r) {
    // r / 6 picks the memory letter and r % 6 + 1 the general within it: r = 13 gives "Memory C
    // General #2".
    generals.push_back(std::string("Memory ") + static_cast<char>('A' + r / 6) + " General #" +
                       std::to_string(r % 6 + 1));
  }
  return generals;
}

Texts varnuTypes() {
  // clang-format off
  Texts varnu = {"Left",          "Up",           "Center",         "Down",
                 "Right",         "Great Flues",  "Swell Flues",    "Great Mixture",
                 "Great Reeds",   "Swell Reeds",  "Pedal Stops",    "Great To Swell",
                 "Great To Pedal", "Swell to Great", "Swell To Pedal", "Clear",
                 "Rec",           "Thru",         "Reset",          "Trem. Swell",
                 "Cancel",        "Trem. Great",  "Panic"};
  // clang-format on
  for (int i = 1; i <= 10; ++i) varnu.push_back("Free Memory #" + std::to_string(i));
  // After the 23 named rows and the ten free memories (rows 23..32), the fixed memories take rows
  // 33..44.
  for (int i = 1; i <= 12; ++i) varnu.push_back("Fixed Memory #" + std::to_string(i));
  // These eleven texts fill rows 45..55, for 56 rows in all.
  for (const char* text : {"Go Flues Mute", "Sw Flues Mute", "Go Reeds Mute", "Sw Reeds Mute", "Unused",
                           "Temper Type -", "Temper Type +", "Temper Key -", "Temper Key +", "Reverb -", "Reverb +"}) {
    varnu.push_back(text);
  }
  return varnu;
}

Texts ostrelCaseTypes() {
  // clang-format off
  static const char* const caseNames[kOstrelCaseRows] = {
      "Div#1 (Pedal) Divisional", "Div#2 (Great) Divisional", "Div#3 (Swell) Divisional",
      "Div#4 (Choir) Divisional", "Div#5 Divisional", "Div#6 Divisional", "Div#7 Divisional",
      "Div#8 Divisional", "Div#9 Divisional", "Div#10 Divisional", "Div#11 Divisional",
      "Div#12 Divisional", "Div#13 Divisional", "Div#14 Divisional", "Div#15 Divisional",
      "General (1st set)", "Combo Memory Direct Access", "General (2nd set)", "Cancel", "Sforzando",
      "Ventil", "Up/Down Select", "Special Functions", "Lighted Reversibles", "Piston Couplers",
      "Coupler Reversibles", "Up/Down", "Reg.Seq.Next/Last", "Recall", "Coupler Reversibles (2nd set)",
      "MIDI Memory Up/Down", "Transposer", "(Not Used)", "MIDI-stop Mem.Lev. Direct Access",
      "Crescendo Memory Select", "Expander MIDI-Sustain", "Settable Tab Reversible", "(Not Used)",
      "Set/Alt", "Memory Lock On/Off", "Other Tabs Off Reversible", "Player Controls",
      "Send Prog# on Seq.MIDI Ctrl Ch.", "Send Prog# on Seq.MIDI Ctrl Ch.",
      "Send Prog# on Exp.MIDI Ctrl Ch.", "Send Prog# on Exp.MIDI Ctrl Ch.", "Reserved Special Functions",
      "Coupler Reversibles (3rd set)", "(Not Used)", "Special Lighted Reversibles"};
  // clang-format on
  Texts cases;
  cases.reserve(kOstrelCaseRows);
  // Each row gets a two-digit hex prefix, so row 26 reads "1A - Up/Down".
  for (int r = 0; r < kOstrelCaseRows; ++r) cases.push_back(hexPair(r) + " - " + caseNames[r]);
  return cases;
}

// The option list of each piston function group that has one, by group.
struct TypeList {
  PistonGroup group;
  // A function rather than a stored list, so each build makes fresh texts. Captureless lambdas
  // convert to this pointer.
  Texts (*texts)();
};
// clang-format off
const TypeList kTypeLists[] = {
    {kAhlbornCoupler, [] { return Texts{"A to Pd coupler", "B to Pd coupler", "B to A coupler", "A to B coupler",
                                        "A to Aux coupler", "B to Aux coupler"}; }},
    {kAhlbornTremulant, [] { return Texts{"Swell Tremulant", "Great Tremulant", "Choir Tremulant"}; }},
    {kAhlbornCancel, [] { return Texts{"General Cancel", "Swell Division Cancel", "Great Division Cancel",
                                       "Choir Division Cancel"}; }},
    {kAhlbornGeneral, generalTypes},
    {kAhlbornSet, [] { return Texts{"SET piston"}; }},
    {kAhlbornSfz, [] { return Texts{"SFZ piston"}; }},
    {kProgramChange, [] { return Texts{"Registration Frame UP", "Registration Frame DOWN", "Piston"}; }},
    {kVarnu, varnuTypes},
    {kBankSelect, [] { return Texts{"Bank Select piston"}; }},
    {kTz620Tremulant, [] { return Texts{"TZ-620 Trem piston"}; }},
    {kTz620Cancel, [] { return Texts{"TZ-620 Cancel piston"}; }},
    {kNoteOnOff, [] { return Texts{"Note On/Off"}; }},
    {kAllNotesOff, [] { return Texts{"All Notes Off"}; }},
    {kOstrel, ostrelCaseTypes},
};
// clang-format on
static_assert(kLastListedGroup <= kFunctionTypesUpper, "functionTypes has an entry for every listed group");

}  // namespace

void buildFunctionTypes() {
  // Each list lands at the index of its group number. Groups absent from kTypeLists (kUnassigned
  // at 0) and entry 15 keep their previous contents, which are empty after clearOptionTables.
  for (const TypeList& list : kTypeLists) functionTypes[static_cast<std::size_t>(list.group)] = makeList(list.texts());
}

void buildSubMenuChoices() {
  // Entry n is the NUM list that functionTypes2 names by the number n. Entries 0 and 19 are never
  // written and stay empty.
  subMenuChoices[1] = makeList({""});
  subMenuChoices[2] = makeList({"0"});
  // numberedList(4, 1) gives "0 - #1" .. "3 - #4". Entry 6 starts at 17 and reads "0 - #17" .. "F
  // - #32".
  subMenuChoices[3] = numberedList(4, 1);
  subMenuChoices[4] = numberedList(8, 1);
  subMenuChoices[5] = numberedList(16, 1);
  subMenuChoices[6] = numberedList(16, 17);
  subMenuChoices[7] = labelledList(
      {"Not Used", "Pedal on Great", "Pedal on Swell", "Pedal on Choir", "?", "?", "?", "?"});
  subMenuChoices[8] = labelledList({"Great to Pedal", "Swell to Pedal", "Choir to Pedal", "Swell to Great",
                                    "Choir to Great", "Swell to Choir", "?", "?", "?", "?", "?", "?", "?", "?", "?",
                                    "?"});
  subMenuChoices[9] = labelledList({"Up", "Down"});
  subMenuChoices[10] = labelledList({"Next", "Last"});
  subMenuChoices[11] = labelledList({"Div#1 (Pedal)", "Div#2 (Great)", "Div#3 (Swell)", "Div#4 (Choir)", "Div#5",
                                     "Div#6", "Div#7", "Div#8", "Div#9", "Div#10", "Div#11", "Div#12", "Div#13",
                                     "Div#14", "Div#15", "General"});
  subMenuChoices[12] = labelledList({"Transposer Up", "Transposer Down", "Transposer Cancel"});
  subMenuChoices[13] = labelledList({"Reg. Sequencer", "Memory", "Transposer", "Setup"});
  subMenuChoices[14] = labelledList(
      {"1st Alternate", "2nd Alternate", "3rd Alternate", "Not Used", "Not Used", "Not Used", "Not Used", "Default"});
  subMenuChoices[15] = labelledList({"Set", "Alt"});
  subMenuChoices[16] = labelledList({"Unlock", "Lock", "Toggle"});
  subMenuChoices[17] = labelledList({"Play", "Pause", "Record"});
  subMenuChoices[18] = labelledList({"Multi MIDI", "?", "?", "MIDI Reg. Off"});
}

void buildFunctionTypes2() {
  // Indexed by CASE row with no count in front. The first 16 rows, the divisionals, all use entry
  // 5, the sixteen numbers #1..#16.
  std::vector<int> numLists(16, 5);  // CASE rows 0..15: the divisionals
  // These 34 values cover CASE rows 16..49, making 50 in all, one per kOstrelCaseRows. For
  // example, row 18 ("Cancel") gets 11, the Div#1..General list, and row 31 ("Transposer") gets
  // 12.
  for (int list : {4, 5,  11, 3, 4, 13, 18, 4, 7,  8, 9, 10, 2, 5, 9, 12, 1,
                   4, 14, 2,  5, 1, 15, 16, 5, 17, 5, 6, 5,  6, 5, 5, 1,  4}) {
    numLists.push_back(list);
  }
  functionTypes2[kOstrel] = std::move(numLists);
}

void buildOptionTables() {
  // No builder reads another's table, only constant data, so this order just follows initApp's.
  buildPistonFunctions();
  buildShoeFunctions();
  buildAnalogInputs();
  buildAnalogInput3Functions();
  buildFunctionTypes();
  buildSubMenuChoices();
  buildFunctionTypes2();
}

// Value-initialises every list to count 0 with no texts and empties the functionTypes2 vectors.
void clearOptionTables() { optionTables = OptionTables{}; }

}  // namespace rvq
