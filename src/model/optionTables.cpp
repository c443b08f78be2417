#include "model/optionTables.h"

namespace rvq {

OptionList pistonFunctions;
OptionList shoeFunctions;
OptionList analogInputs;
OptionList analogInput3Functions;
std::array<OptionList, kFunctionTypesUpper + 1> functionTypes;
std::array<OptionList, kSubMenuChoicesUpper + 1> subMenuChoices;
std::array<std::vector<int>, kFunctionTypesUpper + 1> functionTypes2;

void buildPistonFunctions() {}
void buildShoeFunctions() {}
void buildAnalogInputs() {}
void buildAnalogInput3Functions() {}
void buildFunctionTypes() {}
void buildSubMenuChoices() {}
void buildFunctionTypes2() {}

void buildOptionTables() {
  buildPistonFunctions();
  buildShoeFunctions();
  buildAnalogInputs();
  buildAnalogInput3Functions();
  buildFunctionTypes();
  buildSubMenuChoices();
  buildFunctionTypes2();
}

void clearOptionTables() {
  pistonFunctions = {};
  shoeFunctions = {};
  analogInputs = {};
  analogInput3Functions = {};
  functionTypes = {};
  subMenuChoices = {};
  functionTypes2 = {};
}

}  // namespace rvq
