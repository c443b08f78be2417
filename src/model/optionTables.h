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

inline constexpr int kFunctionTypesUpper = 15;   // entries 0..15; 1..14 used
inline constexpr int kSubMenuChoicesUpper = 19;  // entries 0..19; 1..18 used
inline constexpr int kOstrelCaseRows = 50;

// Every table, empty before the first build; the names below are
// references into the one instance.
struct OptionTables {
  OptionList pistonFunctions;
  OptionList shoeFunctions;
  OptionList analogInputs;
  OptionList analogInput3Functions;
  std::array<OptionList, kFunctionTypesUpper + 1> functionTypes;
  std::array<OptionList, kSubMenuChoicesUpper + 1> subMenuChoices;
  std::array<std::vector<int>, kFunctionTypesUpper + 1> functionTypes2;
};
extern OptionTables optionTables;

// Row = functionGroup, 15 texts ("Unassigned" .. "OSTREL Piston").
inline auto& pistonFunctions = optionTables.pistonFunctions;
// "Volume (7)", "Expression (11)".
inline auto& shoeFunctions = optionTables.shoeFunctions;
// "Disabled", "Input 1", "Input 2", "Input 3[RVQ2]".
inline auto& analogInputs = optionTables.analogInputs;
// Row = analog3Function: "Analog Input", "Damper Pedal", "Sostenuto", "Soft Pedal".
inline auto& analogInput3Functions = optionTables.analogInput3Functions;

// Entry g (1..14) is the option list of piston function group g.
inline auto& functionTypes = optionTables.functionTypes;
// Entries 1..18 are the NUM lists of the OSTREL piston.
inline auto& subMenuChoices = optionTables.subMenuChoices;
// Only entry kOstrel holds something: for each of the 50 CASE rows the number of
// its NUM list in subMenuChoices (no count in front).
inline auto& functionTypes2 = optionTables.functionTypes2;

// Builders, called by initApp in this order. Each replaces its table with
// the full content, so calling one again changes nothing.
void buildPistonFunctions();
void buildShoeFunctions();
void buildAnalogInputs();
void buildAnalogInput3Functions();
void buildFunctionTypes();   // lists of groups 1..14
void buildSubMenuChoices();  // NUM lists 1..18
void buildFunctionTypes2();  // entry kOstrel
// All of the above, in initApp's order.
void buildOptionTables();

// Back to the state before the first build (every table empty).
void clearOptionTables();

}  // namespace rvq
