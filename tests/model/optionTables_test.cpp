/*
 * Checks the option lists that buildOptionTables fills. These are the four single lists, the
 * function-type lists indexed by function group 1 to 14, and the sub-menu lists 1 to 18. It also
 * checks functionTypes2[14], which gives for each row of group 14 the number of its sub-menu list.
 * Every list's count must equal its number of texts, and the entries just below and above the used
 * index range stay empty. Building the tables again must leave every list as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/modMcuGlobals.h"
#include "model/optionTables.h"

namespace rvq {
namespace {

using Texts = std::vector<std::string>;

class OptionTablesTest : public ::testing::Test {
 protected:
  // Resetting before building means each test sees the tables built once from empty lists.
  void SetUp() override {
    resetModelForTests();
    buildOptionTables();
  }
  void TearDown() override { resetModelForTests(); }
};

// count is kept apart from items, so both are compared: a list could hold the right texts and
// still carry a wrong count.
void expectList(const OptionList& list, const Texts& texts) {
  EXPECT_EQ(list.count, static_cast<int>(texts.size()));
  EXPECT_EQ(list.items, texts);
}

TEST_F(OptionTablesTest, SingleListsHoldExactlyTheirTexts) {
  expectList(pistonFunctions,
             {"Unassigned", "Ahlborn Coupler", "Ahlborn Tremulant", "Ahlborn Cancel", "Ahlborn General",
              "Ahlborn SET", "Ahlborn SFZ", "Program Change", "VARNU function", "Bank Select",
              "TZ-620 Tremulant", "TZ-620 Cancel", "Note On/Off", "All Notes Off", "OSTREL Piston"});
  expectList(shoeFunctions, {"Volume (7)", "Expression (11)"});
  expectList(analogInputs, {"Disabled", "Input 1", "Input 2", "Input 3[RVQ2]"});
  expectList(analogInput3Functions, {"Analog Input", "Damper Pedal", "Sostenuto", "Soft Pedal"});
}

TEST_F(OptionTablesTest, FunctionTypeCountsAndShortLists) {
  // Indexed by group number, so counts[0] is a filler and counts[g] belongs to group g.
  const int counts[15] = {0, 6, 3, 4, 30, 1, 1, 3, 56, 1, 1, 1, 1, 1, 50};
  // Groups are numbered from 1 to 14, so entries 0 and 15 are never filled.
  EXPECT_TRUE(functionTypes[0].empty());
  EXPECT_TRUE(functionTypes[15].empty());
  for (int g = 1; g <= 14; ++g) {
    SCOPED_TRACE(g);
    EXPECT_EQ(functionTypes[g].count, counts[g]);
    EXPECT_EQ(functionTypes[g].items.size(), static_cast<std::size_t>(counts[g]));
  }
  expectList(functionTypes[1], {"A to Pd coupler", "B to Pd coupler", "B to A coupler", "A to B coupler",
                                "A to Aux coupler", "B to Aux coupler"});
  expectList(functionTypes[2], {"Swell Tremulant", "Great Tremulant", "Choir Tremulant"});
  expectList(functionTypes[3],
             {"General Cancel", "Swell Division Cancel", "Great Division Cancel", "Choir Division Cancel"});
  expectList(functionTypes[5], {"SET piston"});
  expectList(functionTypes[6], {"SFZ piston"});
  expectList(functionTypes[7], {"Registration Frame UP", "Registration Frame DOWN", "Piston"});
  expectList(functionTypes[9], {"Bank Select piston"});
  expectList(functionTypes[10], {"TZ-620 Trem piston"});
  expectList(functionTypes[11], {"TZ-620 Cancel piston"});
  expectList(functionTypes[12], {"Note On/Off"});
  expectList(functionTypes[13], {"All Notes Off"});
}

TEST_F(OptionTablesTest, GeneralsVarnuAndCaseSpotRows) {
  // The generals run six to a memory letter, A to E: row 6 * letter index + (number - 1). For
  // example, row 17 = 6 * 2 + 5 is "Memory C General #6".
  const OptionList& generals = functionTypes[4];
  EXPECT_EQ(generals.row(0), "Memory A General #1");
  EXPECT_EQ(generals.row(5), "Memory A General #6");
  EXPECT_EQ(generals.row(6), "Memory B General #1");
  EXPECT_EQ(generals.row(17), "Memory C General #6");
  EXPECT_EQ(generals.row(29), "Memory E General #6");

  // Free memories fill rows 23 to 32 (#1 to #10), and fixed memories fill rows 33 to 44 (#1 to
  // #12).
  const OptionList& varnu = functionTypes[8];
  EXPECT_EQ(varnu.row(0), "Left");
  EXPECT_EQ(varnu.row(13), "Swell to Great");
  EXPECT_EQ(varnu.row(22), "Panic");
  EXPECT_EQ(varnu.row(23), "Free Memory #1");
  EXPECT_EQ(varnu.row(32), "Free Memory #10");
  EXPECT_EQ(varnu.row(33), "Fixed Memory #1");
  EXPECT_EQ(varnu.row(44), "Fixed Memory #12");
  EXPECT_EQ(varnu.row(45), "Go Flues Mute");
  EXPECT_EQ(varnu.row(49), "Unused");
  EXPECT_EQ(varnu.row(54), "Reverb -");
  EXPECT_EQ(varnu.row(55), "Reverb +");

  // Each text starts with its row number as two hex digits: row 42 gives "2A" and row 49 gives
  // "31".
  const OptionList& cases = functionTypes[14];
  EXPECT_EQ(cases.row(0), "00 - Div#1 (Pedal) Divisional");
  EXPECT_EQ(cases.row(9), "09 - Div#10 Divisional");
  EXPECT_EQ(cases.row(10), "0A - Div#11 Divisional");
  EXPECT_EQ(cases.row(15), "0F - General (1st set)");
  EXPECT_EQ(cases.row(16), "10 - Combo Memory Direct Access");
  EXPECT_EQ(cases.row(28), "1C - Recall");
  EXPECT_EQ(cases.row(31), "1F - Transposer");
  EXPECT_EQ(cases.row(32), "20 - (Not Used)");
  EXPECT_EQ(cases.row(35), "23 - Expander MIDI-Sustain");
  EXPECT_EQ(cases.row(37), "25 - (Not Used)");
  EXPECT_EQ(cases.row(42), "2A - Send Prog# on Seq.MIDI Ctrl Ch.");
  EXPECT_EQ(cases.row(43), "2B - Send Prog# on Seq.MIDI Ctrl Ch.");
  EXPECT_EQ(cases.row(44), "2C - Send Prog# on Exp.MIDI Ctrl Ch.");
  EXPECT_EQ(cases.row(45), "2D - Send Prog# on Exp.MIDI Ctrl Ch.");
  EXPECT_EQ(cases.row(48), "30 - (Not Used)");
  EXPECT_EQ(cases.row(49), "31 - Special Lighted Reversibles");
  // There are 50 rows (0 to 49), and row() checks its index: 50 throws std::out_of_range.
  EXPECT_THROW((void)cases.row(50), std::out_of_range);
}

TEST_F(OptionTablesTest, NumLists) {
  // Indexed by list number like the group counts above, with counts[0] a filler.
  const int counts[19] = {0, 1, 1, 4, 8, 16, 16, 8, 16, 2, 2, 16, 3, 4, 8, 2, 3, 3, 4};
  EXPECT_TRUE(subMenuChoices[0].empty());
  EXPECT_TRUE(subMenuChoices[19].empty());
  for (int list = 1; list <= 18; ++list) {
    SCOPED_TRACE(list);
    EXPECT_EQ(subMenuChoices[list].count, counts[list]);
    EXPECT_EQ(subMenuChoices[list].items.size(), static_cast<std::size_t>(counts[list]));
  }
  // List 1 is one empty text and list 2 is one "0". Group 14 points its "(Not Used)" rows and two
  // others at these lists.
  expectList(subMenuChoices[1], {""});
  expectList(subMenuChoices[2], {"0"});
  expectList(subMenuChoices[3], {"0 - #1", "1 - #2", "2 - #3", "3 - #4"});
  EXPECT_EQ(subMenuChoices[4].row(7), "7 - #8");
  // List 5 rows are the hex digit and #(row + 1), and list 6 rows are #(row + 17). For example,
  // row 15 of list 6 is "F - #32".
  EXPECT_EQ(subMenuChoices[5].row(9), "9 - #10");
  EXPECT_EQ(subMenuChoices[5].row(10), "A - #11");
  EXPECT_EQ(subMenuChoices[5].row(15), "F - #16");
  EXPECT_EQ(subMenuChoices[6].row(0), "0 - #17");
  EXPECT_EQ(subMenuChoices[6].row(15), "F - #32");
  expectList(subMenuChoices[7], {"0 - Not Used", "1 - Pedal on Great", "2 - Pedal on Swell",
                                 "3 - Pedal on Choir", "4 - ?", "5 - ?", "6 - ?", "7 - ?"});
  EXPECT_EQ(subMenuChoices[8].row(5), "5 - Swell to Choir");
  EXPECT_EQ(subMenuChoices[8].row(6), "6 - ?");
  EXPECT_EQ(subMenuChoices[8].row(15), "F - ?");
  expectList(subMenuChoices[9], {"0 - Up", "1 - Down"});
  expectList(subMenuChoices[10], {"0 - Next", "1 - Last"});
  EXPECT_EQ(subMenuChoices[11].row(3), "3 - Div#4 (Choir)");
  EXPECT_EQ(subMenuChoices[11].row(14), "E - Div#15");
  EXPECT_EQ(subMenuChoices[11].row(15), "F - General");
  expectList(subMenuChoices[12], {"0 - Transposer Up", "1 - Transposer Down", "2 - Transposer Cancel"});
  expectList(subMenuChoices[13], {"0 - Reg. Sequencer", "1 - Memory", "2 - Transposer", "3 - Setup"});
  expectList(subMenuChoices[14], {"0 - 1st Alternate", "1 - 2nd Alternate", "2 - 3rd Alternate",
                                  "3 - Not Used", "4 - Not Used", "5 - Not Used", "6 - Not Used",
                                  "7 - Default"});
  expectList(subMenuChoices[15], {"0 - Set", "1 - Alt"});
  expectList(subMenuChoices[16], {"0 - Unlock", "1 - Lock", "2 - Toggle"});
  expectList(subMenuChoices[17], {"0 - Play", "1 - Pause", "2 - Record"});
  expectList(subMenuChoices[18], {"0 - Multi MIDI", "1 - ?", "2 - ?", "3 - MIDI Reg. Off"});
}

// For each row of group 14, expected holds the number of its sub-menu list. For example, row 28
// ("1C - Recall") maps to list 2.
TEST_F(OptionTablesTest, CaseRowsNameTheirNumLists) {
  // CASE rows 0..49 ("00".."31").
  const std::vector<int> expected = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,  5, 5, 5,  5, 5, 4,
                                     5, 11, 3, 4, 13, 18, 4, 7, 8, 9, 10, 2, 5, 9, 12, 1,
                                     4, 14, 2, 5, 1, 15, 16, 5, 17, 5, 6, 5, 6, 5, 5, 1, 4};
  // If the literal were miscounted, this stops the test before the whole vector is compared.
  ASSERT_EQ(expected.size(), 50u);
  EXPECT_EQ(functionTypes2[14], expected);
  // Only group 14 has list numbers; every other group's entry stays empty.
  for (int g = 0; g <= 15; ++g) {
    if (g != 14) {
      EXPECT_TRUE(functionTypes2[g].empty()) << g;
    }
  }
  // The "(Not Used)" rows get the one empty row, Recall and Expander MIDI-Sustain the row "0".
  for (int row : {32, 37, 48}) EXPECT_EQ(subMenuChoices[functionTypes2[14][row]].items, Texts{""}) << row;
  for (int row : {28, 35}) EXPECT_EQ(subMenuChoices[functionTypes2[14][row]].items, Texts{"0"}) << row;
  // The pairs with one name differ by their lists: #1..#16, then #17..#32.
  EXPECT_EQ(subMenuChoices[functionTypes2[14][42]].row(0), "0 - #1");
  EXPECT_EQ(subMenuChoices[functionTypes2[14][43]].row(0), "0 - #17");
  EXPECT_EQ(subMenuChoices[functionTypes2[14][44]].row(15), "F - #16");
  EXPECT_EQ(subMenuChoices[functionTypes2[14][45]].row(15), "F - #32");
}

TEST_F(OptionTablesTest, EveryListCountsItsTextsAndBuildingAgainChangesNothing) {
  // The lambda copies every list into a new vector, so before keeps its contents after the tables
  // are rebuilt.
  auto everyList = [] {
    std::vector<OptionList> lists = {pistonFunctions, shoeFunctions, analogInputs, analogInput3Functions};
    lists.insert(lists.end(), functionTypes.begin(), functionTypes.end());
    lists.insert(lists.end(), subMenuChoices.begin(), subMenuChoices.end());
    return lists;
  };
  const auto before = everyList();
  const auto numListsBefore = functionTypes2;
  for (const auto& list : before) EXPECT_EQ(list.count, static_cast<int>(list.items.size()));

  // The whole build and the two part builds run again on tables that are already filled. A build
  // that added to a list rather than replacing it would double its count and texts.
  buildOptionTables();
  buildFunctionTypes();
  buildSubMenuChoices();
  const auto after = everyList();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    EXPECT_EQ(after[i].count, before[i].count) << i;
    EXPECT_EQ(after[i].items, before[i].items) << i;
  }
  // The group-to-list numbers must also come out the same after the second build.
  EXPECT_EQ(functionTypes2, numListsBefore);
}

}  // namespace
}  // namespace rvq
