#pragma once
// The fixed texts the two editing dialogs offer in their drop-down lists.
// Each list is count-prefixed: element 0 is the count N, elements 1..N the
// texts; row r of the list is element r + 1. A list that has not been built
// yet is empty (count 0, no texts).
#include <array>
#include <string>
#include <vector>

#include "model/unitConstants.h"

namespace rvq {

struct OptionList {
  int count = 0;                   // element 0
  std::vector<std::string> items;  // elements 1..: items[r] is row r

  bool empty() const { return count == 0 && items.empty(); }
  // Row r (0-based) = element r + 1; throws std::out_of_range outside the texts.
  const std::string& row(int r) const { return items.at(static_cast<std::size_t>(r)); }
};

// Row = functionGroup, 15 texts ("Unassigned" .. "OSTREL Piston").
extern OptionList pistonFunctions;
// "Volume (7)", "Expression (11)".
extern OptionList shoeFunctions;
// "Disabled", "Input 1", "Input 2", "Input 3[RVQ2]".
extern OptionList analogInputs;
// Row = analog3Function: "Analog Input", "Damper Pedal", "Sostenuto", "Soft Pedal".
extern OptionList analogInput3Functions;

inline constexpr int kFunctionTypesUpper = 15;   // entries 0..15; 1..14 used
inline constexpr int kSubMenuChoicesUpper = 19;  // entries 0..19; 1..18 used
inline constexpr int kOstrelCaseRows = 50;

// Entry g (1..14) is the option list of piston function group g.
extern std::array<OptionList, kFunctionTypesUpper + 1> functionTypes;
// Entries 1..18 are the NUM lists of the OSTREL piston.
extern std::array<OptionList, kSubMenuChoicesUpper + 1> subMenuChoices;
// Only entry kOstrel holds something: for each of the 50 CASE rows the number of
// its NUM list in subMenuChoices (no count in front).
extern std::array<std::vector<int>, kFunctionTypesUpper + 1> functionTypes2;

// Builders, called by initApp in this order. Each replaces its table with
// the full content, so calling one again changes nothing.
void buildPistonFunctions();
void buildShoeFunctions();
void buildAnalogInputs();
void buildAnalogInput3Functions();
void buildFunctionTypes();    // lists of groups 1..14
void buildSubMenuChoices();   // NUM lists 1..18
void buildFunctionTypes2();   // entry kOstrel
// All of the above, in initApp's order.
void buildOptionTables();

// Back to the state before the first build (every table empty).
void clearOptionTables();

}  // namespace rvq
