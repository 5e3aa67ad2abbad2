// Message texts: number texts of every band, the append and prepend rules, and writing a message out.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "frame/frame.hpp"
#include "support/guarded.hpp"

namespace quorvale {
namespace {

using test::GuardedText;
using test::padded;

struct NumberCase {
  double value;
  const char* text;
};

// Expected texts worked by hand from the band rules: e from the value rounded to 10 significant digits,
// then the band's format, then trailing zeros removed in the fixed-point bands.
TEST(DoubleNumberText, EveryBand) {
  const NumberCase cases[] = {
      {0.0, "0.0"},
      {-0.0, "0.0"},
      {2.5, "2.5"},  // e = 0: F9.3 "2.500"
      {-2.5, "-2.5"},
      {12.5, "12.5"},   // e = 1: F9.2 "12.50"
      {10.0, "10."},    // "10.00": the point stops the removal
      {100.0, "100."},  // e = 2: F9.1 "100.0"
      {123.456, "123.5"},
      {0.5, "0.5"},  // e = -1: F9.4
      {0.3, "0.3"},
      {0.00123, "0.00123"},    // e = -3: F9.6 "0.001230"
      {-0.00123, "-0.00123"},  // exactly fills the 9 columns
      {0.001, "0.001"},
      {0.0099999999, "0.01"},  // 10 digits keep e = -3; six decimals round up to 0.010000
      {0.0001, "1.0000E-04"},  // e = -4: scientific
      {1.23456e-5, "1.2346E-05"},
      {1234.0, "1234."},        // e = 3: F9.0
      {1234567.0, "1234567."},  // e = 6
      {-1234567.4, "-1234567."},
      {12345678.0, "12345678."},  // e = 7: F10.0
      {-12345678.0, "-12345678."},
      {123456789.0, "1.2346E+08"},  // e = 8: scientific
      {1.0e10, "1.0000E+10"},
      {-1.0e38, "-1.0000E+38"},  // the undefined value
      {1.0e-100, "1.0000-100"},  // a three-digit exponent takes the place of the E
      {-2.5e123, "-2.5000+123"},
      {999.99999999, "1000."},       // rounds to 1000 at 10 digits: e = 3
      {999.9999, "1000."},           // e = 2, F9.1 rounds up to 1000.0
      {0.000999999999999, "0.001"},  // rounds to 1.000000000E-03 at 10 digits: e = -3
      {9999999.6, "10000000."},      // e = 6, the rounded integer part has 8 digits: still fits 9 columns
      {-9999999.6, "*********"},     // ... but not with its sign
      {99999999.7, "100000000."},    // e = 7 in 10 columns
      {-99999999.7, "**********"},
      {12.125, "12.12"},  // an exact tie rounds to even
      {12.375, "12.38"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(double_number_text(c.value).view(), c.text) << c.value;
  }
}

TEST(DoubleNumberText, NotFiniteValues) {
  EXPECT_EQ(double_number_text(std::numeric_limits<double>::quiet_NaN()).view(), "NaN");
  EXPECT_EQ(double_number_text(std::numeric_limits<double>::infinity()).view(), "Infinity");
  EXPECT_EQ(double_number_text(-std::numeric_limits<double>::infinity()).view(), "-Infinity");
}

TEST(DoubleNumberText, FixedBandsNeverExceedTheirFields) {
  // Sweep values across every band edge, both signs: fixed texts fit 9 (10 at e = 7) columns, scientific
  // texts 11, and a fixed text never ends in a zero after its point.
  for (int p = -6; p <= 10; ++p) {
    for (double m : {1.0, 1.5, 9.99999, 9.9999999999, 9.99999999999}) {
      for (double sign : {1.0, -1.0}) {
        const double value = sign * m * std::pow(10.0, p);
        const std::string text(double_number_text(value).view());
        ASSERT_FALSE(text.empty());
        EXPECT_LE(text.size(), 11u) << value;
        if (text.find('E') == std::string::npos && text.find('*') == std::string::npos) {
          EXPECT_NE(text.back(), '0') << value;
          EXPECT_NE(text.find('.'), std::string::npos) << value;
          EXPECT_LE(text.size(), 10u) << value;
        }
      }
    }
  }
}

TEST(IntegerNumberText, DigitsAndSign) {
  EXPECT_EQ(integer_number_text(0).view(), "0");
  EXPECT_EQ(integer_number_text(42).view(), "42");
  EXPECT_EQ(integer_number_text(-7).view(), "-7");
  EXPECT_EQ(integer_number_text(2147483647).view(), "2147483647");
  EXPECT_EQ(integer_number_text(std::numeric_limits<std::int32_t>::min()).view(), "-2147483648");
}

TEST(AppendDoubleToString, BuildsTheMusingumMessage) {
  GuardedText text(80);
  Text message(text.data(), text.length());
  message = "Invalid Muskingum parameters: K = ";
  APPENDDOUBLETOSTRING(message, 2.5, ", x = ", message);
  EXPECT_EQ(text.trimmed(), "Invalid Muskingum parameters: K = 2.5, x =");
  APPENDDOUBLETOSTRING(message, 0.3, "", message);
  EXPECT_EQ(text.str(), padded("Invalid Muskingum parameters: K = 2.5, x = 0.3", 80));
  EXPECT_TRUE(text.guards_intact());
}

struct AppendCase {
  std::size_t length;
  const char* text_in;
  double value;
  const char* following;
  const char* expected;  // before padding to the length
};

TEST(AppendDoubleToString, RoomAndCutting) {
  const AppendCase cases[] = {
      {10, "", 2.5, "", " 2.5"},  // a blank text: the number starts at position 2
      {10, "abcd", 1.0, "XY", "abcd 1.XY"},
      {5, "abcd", 1.0, "XY", "abcdX"},      // no room for blank + digit: only the following text
      {6, "abcd", 1234.0, "XY", "abcd 1"},  // number cut at the end; no room left for the rest
      {8, "ab", 12345678.0, "", "ab 12345"},
      {4, "abcd", 1.0, "XY", "abcd"},        // full: nothing changes
      {12, "K = ", 2.5, " h", "K = 2.5 h"},  // the fixed text's trailing blank is absorbed
      {12, "abc", 1.0, "", "abc 1."},
  };
  for (const auto& c : cases) {
    GuardedText out(c.length);
    APPENDDOUBLETOSTRING(c.text_in, c.value, c.following, Text(out.data(), out.length()));
    EXPECT_EQ(out.str(), padded(c.expected, c.length)) << c.text_in << " " << c.value;
    EXPECT_TRUE(out.guards_intact());
  }
  // A text of length 0 takes nothing.
  GuardedText empty(0);
  APPENDDOUBLETOSTRING("abc", 1.0, "x", Text(empty.data(), 0));
  EXPECT_TRUE(empty.guards_intact());
}

TEST(AppendIntegerToString, AppendsWithOneBlank) {
  GuardedText out(40);
  Text text(out.data(), out.length());
  text = "Number of reaches = ";
  APPENDINTEGERTOSTRING(text, -12, " ", text);
  EXPECT_EQ(out.trimmed(), "Number of reaches = -12");
  APPENDINTEGERTOSTRING(text, 7, ".", text);
  EXPECT_EQ(out.trimmed(), "Number of reaches = -12 7.");
  EXPECT_TRUE(out.guards_intact());
}

TEST(AppendLineToString, LineFeedAfterTheLastCharacter) {
  struct {
    std::size_t length;
    const char* text_in;
    const char* line;
    std::string expected;
  } cases[] = {
      {10, "abc", "def", "abc\ndef"}, {10, "abc   ", "  d", "abc\n  d"},  // leading blanks of the line stay
      {10, "", "xyz", "\nxyz"},        // a blank text gives a leading line feed
      {4, "abc", "def", "abc\n"},      // room for the line feed only
      {3, "abc", "def", "abc"},        // no room at all
      {6, "abc", "defgh", "abc\nde"},  // line cut at the end
  };
  for (const auto& c : cases) {
    GuardedText out(c.length);
    APPENDLINETOSTRING(c.text_in, c.line, Text(out.data(), out.length()));
    EXPECT_EQ(out.str(), padded(c.expected, c.length));
    EXPECT_TRUE(out.guards_intact());
  }
}

TEST(PrependLineToMessage, PutsTheLineFirst) {
  GuardedText out(30, "   second line   ");
  Text message(out.data(), out.length());
  PREPENDLINETOMESSAGE("first   ", message, message);  // the message is the output itself
  EXPECT_EQ(out.str(), padded("first\nsecond line", 30));
  EXPECT_TRUE(out.guards_intact());

  GuardedText cut(8);
  PREPENDLINETOMESSAGE("abc", "defghij", Text(cut.data(), cut.length()));
  EXPECT_EQ(cut.str(), "abc\ndefg");
  EXPECT_TRUE(cut.guards_intact());

  GuardedText tiny(2);
  PREPENDLINETOMESSAGE("abc", "def", Text(tiny.data(), tiny.length()));
  EXPECT_EQ(tiny.str(), "ab");
  EXPECT_TRUE(tiny.guards_intact());

  // A long message moves right over itself.
  std::string long_message(150, 'm');
  GuardedText big(200, long_message);
  Text whole(big.data(), big.length());
  PREPENDLINETOMESSAGE("head", whole, whole);
  EXPECT_EQ(big.str(), padded("head\n" + long_message, 200));
}

std::string written_by(std::int32_t (*unit_for)(int), std::string_view message) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  WRITEMESSAGETOUNIT(unit_for(fds[1]), message);
  close(fds[1]);
  std::string out;
  char buffer[256];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  return out;
}

TEST(WriteMessageToUnit, OneRecordPerLine) {
  auto unit = [](int fd) { return static_cast<std::int32_t>(fd); };
  EXPECT_EQ(written_by(unit, std::string_view("abc\n\ndef", 8)), " abc\n \n def\n");
  EXPECT_EQ(written_by(unit, "abc\n"), " abc\n");        // no record for an empty last line
  EXPECT_EQ(written_by(unit, "abc\n      "), " abc\n");  // nor for a blank one
  EXPECT_EQ(written_by(unit, "one line   "), " one line\n");
  EXPECT_EQ(written_by(unit, "  lead\ntrail  \nx"), "   lead\n trail  \n x\n");
  EXPECT_EQ(written_by(unit, ""), "");
}

TEST(UndefinedValues, ExactEqualityOnly) {
  EXPECT_EQ(UNDEFINEDDBL(), -1.0E38);
  std::uint64_t bits;
  const double undefined = UNDEFINEDDBL();
  std::memcpy(&bits, &undefined, sizeof bits);
  EXPECT_EQ(bits, 0xC7D2CED32A16A1B1ull);
  EXPECT_TRUE(ISUNDEFINEDDBL(-1.0E38));
  EXPECT_FALSE(ISUNDEFINEDDBL(-1.0000001E38));
  EXPECT_FALSE(ISUNDEFINEDDBL(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_EQ(UNDEFINEDINT(), -2147483647 - 1);
  EXPECT_TRUE(ISMISSINGVALUE(-901.0));
  EXPECT_TRUE(ISMISSINGVALUE(-902.0));
  EXPECT_FALSE(ISMISSINGVALUE(-903.0));
  EXPECT_FALSE(ISMISSINGVALUE(-901.0000001));
}

TEST(MissingValues, ConvertInPlaceWithinTheCount) {
  test::Guarded<double> values{1.0, -901.0, -902.0, -1.0E38, -903.0};
  MISSINGTOUNDEFINED(std::span<double>(values.data(), 4));
  EXPECT_EQ(values.values(), (std::vector<double>{1.0, -1.0E38, -1.0E38, -1.0E38, -903.0}));
  UNDEFINEDTOMISSING(std::span<double>(values.data(), 3));
  EXPECT_EQ(values.values(), (std::vector<double>{1.0, -901.0, -901.0, -1.0E38, -903.0}));
  MISSINGTOUNDEFINED(caller_array(values.data(), 0));
  MISSINGTOUNDEFINED(caller_array(values.data(), -3));
  EXPECT_EQ(values.values(), (std::vector<double>{1.0, -901.0, -901.0, -1.0E38, -903.0}));
  EXPECT_TRUE(values.guards_intact());
}

TEST(ScratchArray, FailsTheNthRequestWhenAsked) {
  scratch_fail_nth_request(2);
  ScratchArray<double> first, second, third;
  EXPECT_TRUE(first.allocate(10));
  EXPECT_FALSE(second.allocate(10));
  EXPECT_EQ(second.data(), nullptr);
  EXPECT_TRUE(third.allocate(10));
  ScratchArray<double> empty;
  EXPECT_TRUE(empty.allocate(0));
  EXPECT_EQ(empty.size(), 0u);
  ScratchArray<double> huge;
  EXPECT_FALSE(huge.allocate(std::numeric_limits<std::int64_t>::max()));
  scratch_fail_nth_request(0);
}

TEST(Text, AssignmentComparisonAndTrimming) {
  GuardedText storage(6, "zzzzzz");
  Text text(storage.data(), storage.length());
  text = "ab";
  EXPECT_EQ(storage.str(), "ab    ");
  EXPECT_EQ(text.trimmed_length(), 2);
  EXPECT_TRUE(text.equals("ab"));
  EXPECT_TRUE(text.equals("ab   "));
  EXPECT_FALSE(text.equals("abc"));
  text = "abcdefgh";
  EXPECT_EQ(storage.str(), "abcdef");
  EXPECT_TRUE(storage.guards_intact());
  Text nothing(nullptr, 5);
  EXPECT_EQ(nothing.length(), 0);
  nothing = "abc";  // no storage: nothing happens
}

}  // namespace
}  // namespace quorvale
