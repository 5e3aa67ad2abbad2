// The CSV reader: quoting, line ends, the byte-order mark, places in errors, and the number syntax.
#include "common/csv.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

namespace c = quorvale::common;

namespace {

// Binary mode keeps each \r\n as written. The stream is a temporary, so the file is flushed and
// closed before the path is returned.
std::string write_file(const std::string& name, const std::string& text) {
  const std::string path = std::string(QVM_COMMON_TEST_DIR) + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

using Fields = std::vector<std::string>;

// Blanks around a field are dropped, those inside quotes are kept, and a trailing comma yields one
// more empty field.
TEST(Csv, SplitsRecords) {
  struct Case {
    const char* text;
    Fields fields;
  };
  const Case cases[] = {
      {"a,b,c", {"a", "b", "c"}},
      {" a , b\t,c ", {"a", "b", "c"}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\" padded \",x", {" padded ", "x"}},
      {"  \"q\"  ,x", {"q", "x"}},
      {"a,,", {"a", "", ""}},
      {"\"two\nlines\",x", {"two\nlines", "x"}},
      {"ab\"c\"d", {"abcd"}},
  };
  // Reused for all cases, so fields left over from the previous record would show as a mismatch.
  Fields f;
  for (const Case& k : cases) {
    ASSERT_TRUE(c::split_csv_record(k.text, f)) << k.text;
    EXPECT_EQ(f, k.fields) << k.text;
  }
  EXPECT_FALSE(c::split_csv_record("\"open,x", f));
}

TEST(Csv, ReadsFilesWithMarkLineEndsAndQuotedBreaks) {
  const auto path = write_file("read.csv", "\xEF\xBB\xBFtime,value\r\n\r\n2021-01-01,\"1\r\n2\"\r\nz,3\n");
  c::CsvReader r(path);
  Fields f;
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f, (Fields{"time", "value"}));
  EXPECT_EQ(r.line(), 1u);
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f, (Fields{"2021-01-01", "1\n2"}));
  EXPECT_EQ(r.line(), 3u);  // the blank line 2 is skipped; the record begins on line 3
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f, (Fields{"z", "3"}));
  EXPECT_EQ(r.line(), 5u);
  EXPECT_EQ(r.where("value"), path + ", line 5, field \"value\"");
  EXPECT_FALSE(r.next(f));
}

TEST(Csv, ErrorsNameTheFileAndLine) {
  const auto path = write_file("open.csv", "a,b\n1,\"2\n3,4\n");
  c::CsvReader r(path);
  Fields f;
  ASSERT_TRUE(r.next(f));
  try {
    r.next(f);
    FAIL() << "an open quote was accepted";
  } catch (const c::CsvError& e) {
    EXPECT_EQ(std::string(e.what()), path + ", line 2: a quoted field is not closed by the end of the file");
  }
  EXPECT_THROW(c::CsvReader(std::string(QVM_COMMON_TEST_DIR) + "/no/such.csv"), c::CsvError);
}

TEST(Csv, NumbersAreDecimalOnly) {
  struct Case {
    const char* text;
    double value;
  };
  const Case good[] = {{"12", 12.0}, {"-0.5", -0.5},    {"+3", 3.0},    {".25", 0.25},
                       {"4.", 4.0},  {"1.5e3", 1500.0}, {"2E-2", 0.02}, {"-0", -0.0}};
  for (const Case& k : good) {
    double v = 99.0;
    ASSERT_TRUE(c::parse_decimal(k.text, v)) << k.text;
    EXPECT_EQ(v, k.value) << k.text;
  }
  // Hexadecimal, infinities and NaN are refused although strtod would take them, as are blanks on
  // either side. 1e400 has valid syntax but exceeds the range of a double.
  for (const char* text : {"0x1p4", "0X10", "inf", "-inf",  "nan", "NaN", "infinity", "1e400", "",   "-", ".",
                           "1e",    "1e+",  "1,5", "1.5.2", " 1",  "1 ",  "12abc",    "--1",   "+-1"}) {
    // A value that no case parses to, so the last check shows that a refused text leaves the
    // output untouched.
    double v = 99.0;
    EXPECT_FALSE(c::parse_decimal(text, v)) << text;
    EXPECT_EQ(v, 99.0) << text;
  }
}

}  // namespace

namespace {

// With semicolons as separators the comma in "1,5" is ordinary text, and the field stays whole.
TEST(Csv, SemicolonsWhenTheHeaderHasNoComma) {
  const auto path = write_file("semi.csv", "time;value\n2021-01-01;1,5\n");
  c::CsvReader r(path);
  Fields f;
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f, (Fields{"time", "value"}));
  ASSERT_TRUE(r.next(f));
  EXPECT_EQ(f, (Fields{"2021-01-01", "1,5"}));
  // The semicolon in this header is inside quotes and a comma separates the fields, so commas
  // split the data as well: "1;2,3" gives "1;2" and "3".
  const auto commas = write_file("commas.csv", "\"a;b\",c\n1;2,3\n");
  c::CsvReader k(commas);
  ASSERT_TRUE(k.next(f));
  EXPECT_EQ(f, (Fields{"a;b", "c"}));
  ASSERT_TRUE(k.next(f));
  EXPECT_EQ(f, (Fields{"1;2", "3"}));
}

}  // namespace
