/*
 * Checks that lookups ignore key case and that writing a missing key, unlike reading it, adds a
 * row.
 */
#include "field_table.h"

#include <gtest/gtest.h>

namespace {

TEST(FieldTable, KeysMatchWithoutRegardToCase) {
  efin::TFieldTable t({{"AnoMesCaixa", "2016"}, {"Pais", "BR"}});
  EXPECT_EQ(t.Value("anoMesCaixa"), "2016");
  // Overwrites row 1, "Pais", so the count stays 2.
  t.SetValue("PAIS", "AR");
  EXPECT_EQ(t.ValueAt(1), "AR");
  EXPECT_EQ(t.RowCount(), 2);
}

TEST(FieldTable, MissingKeyReadsEmptyAndSettingItAppendsARow) {
  efin::TFieldTable t({{"Id", "3"}});
  EXPECT_EQ(t.Value("Outro"), "");
  EXPECT_EQ(t.RowCount(), 1);
  t.SetValue("Outro", "x");
  // Stops the test here, since row 1 is read next.
  ASSERT_EQ(t.RowCount(), 2);
  EXPECT_EQ(t.Key(1), "Outro");
  EXPECT_EQ(t.ValueAt(1), "x");
}

}  // namespace
