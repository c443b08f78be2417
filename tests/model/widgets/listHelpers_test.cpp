/*
 * Tests how combo boxes are filled from option tables and integer ranges, and how an integer value
 * is mapped to a row and back. InitFromRange and InitNoteRange list values from high to low, so
 * the lowest value is the last row. safeAssignReverseList picks the row count minus the value, and
 * readReverseList returns count minus the current index. Refilling a list replaces its rows and
 * picks the default row without emitting currentIndexChanged.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QSignalSpy>
#include <QStringList>

#include "model/optionTables.h"
#include "model/widgets/listHelpers.h"

namespace rvq {
namespace {

// Copies the rows' texts in order, so a whole list can be compared in one assertion.
QStringList rowsOf(const QComboBox& list) {
  QStringList rows;
  for (int r = 0; r < list.count(); ++r) rows << list.itemText(r);
  return rows;
}

// Builds an OptionList whose count can differ from the number of texts, which lets the tests cover
// counts larger and smaller than the text list.
OptionList table(int count, std::vector<std::string> texts) { return OptionList{count, std::move(texts)}; }

TEST(ListHelpers, InitFromArrayListsTheCountedTextsAndSelectsRowZero) {
  QComboBox list;
  InitFromArray(list, table(2, {"one", "two", "three"}));
  EXPECT_EQ(rowsOf(list), (QStringList{"one", "two"}));
  EXPECT_EQ(list.currentIndex(), 0);

  // A count beyond the texts lists only what exists; an empty table selects nothing.
  InitFromArray(list, table(5, {"a", "b"}));
  EXPECT_EQ(rowsOf(list), (QStringList{"a", "b"}));
  // A default OptionList is the empty table.
  InitFromArray(list, OptionList{});
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.currentIndex(), -1);
}

TEST(ListHelpers, RefillingReplacesRowsAndResetsTheSelectionSilently) {
  QComboBox list;
  InitFromRange(list, 1, 16, false);
  list.setCurrentIndex(4);
  // The spy starts after the first fill, so it sees only the refills below, and these must not
  // emit.
  QSignalSpy changed(&list, &QComboBox::currentIndexChanged);

  OptionList inputs = table(4, {"Disabled", "Input 1", "Input 2", "Input 3[RVQ2]"});
  InitFromArray(list, inputs);
  EXPECT_EQ(rowsOf(list), (QStringList{"Disabled", "Input 1", "Input 2", "Input 3[RVQ2]"}));
  EXPECT_EQ(list.currentIndex(), 0);
  InitFromRange(list, 1, 3, false);
  EXPECT_EQ(rowsOf(list), (QStringList{"3", "2", "1"}));
  // The range 1..3 lists "3", "2", "1", and the default row is the last one, which holds the
  // lowest value.
  EXPECT_EQ(list.currentIndex(), 2);
  InitNoteRange(list, 60, 61);
  // Two notes, 61 and 60. Row 1 holds note 60, the low end.
  EXPECT_EQ(list.currentIndex(), 1);
  EXPECT_EQ(changed.count(), 0);
}

TEST(ListHelpers, KeyOffsetRangeWithPlusSign) {
  QComboBox list;
  InitFromRange(list, -36, 91, true);
  // The range -36..91 holds 91 + 36 + 1 = 128 values.
  ASSERT_EQ(list.count(), 128);
  EXPECT_EQ(list.itemText(0), "+91");
  EXPECT_EQ(list.itemText(90), "+1");
  EXPECT_EQ(list.itemText(91), "0");
  EXPECT_EQ(list.itemText(92), "-1");
  EXPECT_EQ(list.itemText(127), "-36");
  EXPECT_EQ(list.currentIndex(), 127);
}

TEST(ListHelpers, ChannelRangeAndSafeAssignBounds) {
  QComboBox list;
  InitFromRange(list, 1, 16, false);
  ASSERT_EQ(list.count(), 16);
  EXPECT_EQ(list.itemText(0), "16");
  EXPECT_EQ(list.itemText(15), "1");
  EXPECT_EQ(list.currentIndex(), 15);

  safeAssignReverseList(list, 16);
  EXPECT_EQ(list.currentIndex(), 0);
  safeAssignReverseList(list, 1);
  EXPECT_EQ(list.currentIndex(), 15);
  // A value with no row leaves the selection where it was. Here that is row 15, from the value 1
  // above.
  for (int v : {17, 0, -3, INT32_MIN, INT32_MAX}) {
    safeAssignReverseList(list, v);
    EXPECT_EQ(list.currentIndex(), 15) << v;
  }
  safeAssignReverseList(list, 9);
  EXPECT_EQ(list.itemText(list.currentIndex()), "9");
  safeAssignReverseList(list, 17);
  // 17 keeps row 7 from the value 9. This shows an out-of-range value leaves the selection
  // unchanged and does not jump to the last row.
  EXPECT_EQ(list.currentIndex(), 7);

  QComboBox empty;
  safeAssignReverseList(empty, 1);
  EXPECT_EQ(empty.currentIndex(), -1);
}

TEST(ListHelpers, ZeroBasedListTakesValuePlusOne) {
  QComboBox list;
  InitFromRange(list, 0, 127, false);
  ASSERT_EQ(list.count(), 128);
  // Value 1 selects row 128 - 1 = 127, which holds "0". This is why the comment calls it value 0.
  safeAssignReverseList(list, 1);  // value 0
  EXPECT_EQ(list.currentIndex(), 127);
  EXPECT_EQ(list.currentText(), "0");
  safeAssignReverseList(list, 128);  // value 127
  EXPECT_EQ(list.currentIndex(), 0);
  EXPECT_EQ(list.currentText(), "127");
}

// readReverseList undoes safeAssignReverseList for every value a list has a
// row for, at both ends, for the shapes of list the dialogs fill.
TEST(ListHelpers, ReadReverseListIsTheInverseOfSafeAssign) {
  struct Case {
    std::int32_t lo, hi;
    std::vector<std::int32_t> values;  // what safeAssignReverseList takes
    std::vector<QString> texts;        // the row each value selects
  };
  const Case cases[] = {
      {1, 16, {1, 9, 16}, {"1", "9", "16"}},               // MIDI channel
      {1, 127, {1, 64, 127}, {"1", "64", "127"}},          // velocity, TZ-620 value
      {1, 128, {1, 128}, {"1", "128"}},                    // program number
      {0, 127, {1, 128}, {"0", "127"}},                    // bank select: value + 1
      {-36, 91, {1, 37, 128}, {"-36", "0", "+91"}},        // key offset byte + 1
  };
  for (const Case& c : cases) {
    QComboBox list;
    // The plus sign is asked for only when the range goes below zero, as with the key offset.
    InitFromRange(list, c.lo, c.hi, c.lo < 0);
    for (std::size_t k = 0; k < c.values.size(); ++k) {
      safeAssignReverseList(list, c.values[k]);
      EXPECT_EQ(list.currentText(), c.texts[k]) << c.hi << " " << c.values[k];
      EXPECT_EQ(readReverseList(list), c.values[k]) << c.hi;
    }
  }

  // Nothing selected reads one past the highest value, as the dialogs' own
  // arithmetic always did.
  QComboBox list;
  InitFromRange(list, 1, 16, false);
  list.setCurrentIndex(-1);
  // The result is 16 - (-1) = 17. For the empty list, 0 - (-1) = 1.
  EXPECT_EQ(readReverseList(list), 17);
  QComboBox empty;
  EXPECT_EQ(readReverseList(empty), 1);
}

TEST(ListHelpers, EmptyRangeSelectsNothing) {
  QComboBox list;
  InitFromRange(list, 1, 16, false);
  // When lo is greater than hi the range is empty, so the old rows go and nothing is selected.
  InitFromRange(list, 5, 4, false);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.currentIndex(), -1);
  InitNoteRange(list, 10, 9);
  EXPECT_EQ(list.count(), 0);
  EXPECT_EQ(list.currentIndex(), -1);
}

TEST(ListHelpers, NoteNames) {
  QComboBox list;
  InitNoteRange(list, 0, 127);
  ASSERT_EQ(list.count(), 128);
  // Row r holds note 127 - r.
  EXPECT_EQ(list.itemText(0), "127 (G8)");
  EXPECT_EQ(list.itemText(127 - 69), "69 (A3)");
  EXPECT_EQ(list.itemText(127 - 61), "61 (C#3)");
  EXPECT_EQ(list.itemText(127 - 60), "60 (C3)");
  EXPECT_EQ(list.itemText(127 - 12), "12 (C-1)");
  EXPECT_EQ(list.itemText(127 - 11), "11 (B-2)");
  EXPECT_EQ(list.itemText(127), "0 (C-2)");
  EXPECT_EQ(list.currentIndex(), 127);
  // 61 selects row 128 - 61 = 67, and that row holds note 127 - 67 = 60.
  safeAssignReverseList(list, 61);  // note 60 + 1
  EXPECT_EQ(list.currentText(), "60 (C3)");
}

}  // namespace
}  // namespace rvq
