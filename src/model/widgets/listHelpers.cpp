/*
 * Fills combo boxes with option texts or with numbers running downward, each through one
 * signal-blocked refill, and maps values to and from the rows of such reversed lists.
 */
#include "model/widgets/listHelpers.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QStringList>
#include <algorithm>

namespace rvq {
namespace {

// Replaces the rows and selects one of them, all without signals: a
// QComboBox would otherwise emit on clear() and select row 0 by itself.
void refill(QComboBox& list, const QStringList& rows, int selected) {
  const QSignalBlocker blocker(list);
  list.clear();
  list.addItems(rows);
  // A row out of range, such as -1 from an empty fill, selects nothing instead of keeping a stale
  // row.
  list.setCurrentIndex(selected >= 0 && selected < list.count() ? selected : -1);
}

}  // namespace

void InitFromArray(QComboBox& list, const OptionList& table) {
  // The count may be negative or larger than the table; clamping it reads only texts that exist.
  const int rows = std::clamp<int>(table.count, 0, static_cast<int>(table.items.size()));
  QStringList texts;
  for (int r = 0; r < rows; ++r) texts << QString::fromStdString(table.items[static_cast<std::size_t>(r)]);
  refill(list, texts, 0);
}

void InitFromRange(QComboBox& list, std::int32_t lo, std::int32_t hi, bool plus) {
  QStringList texts;
  // The counter is 64 bits because, with lo at the lowest 32-bit value, a 32-bit --v would
  // overflow.
  for (std::int64_t v = hi; v >= lo; --v) {
    QString text = QString::number(v);
    if (plus && v >= 1) text.prepend(QLatin1Char('+'));
    texts << text;
  }
  refill(list, texts, static_cast<int>(texts.size()) - 1);
}

void InitNoteRange(QComboBox& list, std::int32_t lo, std::int32_t hi) {
  static const char* const names[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  QStringList texts;
  for (std::int64_t n = hi; n >= std::max<std::int32_t>(lo, 0); --n) {
    // For example, 60 gives names[0] = "C" (60 % 12 = 0) and octave 60 / 12 - 2 = 3, so the row
    // reads "60 (C3)".
    texts << QStringLiteral("%1 (%2%3)").arg(n).arg(QLatin1String(names[n % 12])).arg(n / 12 - 2);
  }
  refill(list, texts, static_cast<int>(texts.size()) - 1);
}

void safeAssignReverseList(QComboBox& list, std::int32_t v) {
  const int rows = list.count();
  if (v >= 1 && v <= rows) list.setCurrentIndex(reverseListRow(rows, v));
}

std::int32_t readReverseList(const QComboBox& list) { return reverseListValue(list.count(), list.currentIndex()); }

}  // namespace rvq
