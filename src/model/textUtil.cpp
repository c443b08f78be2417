#include "model/textUtil.h"

namespace rvq {

void Mid(std::string&, int, int, const std::string&) {}

}  // namespace rvq
