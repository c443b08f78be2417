#include "model/widgets/listHelpers.h"

#include <QComboBox>

namespace rvq {

void InitFromArray(QComboBox&, const OptionList&) {}
void InitFromRange(QComboBox&, std::int32_t, std::int32_t, bool) {}
void InitNoteRange(QComboBox&, std::int32_t, std::int32_t) {}
void safeAssignReverseList(QComboBox&, std::int32_t) {}

}  // namespace rvq
