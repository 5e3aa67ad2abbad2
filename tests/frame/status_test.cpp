// Status codes and the routine table.
#include <gtest/gtest.h>

#include "frame/frame.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::GuardedText;
using test::padded;

struct EncodeCase {
  std::int32_t routine, message, severity, expected;
};

// Negative inputs clamp to the top of their field, not to zero: message -1 packs as 63, so {14,
// -1, 4} gives 7168 + 504 + 4 = 7676.
TEST(EncodeErrorCode, PacksClampsAndZeroes) {
  const EncodeCase cases[] = {
      {14, 0, 4, 0},  // message 0 packs to 0 whatever else is given
      {14, 12, 4, 14 * 512 + 12 * 8 + 4},
      {21, 1, 2, 21 * 512 + 1 * 8 + 2},
      {14, 64, 4, 14 * 512 + 63 * 8 + 4},  // message number clamped
      {14, -1, 4, 14 * 512 + 63 * 8 + 4},
      {14, 12, 8, 14 * 512 + 12 * 8 + 7},  // severity clamped
      {14, 12, -1, 14 * 512 + 12 * 8 + 7},
      {0, 5, 2, 5 * 8 + 2},
      {16383, 63, 7, static_cast<std::int32_t>(16383u * 512u + 63u * 8u + 7u)},
  };
  for (const auto& c : cases) {
    // Starts nonzero so that the message 0 row passes only if the call really stores 0.
    std::int32_t status = 12345;
    ENCODEERRORCODE(c.routine, c.message, c.severity, status);
    EXPECT_EQ(status, c.expected) << c.routine << " " << c.message << " " << c.severity;
  }
}

TEST(EncodeErrorCode, RoutineNumbersBeyondTheFieldWrapWithoutOverflow) {
  // The routine number is neither clamped nor masked: its bits above the field shift out of 32 bits.
  std::int32_t status = 0;
  ENCODEERRORCODE(0x7fffffff, 1, 2, status);
  // Compared as unsigned so the expected shift is well defined. Both routine numbers here lose
  // their high bits and end as 0xFFFFFE0A.
  EXPECT_EQ(static_cast<std::uint32_t>(status), (0x7fffffffu << 9) | (1u << 3) | 2u);
  ENCODEERRORCODE(-1, 1, 2, status);
  EXPECT_EQ(static_cast<std::uint32_t>(status), (0xffffffffu << 9) | (1u << 3) | 2u);
}

struct DecodeCase {
  std::int32_t status;
  const char* name;
  std::int32_t message, severity;
};

// Decoding reverses the packing: 7268 is 14 * 512 + 100, and 100 is 12 * 8 + 4. Routine numbers
// without a name, such as 0 and 39, still yield their message and severity.
TEST(DecodeErrorCode, NamesMessagesAndSeverities) {
  const DecodeCase cases[] = {
      {14 * 512 + 12 * 8 + 4, "RouteMuskingum", 12, 4},
      {21 * 512 + 1 * 8 + 2, "ChannelDepthCircle", 1, 2},
      {1 * 512 + 11 * 8 + 4, "FreqBasedHypStorm", 11, 4},
      {38 * 512 + 3 * 8 + 2, "AkimaInterpolate", 3, 2},
      {25 * 512 + 63 * 8 + 7, "InterpolateLinear", 63, 7},
      {0, "Unknown Subroutine", 0, 0},
      {39 * 512 + 12 * 8 + 4, "Unknown Subroutine", 12, 4},
      {5 * 8 + 2, "Unknown Subroutine", 5, 2},
      {-1, "Unknown Subroutine", 63, 7},  // every bit set: routine field 16383
  };
  for (const auto& c : cases) {
    // The old text must be gone afterwards: a short name has to be blank-padded over it to the
    // full 32 characters.
    GuardedText name(32, "previous contents");
    // -5 fits neither field, so an output left unwritten fails the comparison.
    std::int32_t message = -5, severity = -5;
    DECODEERRORCODE(c.status, Text(name.data(), name.length()), message, severity);
    EXPECT_EQ(name.str(), padded(c.name, 32)) << c.status;
    EXPECT_EQ(message, c.message) << c.status;
    EXPECT_EQ(severity, c.severity) << c.status;
    EXPECT_TRUE(name.guards_intact());
  }
}

// The name has 25 characters, so length 10 cuts it, 32 and 40 pad it with blanks, and 0 must write
// nothing, which the guards check.
TEST(DecodeErrorCode, NameFollowsTheFixedLengthRules) {
  const std::int32_t status = 15 * 512 + 12 * 8 + 4;  // RouteMuskingumCunge8Point
  struct {
    std::size_t length;
    std::string expected;
  } cases[] = {
      {10, "RouteMuski"},
      {40, padded("RouteMuskingumCunge8Point", 40)},
      {32, padded("RouteMuskingumCunge8Point", 32)},
      {1, "R"},
      {0, ""},
  };
  for (const auto& c : cases) {
    GuardedText name(c.length, "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx");
    std::int32_t message = 0, severity = 0;
    DECODEERRORCODE(status, Text(name.data(), name.length()), message, severity);
    EXPECT_EQ(name.str(), c.expected);
    EXPECT_TRUE(name.guards_intact());
  }
}

TEST(RoutineTable, EveryRowIs32CharactersAndRoundTrips) {
  // Numbers just outside the table give an empty view, not a row of blanks.
  EXPECT_EQ(routine_table_row(0), "");
  EXPECT_EQ(routine_table_row(39), "");
  EXPECT_EQ(routine_table_row(6), padded("LossInitialConstant", 32));
  EXPECT_EQ(routine_table_row(33), padded("StorageOutflow8Point", 32));
  for (std::int32_t number = 1; number <= routine::count; ++number) {
    const std::string_view row = routine_table_row(number);
    // Must stop the test on failure, because row[0] below is undefined on an empty view.
    ASSERT_EQ(row.size(), 32u);
    EXPECT_NE(row[0], ' ');
    std::int32_t status = 0;
    // The message must be nonzero: message 0 would pack the whole status to 0 and lose the routine
    // number.
    ENCODEERRORCODE(number, 11, 4, status);
    char name[32];
    std::int32_t message = 0, severity = 0;
    DECODEERRORCODE(status, Text(name, 32), message, severity);
    // The buffer starts uninitialised and needs no terminator, so the decode has to fill all 32
    // characters.
    EXPECT_EQ(std::string_view(name, 32), row);
  }
}

// Checks both sides of each band edge: 0 stays 0, 1 to 10 give 2, and 11 upwards gives 4.
TEST(SeverityForMessage, FollowsTheTwoBands) {
  EXPECT_EQ(severity_for_message(0), 0);
  EXPECT_EQ(severity_for_message(1), 2);
  EXPECT_EQ(severity_for_message(10), 2);
  EXPECT_EQ(severity_for_message(11), 4);
  EXPECT_EQ(severity_for_message(63), 4);
}

}  // namespace
}  // namespace quorvale
