/*
 * Runs one table of texts through the 32-bit and 64-bit integer parsers, checking for each width
 * on its own either the exact value or a ConversionError.
 */
#include "number_parse.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
  const char* text;
  std::optional<int64_t> int32, int64;  // nothing: the parse fails
};

class NumberParse : public ::testing::TestWithParam<Case> {};

TEST_P(NumberParse, ParsesOrFails) {
  const Case& c = GetParam();
  // Tests whether a value is expected, not whether it is nonzero, so "0" still goes to the
  // equality check.
  if (c.int32)
    EXPECT_EQ(efin::ParseInt32(c.text), *c.int32);
  else
    EXPECT_THROW(efin::ParseInt32(c.text), efin::ConversionError);
  if (c.int64)
    EXPECT_EQ(efin::ParseInt64(c.text), *c.int64);
  else
    EXPECT_THROW(efin::ParseInt64(c.text), efin::ConversionError);
}

// Hexadecimal fills the 32-bit pattern, so "$FFFFFFFF" is -1 there and 4294967295 in 64 bits,
// while decimal "2147483648" fails in 32. Leading spaces pass; a trailing space, a leading tab or
// a prefix without digits fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberParse,
    ::testing::Values(
        Case{"0", 0, 0}, Case{"12", 12, 12}, Case{"  -7", -7, -7}, Case{"+7", 7, 7},
        Case{"$1F", 31, 31}, Case{"x10", 16, 16}, Case{"0X10", 16, 16}, Case{"-$10", -16, -16},
        Case{"2147483647", 2147483647, 2147483647},
        Case{"-2147483648", -2147483648LL, -2147483648LL},
        Case{"2147483648", std::nullopt, 2147483648LL}, Case{"$FFFFFFFF", -1, 4294967295LL},
        Case{"9223372036854775807", std::nullopt, INT64_MAX},
        Case{"-9223372036854775808", std::nullopt, INT64_MIN},
        Case{"9223372036854775808", std::nullopt, std::nullopt},
        Case{"", std::nullopt, std::nullopt}, Case{" ", std::nullopt, std::nullopt},
        Case{"-", std::nullopt, std::nullopt}, Case{"$", std::nullopt, std::nullopt},
        Case{"1.5", std::nullopt, std::nullopt}, Case{"1a", std::nullopt, std::nullopt},
        Case{"12 ", std::nullopt, std::nullopt}, Case{"--1", std::nullopt, std::nullopt},
        Case{"\t1", std::nullopt, std::nullopt}));

}  // namespace
