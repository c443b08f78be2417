#include "model/prefHandler.h"

#include "model/modMcuGlobals.h"

namespace rvq {

void loadMcuIniFile() {}

bool getPrefBin(const std::string&, std::string&, std::string&) { return false; }

bool savePrefBin(const std::string&, const std::string&, const std::string&) { return false; }

}  // namespace rvq
