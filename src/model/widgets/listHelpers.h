#pragma once
// Fillers for the drop-down lists of the two editing dialogs. Option lists
// show an option table in table order; numeric lists run from the highest
// value down to the lowest, so row r stands for (highest - r). The fillers
// emit no signal at all (not for clearing, filling or their own selection):
// a dialog loads its controls from the records after filling them.
#include <cstdint>

#include "model/optionTables.h"

class QComboBox;

namespace rvq {

// Replaces the rows with rows 0..count-1 of the table and selects row 0
// (nothing selected when the table has no rows). Only the texts that exist
// are listed when the count claims more.
void InitFromArray(QComboBox& list, const OptionList& table);

// Rows hi down to lo as decimal text ("+" before values of 1 or more when
// plus is set); selects the last row (lo). hi < lo leaves the list empty
// with no row selected.
void InitFromRange(QComboBox& list, std::int32_t lo, std::int32_t hi, bool plus);

// Rows hi down to lo as "n (Name Octave)", e.g. "60 (C3)"; selects the last row.
// lo below 0 is taken as 0.
void InitNoteRange(QComboBox& list, std::int32_t lo, std::int32_t hi);

// In a numeric list of `count` rows, row r stands for the value (count - r)
// and value v sits at row (count - v). A zero-based value goes in as value + 1.
constexpr int reverseListRow(int count, int value) { return count - value; }
constexpr int reverseListValue(int count, int row) { return count - row; }

// Selects row (count - v) when v is from 1 to the row count; otherwise the
// selection stays as it was. Uses setCurrentIndex, so the list emits
// currentIndexChanged when the row changes (callers block it if unwanted).
void safeAssignReverseList(QComboBox& list, std::int32_t v);

// The inverse: the value (count - row) of the selected row. With nothing
// selected this is count + 1, one past the highest value, so callers that
// must keep a stored value check the row first.
std::int32_t readReverseList(const QComboBox& list);

}  // namespace rvq
