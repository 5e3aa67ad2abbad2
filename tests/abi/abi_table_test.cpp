// Every exported routine called the way a caller in another language calls it: the entry point looked up
// by name in the built shared library (under its bare name and its decorated _NAME@N alias), every
// argument by reference, texts with their lengths, arrays between guard values. One row per routine: a
// worked case with a known result and a failure case, each checking values, status code and message text.
// Expected values are worked by hand from the routines' formulas or from physics (steady state, volume).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorvale/quorvale.h"
#include "support/guarded.hpp"

namespace {

using quorvale::test::Guarded;
using quorvale::test::GuardedText;
using quorvale::test::padded;

// The library's marker for an undefined value. Rows use it in two ways: as an expected output,
// compared with EXPECT_EQ so the stored value has to match exactly, and as an input, where
// CHANGETIMEINTERVAL and BASEFLOWRECESSION show how far one undefined ordinate spreads through the
// results.
constexpr double U = QUORVALE_UNDEFINED;
// -3.25 has an exact binary form, so an untouched output still compares equal to it. It differs
// from both 0 and U, which lets a row tell three outcomes apart: an element left alone, one set to
// zero and one marked undefined.
constexpr double kFill = -3.25;                  // what caller outputs hold before a call
// In the rows that expect status 0 and pass a message, the text must come back as this text padded
// with blanks to the full length. A successful call is therefore required to leave the message
// alone and not blank it.
constexpr const char* kGiven = "caller's text";  // what the message holds before a call
// Length of the message buffer, used both to build it and to pad the expected text. The two must
// agree, because the unchanged-message checks compare the whole buffer, trailing blanks included.
constexpr std::size_t kMessage = 100;

// Packs a status in the layout DECODEERRORCODE takes apart: severity in the lowest three bits,
// message number in the next six, routine number above them. status_of(21, 12, 4) is 10752 + 96 +
// 4 = 10852; 10852 & 7 gives 4 back. A severity above 7 or a message above 63 would run into the
// neighbouring field.
constexpr int32_t status_of(int32_t routine, int32_t message, int32_t severity) {
  return routine * 512 + message * 8 + severity;
}

// Argument words of a prototype: every argument is one word (a pointer, or a text's length by value).
template <class R, class... A>
constexpr int words_of(R(QUORVALE_CALL*)(A...)) {
  // Only the type of the function pointer is used, so the count follows the header's prototype by
  // itself. COPYIN takes two texts, their two lengths and a result, which makes 5; QUORVALE takes
  // nothing, which makes 0. symbol_name turns this count into the number after the @.
  return static_cast<int>(sizeof...(A));
}

// Copies the elements out so that one EXPECT_EQ covers the length and every element together. That
// includes elements the routine must not touch: an expected {U, kFill, kFill} proves both the
// marker in the first place and the two left as they were.
template <class T>
std::vector<T> values_of(const Guarded<T>& g) {
  return g.values();
}

// ---- the rows -----------------------------------------------------------------------------------------
// Each check receives the entry point as resolved from the library and casts it to the header's prototype.

using Check = void (*)(void*);
// One exported routine with its two checks. The name serves for the symbol lookup and for the
// test's own name, and the word count for the decorated alias, so a wrong count shows up as a
// symbol that cannot be found.
struct Row {
  const char* name;
  int words;
  // A plain function pointer, so the lambda given for it may not capture anything. What a check
  // needs besides the resolved symbol has to be built inside it or come from the constants and
  // helpers above.
  Check worked;
  Check failure;
};

// dlsym returns an untyped pointer, and this cast is the only thing that gives it a signature and
// calling convention. Nothing verifies the match: the symbol is looked up by the row's name while
// the type comes from the name in QV_FN, so the two names in a row must be the same.
template <class Fn>
Fn as(void* symbol) {
  return reinterpret_cast<Fn>(symbol);
}

// Receives the two lambdas through the macro's variable arguments. The preprocessor splits on
// commas that stand inside braces, as in tx{0, 1, 3}, and __VA_ARGS__ puts the pieces back
// together before this call. A row that lacks one of its checks fails to compile here for want of
// an argument.
constexpr Row make_row(const char* name, int words, Check worked, Check failure) {
  return {name, words, worked, failure};
}
// The two checks follow the name; the macro only spells the name once for the text and the prototype.
#define QV_ROW(NAME, ...) make_row(#NAME, words_of(&NAME), __VA_ARGS__)
// Declares a local called fn and reads a parameter called symbol, so it works only in a check that
// names its parameter that way. The routine name must repeat the one given to the enclosing
// QV_ROW.
#define QV_FN(NAME) auto* fn = as<decltype(&NAME)>(symbol)

// The rectangular eight-point section of the hydraulics rows, between guard values.
struct Section {
  // Stations, paired with the elevations in y by index. Points 3 to 4 fall from 5 to 0 at station
  // 0, points 4 to 5 form the bottom from station 0 to 10, and points 5 to 6 rise to 5 at station
  // 10. The outer points repeat the bank stations, so the strips beyond the banks have no width.
  Guarded<double> x{0, 0, 0, 0, 10, 10, 10, 10};
  Guarded<double> y{5, 5, 5, 0, 0, 5, 5, 5};
  // The middle value is the one rectangle_conveyance divides by. The outer two apply to strips of
  // zero width and add nothing at the depths used here; a result computed with 0.06 in place of
  // 0.04 would be two thirds of the expected conveyance.
  Guarded<double> n{0.06, 0.04, 0.06};
  // Also covers arrays the routines only read, so a stray write beside an input is caught as well
  // as one beside an output.
  bool intact() const { return x.guards_intact() && y.guards_intact() && n.guards_intact(); }
};
// Manning conveyance of the 10 wide rectangle. At depth 2 the area is 20 and the wetted perimeter
// 14, giving 20 x (20 / 14)^(2/3) / 0.04, about 634.2; a slope of 0.001 then carries about 20.06.
// The perimeter counts both walls up to the water, so the formula fits the section only up to the
// bank height of 5.
double rectangle_conveyance(double depth) {
  const double area = 10.0 * depth, perimeter = 10.0 + 2.0 * depth;
  return area * std::pow(area / perimeter, 2.0 / 3.0) / 0.04;
}

// A file path in a directory of this process's own, for the deck rows.
std::filesystem::path scratch_path(const char* name) {
  // The process number keeps test processes that run at the same time out of each other's files.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quorvale-abi-" + std::to_string(::getpid()));
  // Succeeds quietly when the directory is already there, which matters because several checks in
  // one process call this. Only the directory is created; the file named by the returned path is
  // left for the routine under test to write.
  std::filesystem::create_directories(dir);
  return dir / name;
}
// Binary mode keeps line ends as they are stored, so comparing two results compares the files byte
// for byte. A file that cannot be opened yields an empty string, not an error.
std::string read_all(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The runoff transform on a subbasin of 2 km2: two planes (120 m and 90 m, 60 % and 40 %) and one
// trapezoidal collector of 1500 m as the main channel, a steady 2 mm of excess per 5 minutes for a day.
// At equilibrium the outlet carries i x area = 2 mm / 300 s x 2 km2 = 13.33 m3/s. The main channel keeps a
// profile of two values (the most of any element, so the profile arrays are 5 x 2), whose downstream
// value at the end of the day is the outflow there; or every element one value (5 x 1). An interval of 0 is
// refused with message 12.
void run_transform(decltype(&KWAVERUNOFFTRANSFORM) fn, int32_t interval, int32_t main_channel_values = 2) {
  const double area = 2.0;
  // 289 ordinates are the one at time zero plus 24 x 60 / 5 = 288 five-minute intervals. Three
  // elements are in use, although the arrays below have room for five.
  const int32_t elements = 3, mc = 0, upstream_switch = 0, grid = 0, n = 289;
  // Room for five elements in each of 16 rows. With round brackets a Guarded takes a count and a
  // fill value, whereas braces list the values themselves: (80, 0.0) is eighty zeros and {80, 0.0}
  // would be two elements.
  Guarded<double> table(80, 0.0);
  // One-based access with the element running fastest, as the routine expects the table. Element 3
  // in row 2 lies at 5 x 1 + 3 - 1 = 7. Swapping the two factors would still stay inside the 80
  // values but would give the routine a scrambled table.
  auto at = [&table](int element, int row) -> double& { return table[5 * (row - 1) + element - 1]; };
  // Rows 1 and 4 are the length and the percentage of the subbasin. The percentages add up to 100,
  // which the equilibrium check depends on: the outlet flow is worked out from the whole 2 km2.
  const double planes[2][4] = {{120.0, 0.02, 0.15, 60.0}, {90.0, 0.03, 0.2, 40.0}};
  for (int p = 1; p <= 2; ++p) {
    for (int row = 1; row <= 4; ++row) at(p, row) = planes[p - 1][row - 1];
  }
  // Fills rows 1 to 7 of element 3, the collector, with its 1500 m length in row 1. The remaining
  // rows, and elements 4 and 5, keep the zeros the table was created with.
  const double channel[7] = {1500.0, 0.004, 0.04, 0.0, 0.0, 2.0, 1.5};
  for (int row = 1; row <= 7; ++row) at(3, row) = channel[row - 1];
  // Five four-character texts run together without separators, one per element slot. The length
  // handed over in the call is therefore 4, the size of one text, and not the 20 characters of the
  // whole buffer.
  GuardedText shapes(20, "TRAPTRAPTRAPTRAPTRAP");
  Guarded<double> stations(8, 0.0), elevations(8, 0.0), section_n(3, 0.0);
  Guarded<double> excess(n, 2.0), combined(n, kFill);
  // Ordinate 0 is the start of the day and has no interval before it. Clearing it leaves 288
  // ordinates of 2 mm, 576 mm in all, which is the depth the volume check at the end multiplies by
  // the area.
  excess[0] = 0.0;
  // Nothing drains in from upstream, so the total area the routine reports has to equal the
  // subbasin's own 2 km2.
  const double upstream_area = 0.0;
  double total_area = kFill;
  // Number of profile values per element slot. The third entry belongs to the collector and is the
  // one the caller varies; the largest entry decides the second dimension of the profile arrays.
  Guarded<int32_t> counts{1, 1, main_channel_values, 1, 1};
  // Must follow the largest entry of counts: 5 x 2 = 10 values or 5 x 1 = 5. With arrays of a
  // different size the writes would land beside the data, where the guards are.
  const std::size_t profile_size = 5 * static_cast<std::size_t>(main_channel_values);
  Guarded<double> profiles(profile_size, 0.0), end_profiles(profile_size, kFill), upstream(n, 0.0),
      outflow(n, kFill), summary(4, kFill), volumes(5, kFill);
  GuardedText message(kMessage, kGiven);
  // If the routine never stored a status, -1 would remain. Its lowest three bits are all set, so
  // status & 7 is 7 and the severity test below fails instead of passing by accident.
  int32_t status = -1;
  // The length of a text is passed by value right after its pointer; the other arguments go by
  // address. The same excess array serves for two inputs and n for two counts, so the routine has
  // to treat these as read only.
  fn(&interval, &area, &elements, table.data(), shapes.data(), 4, &mc, stations.data(), elevations.data(),
     section_n.data(), &n, excess.data(), excess.data(), combined.data(), &upstream_switch, &upstream_area,
     &total_area, counts.data(), &grid, profiles.data(), end_profiles.data(), &n, upstream.data(),
     outflow.data(), summary.data(), volumes.data(), &status, message.data(), message.length());
  // Stands ahead of the early return so that a refused call is held to the same rule as a computed
  // one: nothing may be written outside the arrays.
  EXPECT_TRUE(table.guards_intact() && combined.guards_intact() && end_profiles.guards_intact() &&
              outflow.guards_intact() && summary.guards_intact() && volumes.guards_intact() &&
              message.guards_intact() && shapes.guards_intact());
  // A refused interval is judged by its status and text alone. The return is needed because the
  // physical checks further down assume that the outputs were computed.
  if (interval <= 0) {
    EXPECT_EQ(status, status_of(34, 12, 4));
    EXPECT_EQ(message.trimmed(), "Time interval is zero or negative: 0");
    return;
  }
  // Severities below 4 are accepted, so a run that ends with a mere warning still has its numbers
  // checked. A failed ASSERT leaves only this function; the calling check carries on with its next
  // run.
  ASSERT_LT(status & 7, 4) << message.trimmed();
  const double equilibrium = 2.0 / 1000.0 / 300.0 * area * 1.0e6;
  // A relative tolerance of 0.2 percent, about 0.027 m3/s here. The flow approaches equilibrium
  // gradually and is computed on a grid, so an exact match cannot be expected even after a full
  // day.
  EXPECT_NEAR(outflow[n - 1] / equilibrium, 1.0, 2e-3);
  EXPECT_NEAR(summary[1] / equilibrium, 1.0, 2e-3);
  EXPECT_EQ(summary[0], 5.0);
  EXPECT_NEAR(total_area, area, 1e-12);
  // Element fastest: entry (element e, position k) at [5 (k - 1) + e - 1]. Both planes' single values and
  // both of the main channel's were written; the downstream one is the outflow at the end.
  for (int e = 1; e <= 3; ++e) EXPECT_NE(end_profiles[e - 1], kFill) << e;
  if (main_channel_values == 2) {
    // Index 7 is element 3 at position 2: 5 x (2 - 1) + 3 - 1. With one value per element the
    // array has only five entries, hence the condition around these two checks.
    EXPECT_NE(end_profiles[5 + 2], kFill);
    EXPECT_NEAR(end_profiles[5 + 2] / outflow[n - 1], 1.0, 1e-3);
  }
  // Volumes in m3: the excess volume is 288 x 2 mm over 2 km2.
  EXPECT_NEAR(volumes[1], 288 * 2.0e-3 * area * 1.0e6, 1e-6 * volumes[1]);
}

// The single source for the run: entries() makes two test cases from a row, one per symbol name,
// and OneRowPerExport checks the rows for duplicates and number. The cases keep pointers to these
// rows, which works because the array lives as long as the program.
const Row kRows[] = {
    QV_ROW(
        DECODEERRORCODE,
        [](void* symbol) {
          QV_FN(DECODEERRORCODE);
          // The status is 21 x 512 + 12 x 8 + 4 = 10852. The routine's name has 18 characters and
          // the text 40, so the other 22 must come back as blanks; a terminating zero in their
          // place would fail the comparison.
          const int32_t status = status_of(21, 12, 4);
          GuardedText name(40);
          int32_t message = -1, severity = -1;
          fn(&status, name.data(), name.length(), &message, &severity);
          EXPECT_EQ(name.str(), padded("ChannelDepthCircle", 40));
          EXPECT_EQ(message, 12);
          EXPECT_EQ(severity, 4);
          EXPECT_TRUE(name.guards_intact());
        },
        [](void* symbol) {
          // A routine number beyond the table, cut to a 10-character text.
          QV_FN(DECODEERRORCODE);
          // The two other parts must still be decoded although the routine number is unknown. The
          // name is longer than the 10 characters offered and has to be cut at exactly that point,
          // with no terminator written after it.
          const int32_t status = status_of(39, 5, 2);
          GuardedText name(10);
          int32_t message = -1, severity = -1;
          fn(&status, name.data(), name.length(), &message, &severity);
          EXPECT_EQ(name.str(), "Unknown Su");
          EXPECT_EQ(message, 5);
          EXPECT_EQ(severity, 2);
          EXPECT_TRUE(name.guards_intact());
        }),
    // No arguments and nothing to fail: the call returns.
    QV_ROW(
        QUORVALE, [](void* symbol) { as<decltype(&QUORVALE)>(symbol)(); },
        [](void* symbol) { as<decltype(&QUORVALE)>(symbol)(); }),
    QV_ROW(
        INTERPOLATELINEAR,
        [](void* symbol) {
          // y = x^2 tabulated at 0, 1, 3: 0.5 -> 0.5, 2 -> 1 + 8 / 2 = 5.
          QV_FN(INTERPOLATELINEAR);
          // The results can be compared exactly because each step has an exact binary form: 0.5
          // lies halfway on the first segment, and 2 lies on a segment of slope (9 - 1) / (3 - 1)
          // = 4, giving 1 + 4 x 1 = 5.
          Guarded<double> tx{0, 1, 3}, ty{0, 1, 9}, x{0.5, 2.0}, y(2, kFill);
          const int32_t nt = 3, m = 2;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&nt, tx.data(), ty.data(), &m, x.data(), y.data(), &status, message.data(), message.length());
          EXPECT_EQ(values_of(y), (std::vector<double>{0.5, 5.0}));
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(y.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(INTERPOLATELINEAR);
          // The value asked for lies beyond the last tabulated 4. This routine refuses to go
          // outside its table and stores U; INTERPOLATELINEAREXTRAP is the one that continues the
          // end segments.
          Guarded<double> tx{1, 2, 3, 4}, ty{10, 20, 30, 40}, x{5.0}, y(1, kFill);
          const int32_t nt = 4, m = 1;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&nt, tx.data(), ty.data(), &m, x.data(), y.data(), &status, message.data(), message.length());
          EXPECT_EQ(y[0], U);
          EXPECT_EQ(status, status_of(25, 12, 4));
          // The text fixes how reals are printed: whole numbers keep a bare point, as in 5. and
          // 4., and zero appears as 0.0 in other rows. Integers such as a time interval have no
          // point. A change of number format therefore fails many rows at once.
          EXPECT_EQ(message.trimmed(), "Independent variable, 5., is above maximum table value, 4.");
          EXPECT_TRUE(y.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        INTERPOLATELINEAREXTRAP,
        [](void* symbol) {
          // The last segment (1, 1)-(3, 9) extended to x = 4: 9 + 4 = 13; the first to x = -1: -1.
          QV_FN(INTERPOLATELINEAREXTRAP);
          // One point lies beyond each end of the table, so both end segments are exercised. The
          // first has slope 1, which takes x = -1 to -1; the last has slope 4, which takes x = 4
          // to 9 + 4 = 13.
          Guarded<double> tx{0, 1, 3}, ty{0, 1, 9}, x{4.0, -1.0}, y(2, kFill);
          const int32_t nt = 3, m = 2;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&nt, tx.data(), ty.data(), &m, x.data(), y.data(), &status, message.data(), message.length());
          EXPECT_EQ(values_of(y), (std::vector<double>{13.0, -1.0}));
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(y.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          // No table at all: message 15.
          QV_FN(INTERPOLATELINEAREXTRAP);
          // Round brackets around 0 make these arrays empty; braces would make them hold a single
          // zero. The routine must look at the count before the data, since there is no first pair
          // to read.
          Guarded<double> tx(0), ty(0), x{2.0}, y(1, kFill);
          const int32_t nt = 0, m = 1;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&nt, tx.data(), ty.data(), &m, x.data(), y.data(), &status, message.data(), message.length());
          EXPECT_EQ(y[0], U);
          EXPECT_EQ(status, status_of(26, 15, 4));
          EXPECT_EQ(message.trimmed(), "Not enough x-y pairs for interpolation");
          EXPECT_TRUE(y.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        INTERPOLATELOGLOG,
        [](void* symbol) {
          // y = x^2 is a straight line in logarithms: 10 -> 100.
          QV_FN(INTERPOLATELOGLOG);
          // In base-10 logarithms the points are (0, 0) and (2, 4). The argument 10 has logarithm
          // 1, which maps to 2 and so to 100. Taking logarithms and powers rounds, hence a
          // tolerance where the linear rows compare exactly.
          Guarded<double> tx{1, 100}, ty{1, 10000}, y(1, kFill);
          const int32_t nt = 2;
          const double x = 10.0;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&nt, tx.data(), ty.data(), &x, y.data(), &status, message.data(), message.length());
          EXPECT_NEAR(y[0], 100.0, 1e-10);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(y.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(INTERPOLATELOGLOG);
          // The first ordinate is 0 and has no logarithm. Although the argument 5 lies inside the
          // table, the pair that brackets it cannot be used and the result is U.
          Guarded<double> tx{1, 10}, ty{0, 5}, y(1, kFill);
          const int32_t nt = 2;
          const double x = 5.0;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&nt, tx.data(), ty.data(), &x, y.data(), &status, message.data(), message.length());
          EXPECT_EQ(y[0], U);
          EXPECT_EQ(status, status_of(27, 14, 4));
          EXPECT_EQ(message.trimmed(), "Zero or negative value in log-log interpolation");
          EXPECT_TRUE(y.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        IRREGULARTOREGULAR,
        [](void* symbol) {
          // 6 over the hour spread evenly: 1.5 per quarter hour from minute 15 on (base day 3 = start day).
          QV_FN(IRREGULARTOREGULAR);
          // The five regular times are minutes 15, 30, 45, 60 and 75. The first four each receive
          // a quarter of the 6 that fell in the hour. The last lies past the final observation at
          // minute 60 and comes back as U, which does not count as an error: the status stays 0.
          Guarded<int32_t> times{0, 60};
          Guarded<double> values{0, 6}, regular(5, kFill);
          const int32_t day = 3, n = 2, interval = 15, start = 15, capacity = 5;
          // Seven characters in a text of eight, so the type has to be recognised with a trailing
          // blank.
          GuardedText type(8, "PER-CUM");
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(type.data(), type.length(), &day, &n, times.data(), values.data(), &interval, &day, &start,
             &capacity, &count, regular.data(), &status, message.data(), message.length());
          EXPECT_EQ(values_of(regular), (std::vector<double>{1.5, 1.5, 1.5, 1.5, U}));
          EXPECT_EQ(count, 5);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(regular.guards_intact() && message.guards_intact() && type.guards_intact());
        },
        [](void* symbol) {
          QV_FN(IRREGULARTOREGULAR);
          Guarded<int32_t> times{0, 60};
          Guarded<double> values{0, 6}, regular(3, kFill);
          const int32_t day = 0, n = 2, interval = 15, start = 0, capacity = 3;
          // With an unknown type the routine reports a count of 1, marks the first ordinate U and
          // leaves the rest untouched. A caller that reads only the reported count then meets the
          // undefined marker and no stale data.
          GuardedText type(8, "PER-MAX");
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(type.data(), type.length(), &day, &n, times.data(), values.data(), &interval, &day, &start,
             &capacity, &count, regular.data(), &status, message.data(), message.length());
          EXPECT_EQ(values_of(regular), (std::vector<double>{U, kFill, kFill}));
          EXPECT_EQ(count, 1);
          EXPECT_EQ(status, status_of(28, 11, 4));
          EXPECT_EQ(message.trimmed(), "Unrecognized data type for time series: PER-MAX");
          EXPECT_TRUE(regular.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        CHANGETIMEINTERVAL,
        [](void* symbol) {
          QV_FN(CHANGETIMEINTERVAL);
          const double old_interval = 60, new_interval = 30;
          // Two old intervals of 60 minutes span 120 minutes, which is four new intervals of 30
          // and so five ordinates. Every second new value falls on an old one, and those between
          // are the means: (10 + 20) / 2 = 15 and (20 + 30) / 2 = 25.
          const int32_t old_count = 3, new_count = 5;
          Guarded<double> old_series{10, 20, 30}, new_series(5, kFill);
          fn(&old_interval, &new_interval, &old_count, &new_count, old_series.data(), new_series.data());
          EXPECT_EQ(values_of(new_series), (std::vector<double>{10, 15, 20, 25, 30}));
          EXPECT_TRUE(new_series.guards_intact());
        },
        [](void* symbol) {
          // No status to fail with: an undefined old value makes the new values between its neighbours
          // undefined, and no new count writes nothing.
          QV_FN(CHANGETIMEINTERVAL);
          const double old_interval = 60, new_interval = 30;
          const int32_t old_count = 3, new_count = 5, none = 0;
          // The undefined value sits at minute 60. The new ordinates at 30 and 90 each have it as
          // a neighbour and the one at 60 coincides with it, so three become undefined. Those at 0
          // and 120 fall on defined values and survive.
          Guarded<double> old_series{10, U, 30}, new_series(5, kFill);
          fn(&old_interval, &new_interval, &old_count, &new_count, old_series.data(), new_series.data());
          EXPECT_EQ(values_of(new_series), (std::vector<double>{10, U, U, U, 30}));
          // With a new count of 0 the output must not be touched at all, not even by the undefined
          // marker that other routines put in the first place.
          Guarded<double> untouched(2, kFill);
          fn(&old_interval, &new_interval, &old_count, &none, old_series.data(), untouched.data());
          EXPECT_EQ(values_of(untouched), (std::vector<double>{kFill, kFill}));
          EXPECT_TRUE(new_series.guards_intact() && untouched.guards_intact());
        }),
    QV_ROW(
        AKIMACOEFFICIENTS,
        [](void* symbol) {
          // Points on one straight line: every segment slope is 2, and so is every Akima slope.
          QV_FN(AKIMACOEFFICIENTS);
          // The spacing is uneven so that the slopes have to come from differences divided by the
          // interval: (3 - 1) / 1, (6 - 3) / 1.5, (9 - 6) / 1.5 and (11 - 9) / 1 are all 2.
          // Undivided differences would be 2, 3, 3 and 2.
          Guarded<double> x{0, 1, 2.5, 4, 5}, y{1, 3, 6, 9, 11}, slopes(5, kFill);
          const int32_t n = 5;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&n, x.data(), y.data(), slopes.data(), &status, message.data(), message.length());
          for (double s : values_of(slopes)) EXPECT_NEAR(s, 2.0, 1e-12);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(slopes.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(AKIMACOEFFICIENTS);
          // The station 1 occurs twice, and the slope between the two points would divide by zero.
          // The refusal must come before any slope is stored, as the unchanged fill values show.
          Guarded<double> x{0, 1, 1, 2}, y{0, 1, 2, 3}, slopes(4, kFill);
          const int32_t n = 4;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&n, x.data(), y.data(), slopes.data(), &status, message.data(), message.length());
          EXPECT_EQ(values_of(slopes), std::vector<double>(4, kFill));
          EXPECT_EQ(status, status_of(37, 12, 4));
          EXPECT_EQ(message.trimmed(), "Independent variable is not unique and increasing.");
          EXPECT_TRUE(slopes.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        AKIMAINTERPOLATE,
        [](void* symbol) {
          // Hermite cubic on [0, 2] through (0, 0) and (2, 4) with end slopes 0 and 4 is y = x^2: 1.5 -> 2.25.
          QV_FN(AKIMAINTERPOLATE);
          // The slopes are given directly and do not come from AKIMACOEFFICIENTS, so the two rows
          // fail independently. At 1.5 the position in the first interval is 0.75: the end value
          // contributes 4 x 0.84375 = 3.375 and the end slope 2 x 4 x (-0.140625) = -1.125, which
          // makes 2.25.
          Guarded<double> x{0, 2, 3}, y{0, 4, 9}, slopes{0, 4, 6}, value(1, kFill);
          const int32_t n = 3;
          const double at = 1.5;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&n, x.data(), y.data(), slopes.data(), &at, value.data(), &status, message.data(),
             message.length());
          EXPECT_NEAR(value[0], 2.25, 1e-12);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(value.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(AKIMAINTERPOLATE);
          // A single point has no interval to interpolate in, even though the argument coincides
          // with it. The result keeps its fill value here, unlike the other interpolation rows,
          // which expect U after a failure.
          Guarded<double> x{1}, y{1}, slopes{0}, value(1, kFill);
          const int32_t n = 1;
          const double at = 1.0;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&n, x.data(), y.data(), slopes.data(), &at, value.data(), &status, message.data(),
             message.length());
          EXPECT_EQ(value[0], kFill);
          EXPECT_EQ(status, status_of(38, 11, 4));
          EXPECT_EQ(message.trimmed(), "Only one data point for interpolation");
          EXPECT_TRUE(value.guards_intact() && message.guards_intact());
        }),
    // ---- design storms ----
    QV_ROW(
        FREQBASEDHYPSTORM,
        [](void* symbol) {
          // Depths on G(t) = 2 sqrt(t) mm from 1 to 24 hours (the shorter durations not given): ln G is a
          // parabola (with no square term) in ln t, so the fit is G itself. No area reduction (area 0), no
          // return-period factor (25 years). With the peak at 0 the largest increments come first, so
          // ordinates 1..j add up to G(60 j).
          QV_FN(FREQBASEDHYPSTORM);
          const double minutes[] = {5, 15, 60, 120, 180, 360, 720, 1440};
          Guarded<double> depths(8);
          // A depth of 0 marks a duration as not given, here 5 and 15 minutes. The rest follow the
          // square-root law, from about 15.49 mm at one hour to 75.89 mm at 24 hours.
          for (int i = 0; i < 8; ++i) depths[i] = i < 2 ? 0.0 : 2.0 * std::sqrt(minutes[i]);
          // A 24-hour storm at 60 minutes has 24 increments and a leading zero ordinate, 25 in
          // all. The array has five more, which allows a check that nothing is written after the
          // last ordinate.
          const int32_t interval = 60, period = 25, n = 8, peak = 0, size = 30;
          const double area = 0.0;
          Guarded<double> storm(30, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &period, &area, &n, depths.data(), &peak, &size, &count, storm.data(), &status,
             message.data(), message.length());
          EXPECT_EQ(status, 0);
          // An ASSERT because the loop below reads ordinates 1 to 24; with a smaller count it
          // would compare fill values and bury the real cause in errors.
          ASSERT_EQ(count, 25);
          EXPECT_EQ(storm[0], 0.0);
          double cumulative = 0.0;
          // Compares running totals, since the cumulative depth is what the law gives directly.
          // The first increment is 15.49 and the second 21.91 - 15.49 = 6.42, so the increments
          // shrink with time as a peak at the start requires.
          for (int j = 1; j <= 24; ++j) {
            cumulative += storm[j];
            EXPECT_NEAR(cumulative, 2.0 * std::sqrt(60.0 * j), 1e-9 * cumulative) << j;
          }
          EXPECT_EQ(storm[25], kFill);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(storm.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(FREQBASEDHYPSTORM);
          Guarded<double> depths{12, 21, 38, 47, 53, 64, 76, 90};
          const int32_t interval = 60, period = 25, n = 8, peak = 50, size = 4;
          // The only value out of range: depths and interval are usable, so the reported message
          // can be traced to the area. The failure leaves a count of 1 with U in first place and
          // the other three ordinates as they were.
          const double area = -5.0;
          Guarded<double> storm(4, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &period, &area, &n, depths.data(), &peak, &size, &count, storm.data(), &status,
             message.data(), message.length());
          EXPECT_EQ(status, status_of(1, 13, 4));
          EXPECT_EQ(message.trimmed(), "Storm area is less than zero: -5.");
          EXPECT_EQ(count, 1);
          EXPECT_EQ(values_of(storm), (std::vector<double>{U, kFill, kFill, kFill}));
          EXPECT_TRUE(storm.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        FREQBASEDHYPSTORM1,
        [](void* symbol) {
          // The interpolated curve passes through the depths given: with no reduction, no factor and the
          // peak at 0, ordinates 1..j add up to the depth of 60 j minutes where one is given.
          QV_FN(FREQBASEDHYPSTORM1);
          // The depths stand for 5, 15, 60, 120, 180, 360, 720 and 1440 minutes. The first two are
          // shorter than the 60-minute ordinates, so the list of checked hours starts at one hour.
          Guarded<double> depths{12, 21, 38, 47, 53, 64, 76, 90};
          const int32_t interval = 60, period = 25, n = 8, peak = 0, size = 25;
          const double area = 0.0;
          Guarded<double> storm(25, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &period, &area, &n, depths.data(), &peak, &size, &count, storm.data(), &status,
             message.data(), message.length());
          EXPECT_EQ(status, 0);
          ASSERT_EQ(count, 25);
          EXPECT_EQ(storm[0], 0.0);
          // Hours paired with the depth given for that duration. From 38 and 47 the first two
          // increments must be 38 and 9. Between the listed hours the row claims nothing, because
          // the shape of the curve there depends on the interpolation.
          const std::pair<int, double> given[] = {{1, 38}, {2, 47}, {3, 53}, {6, 64}, {12, 76}, {24, 90}};
          for (const auto& [hours, depth] : given) {
            double cumulative = 0.0;
            for (int j = 1; j <= hours; ++j) cumulative += storm[j];
            EXPECT_NEAR(cumulative, depth, 1e-9 * depth) << hours;
          }
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(storm.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(FREQBASEDHYPSTORM1);
          // Five depths reach up to 180 minutes. A longer duration cannot hold less rain than a
          // shorter one, and the step from 30 at 120 minutes to 25 at 180 breaks that rule; both
          // depths must appear in the message.
          Guarded<double> depths{0, 0, 20, 30, 25};
          const int32_t interval = 60, period = 25, n = 5, peak = 50, size = 3;
          const double area = 10.0;
          Guarded<double> storm(3, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &period, &area, &n, depths.data(), &peak, &size, &count, storm.data(), &status,
             message.data(), message.length());
          EXPECT_EQ(status, status_of(2, 12, 4));
          EXPECT_EQ(message.trimmed(), "Depth decreases with duration: 30. 25.");
          EXPECT_EQ(count, 1);
          EXPECT_EQ(values_of(storm), (std::vector<double>{U, kFill, kFill}));
          EXPECT_TRUE(storm.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        STANDARDPROJECTSTORM,
        [](void* symbol) {
          // 16 six-hour blocks at 360 minutes: 17 ordinates, the first 0. The index multiplier scales every
          // ordinate (by 2 exactly), and a logical reads only its lowest bit: 2 is false, 3 is true.
          QV_FN(STANDARDPROJECTSTORM);
          const int32_t interval = 360, size = 20;
          const double index = 300.0, area = 500.0;
          // One complete call with fresh buffers. It returns all twenty values, used or not, so
          // comparing two results also compares the untouched tails.
          auto storm = [&](double multiplier, int32_t concentrated) {
            Guarded<double> h(20, kFill);
            GuardedText message(kMessage, kGiven);
            int32_t count = -1, status = -1;
            fn(&interval, &index, &multiplier, &area, &concentrated, &size, &count, h.data(), &status,
               message.data(), message.length());
            EXPECT_EQ(status, 0);
            EXPECT_EQ(count, 17);
            EXPECT_EQ(message.str(), padded(kGiven, kMessage));
            EXPECT_TRUE(h.guards_intact() && message.guards_intact());
            return values_of(h);
          };
          // The second run changes both inputs at once. That still isolates the multiplier,
          // because a logical of 2 has its lowest bit clear and so means the same as the 0 of the
          // first run.
          const std::vector<double> once = storm(1.0, 0), twice = storm(2.0, 2);
          EXPECT_EQ(once[0], 0.0);
          double total = 0.0;
          for (int j = 0; j < 17; ++j) {
            // Doubling is exact in binary floating point, so equality is demanded and not just
            // closeness. This holds as long as the multiplier enters as a plain factor on the
            // ordinates.
            EXPECT_EQ(twice[j], 2.0 * once[j]) << j;
            EXPECT_GE(once[j], 0.0);
            total += once[j];
          }
          EXPECT_GT(total, 0.0);
          for (int j = 17; j < 20; ++j) EXPECT_EQ(once[j], kFill);
          // 1 and 3 share a set lowest bit and must be the same true. A test for nonzero would
          // satisfy this line but would fail the comparison above, where 2 has to count as false.
          EXPECT_EQ(storm(1.0, 3), storm(1.0, 1));
        },
        [](void* symbol) {
          QV_FN(STANDARDPROJECTSTORM);
          // An interval of 90 minutes is refused. The failure differs from those of the other
          // storms: the count is 2, with the normal leading zero kept and U in the second place.
          const int32_t interval = 90, size = 200, concentrated = 1;
          const double index = 300.0, multiplier = 1.0, area = 100.0;
          Guarded<double> h(200, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &index, &multiplier, &area, &concentrated, &size, &count, h.data(), &status,
             message.data(), message.length());
          EXPECT_EQ(status, status_of(3, 12, 4));
          EXPECT_EQ(message.trimmed(), "Invalid time interval for SPS: 90 minutes");
          EXPECT_EQ(count, 2);
          EXPECT_EQ(h[0], 0.0);
          EXPECT_EQ(h[1], U);
          EXPECT_EQ(h[2], kFill);
          EXPECT_TRUE(h.guards_intact() && message.guards_intact());
        }),
    // ---- losses and baseflow ----
    QV_ROW(
        LOSSINITIALCONSTANT,
        [](void* symbol) {
          // No initial loss; 2 per hour over 90 minutes takes 3: pervious excess 2 and 0.5, blended with a
          // quarter impervious: 0.25 x 5 + 0.75 x 2 = 2.75, 0.25 x 3.5 + 0.75 x 0.5 = 1.25.
          QV_FN(LOSSINITIALCONSTANT);
          const int32_t interval = 90, n = 2;
          const double initial = 0.0, rate = 2.0, ratio = 0.25;
          double remaining = kFill;
          Guarded<double> precipitation{5.0, 3.5}, excess(2, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &initial, &remaining, &rate, &ratio, &n, precipitation.data(), excess.data(), &status,
             message.data(), message.length());
          // The impervious quarter takes the full rain and only the pervious rest is reduced by
          // the loss. DOUBLE_EQ allows a few units in the last place for rounding in the blend.
          EXPECT_DOUBLE_EQ(excess[0], 2.75);
          EXPECT_DOUBLE_EQ(excess[1], 1.25);
          EXPECT_EQ(remaining, 0.0);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(excess.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(LOSSINITIALCONSTANT);
          const int32_t interval = 60, n = 2;
          // A ratio must not exceed 1. The routine applies the losses before it finds this out, so
          // the remaining initial loss is updated although every excess value comes back
          // undefined.
          const double initial = 10.0, rate = 1.0, ratio = 1.2;
          double remaining = kFill;
          Guarded<double> precipitation{1.0, 2.0}, excess(2, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &initial, &remaining, &rate, &ratio, &n, precipitation.data(), excess.data(), &status,
             message.data(), message.length());
          EXPECT_EQ(values_of(excess), (std::vector<double>{U, U}));
          EXPECT_EQ(remaining, 7.0);  // the loss is still taken: 10 - 1 - 2
          // Routine number 4 is also what IMPERVIOUSAREAEXCESS reports for a bad ratio, with the
          // same message number and wording. The status therefore does not reveal which of the two
          // entry points was called.
          EXPECT_EQ(status, status_of(4, 15, 4));
          EXPECT_EQ(message.trimmed(), "Invalid value for impervious area ratio: 1.2");
          EXPECT_TRUE(excess.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        LOSSSCSCURVENUMBER,
        [](void* symbol) {
          // CN 50: S = (25400 - 12700) / 50 = 254 mm; Ia 0: Q(127) = 127^2 / 381 = 42.333..., Q(254) = 127.
          QV_FN(LOSSSCSCURVENUMBER);
          const double cn = 50.0, ia = 0.0, before = 0.0, ratio = 0.0;
          const int32_t n = 2;
          double after = kFill;
          Guarded<double> precipitation{127.0, 127.0}, excess(2, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&cn, &ia, &before, &after, &ratio, &n, precipitation.data(), excess.data(), &status,
             message.data(), message.length());
          EXPECT_NEAR(excess[0], 127.0 * 127.0 / 381.0, 1e-10);
          // The curve number works on accumulated rain, so the second excess is a difference of
          // two totals: 127 - 42.33 = 84.67, twice the first although the rain is the same.
          // Checking the sum tests that the accumulation is carried over.
          EXPECT_NEAR(excess[0] + excess[1], 127.0, 1e-10);
          // The accumulated precipitation after the call: the 0 from before plus twice 127.
          EXPECT_EQ(after, 254.0);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(excess.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(LOSSSCSCURVENUMBER);
          // A curve number of 0 would be a divisor in the storage formula, so it is refused. The
          // accumulated precipitation is handed on as the 12 it was before; the 20 of this call
          // are not added.
          const double cn = 0.0, ia = 5.0, before = 12.0, ratio = 0.0;
          const int32_t n = 2;
          double after = kFill;
          Guarded<double> precipitation{10.0, 10.0}, excess(2, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&cn, &ia, &before, &after, &ratio, &n, precipitation.data(), excess.data(), &status,
             message.data(), message.length());
          EXPECT_EQ(values_of(excess), (std::vector<double>{U, U}));
          EXPECT_EQ(after, 12.0);
          EXPECT_EQ(status, status_of(7, 11, 4));
          EXPECT_EQ(message.trimmed(), "Invalid curve number: 0.0");
          EXPECT_TRUE(excess.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        IMPERVIOUSAREAEXCESS,
        [](void* symbol) {
          // 0.25 x 4 + 0.75 x 2 = 2.5, 0.25 x 8 + 0.75 x 0 = 2.
          QV_FN(IMPERVIOUSAREAEXCESS);
          const double ratio = 0.25;
          const int32_t n = 2;
          // The excess array is input and output at once: it enters with the excess of the
          // pervious part and leaves with the blend for the whole area.
          Guarded<double> precipitation{4.0, 8.0}, excess{2.0, 0.0};
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&ratio, &n, precipitation.data(), excess.data(), &status, message.data(), message.length());
          EXPECT_EQ(values_of(excess), (std::vector<double>{2.5, 2.0}));
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(excess.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(IMPERVIOUSAREAEXCESS);
          // Being updated in place, the pervious excess is lost on a failure: both elements are
          // overwritten with U and the caller's 2 and 0 cannot be recovered.
          const double ratio = -0.25;
          const int32_t n = 2;
          Guarded<double> precipitation{4.0, 8.0}, excess{2.0, 0.0};
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&ratio, &n, precipitation.data(), excess.data(), &status, message.data(), message.length());
          EXPECT_EQ(values_of(excess), (std::vector<double>{U, U}));
          EXPECT_EQ(status, status_of(4, 15, 4));
          EXPECT_EQ(message.trimmed(), "Invalid value for impervious area ratio: -0.25");
          EXPECT_TRUE(excess.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        LOSSGREENAMPT,
        [](void* symbol) {
          // No moisture deficit: initial loss 1 then the constant rate K = 2 per hour. Interval 1: the loss
          // fills with 1 of 5, and 4/5 of the hour at 2 takes 1.6: excess 2.4. Interval 2: 2 per hour takes
          // all of 1. Infiltration 10 + 1.6 + 1.
          QV_FN(LOSSGREENAMPT);
          const int32_t interval = 60, n = 2;
          const double initial = 1.0, deficit = 0.0, suction = 100.0, k = 2.0, infiltration = 10.0,
                       ratio = 0.0;
          double remaining = kFill, infiltrated = kFill;
          Guarded<double> precipitation{5.0, 1.0}, excess(2, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &initial, &remaining, &deficit, &suction, &k, &infiltration, &infiltrated, &ratio, &n,
             precipitation.data(), excess.data(), &status, message.data(), message.length());
          EXPECT_NEAR(excess[0], 2.4, 1e-12);
          EXPECT_EQ(excess[1], 0.0);
          EXPECT_EQ(remaining, 0.0);
          // The reported infiltration leaves out the initial loss. The balance closes over both
          // intervals: 6 of rain is 1 initial loss, 1.6 + 1 infiltrated and 2.4 excess, and the
          // total starts from the 10 passed in.
          EXPECT_NEAR(infiltrated, 12.6, 1e-12);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(excess.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(LOSSGREENAMPT);
          const int32_t interval = 60, n = 2;
          // Zero suction is refused here with a moisture deficit present. The state variables are
          // passed through on failure: the initial loss stays 1 and the infiltration 10, so
          // neither is left at its fill value.
          const double initial = 1.0, deficit = 0.3, suction = 0.0, k = 2.0, infiltration = 10.0, ratio = 0.0;
          double remaining = kFill, infiltrated = kFill;
          Guarded<double> precipitation{5.0, 1.0}, excess(2, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &initial, &remaining, &deficit, &suction, &k, &infiltration, &infiltrated, &ratio, &n,
             precipitation.data(), excess.data(), &status, message.data(), message.length());
          EXPECT_EQ(values_of(excess), (std::vector<double>{U, U}));
          EXPECT_EQ(remaining, 1.0);
          EXPECT_EQ(infiltrated, 10.0);
          EXPECT_EQ(status, status_of(5, 11, 4));
          EXPECT_EQ(message.trimmed(), "Suction or conductivity is zero or negative: 0.0, 2.");
          EXPECT_TRUE(excess.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        BASEFLOWRECESSION,
        [](void* symbol) {
          // One day per ordinate and k = 2: the baseflow halves each ordinate; threshold 0 never reached.
          QV_FN(BASEFLOWRECESSION);
          const int32_t interval = 1440, n = 3;
          const double k = 2.0, start = 10.0, ratio = 0.0, threshold = 0.0;
          // The peak enters as well as leaves by reference, so it starts at a real 0 and not at
          // the fill value. The end baseflow is output only and must equal the last ordinate, 2.5.
          double at_end = kFill, peak = 0.0;
          Guarded<double> direct{0.0, 5.0, 0.0}, baseflow(3, kFill), total(3, kFill);
          fn(&interval, &k, &start, &at_end, &ratio, &peak, &threshold, &n, direct.data(), baseflow.data(),
             total.data());
          EXPECT_EQ(values_of(baseflow), (std::vector<double>{10.0, 5.0, 2.5}));
          // Each total is direct runoff plus baseflow: 0 + 10, 5 + 5 and 0 + 2.5. The direct
          // runoff does not disturb the recession because ratio and threshold are both 0.
          EXPECT_EQ(values_of(total), (std::vector<double>{10.0, 10.0, 2.5}));
          EXPECT_EQ(at_end, 2.5);
          EXPECT_TRUE(baseflow.guards_intact() && total.guards_intact());
        },
        [](void* symbol) {
          // No status: an undefined direct-runoff ordinate makes it and every later one undefined.
          QV_FN(BASEFLOWRECESSION);
          const int32_t interval = 1440, n = 3;
          const double k = 2.0, start = 10.0, ratio = 0.0, threshold = 0.0;
          double at_end = kFill, peak = 0.0;
          // The last direct runoff is a valid 5, yet its results are undefined too: the recession
          // carries each ordinate over to the next, so a gap cannot heal. The ordinate ahead of
          // the gap stays valid.
          Guarded<double> direct{0.0, U, 5.0}, baseflow(3, kFill), total(3, kFill);
          fn(&interval, &k, &start, &at_end, &ratio, &peak, &threshold, &n, direct.data(), baseflow.data(),
             total.data());
          EXPECT_EQ(values_of(baseflow), (std::vector<double>{10.0, U, U}));
          EXPECT_EQ(values_of(total), (std::vector<double>{10.0, U, U}));
          EXPECT_TRUE(baseflow.guards_intact() && total.guards_intact());
        }),
    QV_ROW(
        HYDROGRAPHDEPTH,
        [](void* symbol) {
          // 3600 s x (0/2 + 10 + 4 + 0/2) = 50400 m3 over 3.6 km2 = 14 mm; peak 10 one hour in.
          QV_FN(HYDROGRAPHDEPTH);
          const int32_t interval = 60, n = 4;
          const double area = 3.6;
          // The trapezoidal rule counts the end ordinates half, and both are 0 here. The volume
          // spreads as 50400 m3 / 3600000 m2 = 0.014 m, which is 14 mm.
          Guarded<double> flows{0.0, 10.0, 4.0, 0.0};
          double depth = kFill, peak = kFill;
          int32_t time_of_peak = -1, status = -1;
          GuardedText message(kMessage, kGiven);
          fn(&interval, &area, &n, flows.data(), &depth, &peak, &time_of_peak, &status, message.data(),
             message.length());
          EXPECT_NEAR(depth, 14.0, 1e-12);
          EXPECT_EQ(peak, 10.0);
          EXPECT_EQ(time_of_peak, 60);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(HYDROGRAPHDEPTH);
          const int32_t interval = 60, n = 1;
          const double area = 3.6;
          // One ordinate spans no time, so no volume exists. The peak could still be read off, but
          // it comes back undefined together with the depth.
          Guarded<double> flows{10.0};
          double depth = kFill, peak = kFill;
          int32_t time_of_peak = -1, status = -1;
          GuardedText message(kMessage, kGiven);
          fn(&interval, &area, &n, flows.data(), &depth, &peak, &time_of_peak, &status, message.data(),
             message.length());
          EXPECT_EQ(depth, U);
          EXPECT_EQ(peak, U);
          // The time of peak is an integer and has an undefined marker of its own; the marker for
          // reals does not apply to it.
          EXPECT_EQ(time_of_peak, QUORVALE_UNDEFINED_INT);
          EXPECT_EQ(status, status_of(35, 11, 4));
          EXPECT_EQ(message.trimmed(), "Cannot compute hydrograph volume with less than 2 ordinates");
          EXPECT_TRUE(message.guards_intact());
        }),
    // ---- unit hydrographs ----
    QV_ROW(
        CONVOLUTEUNITGRAPH,
        [](void* symbol) {
          // 2 mm in the interval ending at ordinate 1 gives twice the unit hydrograph from ordinate 0; what
          // falls after the block's last ordinate is carried over, the first carry-over ordinate repeating it.
          QV_FN(CONVOLUTEUNITGRAPH);
          const int32_t nu = 3, nx = 3;
          // The carry arrays have one place per unit hydrograph ordinate. A carry-in of zeros
          // means that no earlier block contributes, so the runoff is 2 x {0, 1, 0.5} alone and
          // its last value, 1, is what the first carry-over ordinate repeats.
          Guarded<double> uh{0.0, 1.0, 0.5}, carry_in(3, 0.0), carry_out(3, kFill), excess{0.0, 2.0, 0.0},
              runoff(3, kFill);
          fn(&nu, uh.data(), carry_in.data(), carry_out.data(), &nx, excess.data(), runoff.data());
          EXPECT_EQ(values_of(runoff), (std::vector<double>{0.0, 2.0, 1.0}));
          EXPECT_EQ(carry_out[0], 1.0);
          EXPECT_TRUE(runoff.guards_intact() && carry_out.guards_intact());
        },
        [](void* symbol) {
          // No status: no excess ordinates read and write nothing.
          QV_FN(CONVOLUTEUNITGRAPH);
          const int32_t nu = 3, nx = 0;
          Guarded<double> uh{0.0, 1.0, 0.5}, carry_in(3, 0.0), carry_out(3, kFill), excess(0), runoff(0);
          fn(&nu, uh.data(), carry_in.data(), carry_out.data(), &nx, excess.data(), runoff.data());
          // With no excess ordinates the carry-over is not filled either, not even from the
          // carry-in. A caller that chains blocks cannot expect an empty block to pass the carry
          // along.
          EXPECT_EQ(values_of(carry_out), std::vector<double>(3, kFill));
          EXPECT_TRUE(runoff.guards_intact() && carry_out.guards_intact());
        }),
    QV_ROW(
        UNITGRAPHCLARK,
        [](void* symbol) {
          // A unit hydrograph holds 1 mm over the basin: the ordinates sum to 36 / (3.6 x 1 h) = 10 m3/s.
          QV_FN(UNITGRAPHCLARK);
          // No time-area points are given, so the table is empty and the routine has to do without
          // reading it. The size of 200 leaves ample room for the ordinates at one hour with R =
          // 2.
          const int32_t interval = 60, shape = 1, points = 0, size = 200;
          const double tc = 3.0, r = 2.0, area = 36.0;
          Guarded<double> table(0), uh(200, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &tc, &r, &area, &shape, &points, table.data(), &size, &count, uh.data(), &status,
             message.data(), message.length());
          EXPECT_EQ(status, 0);
          ASSERT_GT(count, 3);
          // A count below the array size shows that the hydrograph ended by itself. Had it been
          // cut off by the array, part of the volume could be missing and the sum below would mean
          // little.
          ASSERT_LT(count, size);
          double sum = 0.0;
          for (int32_t i = 0; i < count; ++i) {
            EXPECT_GE(uh[i], 0.0);
            sum += uh[i];
          }
          // 1 mm over 36 km2 is 36000 m3, and spread over the 3600 s of an interval that is 10
          // m3/s. The ordinates share one interval length, so their plain sum has to reach it.
          EXPECT_NEAR(sum, 10.0, 1e-9);
          // One 0 follows the last ordinate when there is room, and nothing after it.
          EXPECT_EQ(uh[count], 0.0);
          EXPECT_EQ(uh[count + 1], kFill);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(uh.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(UNITGRAPHCLARK);
          const int32_t interval = 60, shape = 1, points = 0, size = 5;
          // Only the area is invalid, but the message lists all four parameters, so it also pins
          // down the mixture of number formats: the interval without a point, Tc and R with a bare
          // one and the area as 0.0.
          const double tc = 3.0, r = 2.0, area = 0.0;
          Guarded<double> table(0), uh(5, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &tc, &r, &area, &shape, &points, table.data(), &size, &count, uh.data(), &status,
             message.data(), message.length());
          EXPECT_EQ(status, status_of(8, 11, 4));
          EXPECT_EQ(message.trimmed(),
                    "Invalid Clark parameters: interval = 60, Tc = 3., R = 2., area = 0.0");
          EXPECT_EQ(count, 1);
          EXPECT_EQ(values_of(uh), (std::vector<double>{U, kFill, kFill, kFill, kFill}));
          EXPECT_TRUE(uh.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        UNITGRAPHSCS,
        [](void* symbol) {
          // 15 minutes within 0.29 x lag: 1 mm over 10 km2 is 10 / (3.6 x 0.25) m3/s summed.
          QV_FN(UNITGRAPHSCS);
          // The limit 0.29 x 1.5 h is 26.1 minutes, so 15 minutes passes without complaint. The
          // quarter-hour interval also enters the expected sum: 10 / 0.9 is about 11.11 m3/s.
          const int32_t interval = 15, size = 200;
          const double lag = 1.5, area = 10.0;
          Guarded<double> uh(200, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &lag, &area, &size, &count, uh.data(), &status, message.data(), message.length());
          EXPECT_EQ(status, 0);
          ASSERT_GT(count, 3);
          ASSERT_LT(count, size);
          double sum = 0.0;
          for (int32_t i = 0; i < count; ++i) sum += uh[i];
          EXPECT_NEAR(sum, 10.0 / 0.9, 1e-9);
          // Unlike UNITGRAPHCLARK, this routine writes no zero after its last ordinate, so the
          // next element still has its fill value.
          EXPECT_EQ(uh[count], kFill);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(uh.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(UNITGRAPHSCS);
          // An hour is also longer than 0.29 x lag, but the status must name the zero area.
          // Invalid parameters take precedence over any remark about the interval.
          const int32_t interval = 60, size = 3;
          const double lag = 1.5, area = 0.0;
          Guarded<double> uh(3, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &lag, &area, &size, &count, uh.data(), &status, message.data(), message.length());
          EXPECT_EQ(status, status_of(10, 11, 4));
          EXPECT_EQ(message.trimmed(), "Invalid SCS parameters: interval = 60, lag = 1.5, area = 0.0");
          EXPECT_EQ(count, 1);
          EXPECT_EQ(values_of(uh), (std::vector<double>{U, kFill, kFill}));
          EXPECT_TRUE(uh.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        UNITGRAPHSNYDER,
        [](void* symbol) {
          // Whatever Tc and R the fit settles on, the unit hydrograph holds 1 mm over 100 km2:
          // 100 / 3.6 m3/s summed at one hour; Tc and R come back positive.
          QV_FN(UNITGRAPHSNYDER);
          const int32_t interval = 60, shape = 1, points = 0, size = 300;
          const double lag = 6.0, cp = 0.6, area = 100.0;
          Guarded<double> table(0), uh(300, kFill);
          double tc = kFill, r = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &lag, &cp, &area, &shape, &points, table.data(), &size, &count, uh.data(), &tc, &r,
             &status, message.data(), message.length());
          // The fit for Tc and R may finish with a warning, so the severity is tested and not the
          // exact status. For the same reason no row here asserts that the message stayed
          // unchanged.
          EXPECT_LT(status & 7, 4) << message.trimmed();
          ASSERT_GT(count, 3);
          ASSERT_LT(count, size);
          double sum = 0.0;
          for (int32_t i = 0; i < count; ++i) sum += uh[i];
          // The volume does not depend on how well the fit met the lag and Cp, so it can be
          // checked tightly, while Tc and R are only required to be positive.
          EXPECT_NEAR(sum, 100.0 / 3.6, 1e-9);
          EXPECT_GT(tc, 0.0);
          EXPECT_GT(r, 0.0);
          EXPECT_TRUE(uh.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(UNITGRAPHSNYDER);
          const int32_t interval = 60, shape = 1, points = 0, size = 3;
          const double lag = 6.0, cp = 0.0, area = 100.0;
          Guarded<double> table(0), uh(3, kFill);
          double tc = kFill, r = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, &lag, &cp, &area, &shape, &points, table.data(), &size, &count, uh.data(), &tc, &r,
             &status, message.data(), message.length());
          EXPECT_EQ(status, status_of(9, 14, 4));
          EXPECT_EQ(message.trimmed(), "Snyder Cp is less than or equal to zero: 0.0");
          EXPECT_EQ(count, 1);
          EXPECT_EQ(values_of(uh), (std::vector<double>{U, kFill, kFill}));
          // Tc and R are left alone when Cp is refused, in contrast to the first ordinate, which
          // is set to U. After a failure the caller finds its own earlier values in them.
          EXPECT_EQ(tc, kFill);
          EXPECT_EQ(r, kFill);
          EXPECT_TRUE(uh.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        UNITGRAPHSIZE,
        [](void* symbol) {
          // SCS at one hour, lag 3: Tp = 0.5 + 3 = 3.5 h, length = whole part of (5 x 3.5 + 1) = 18.
          QV_FN(UNITGRAPHSIZE);
          const int32_t interval = 60;
          // The second parameter plays no part in the length for this type; the lag alone gives 5
          // x 3.5 + 1 = 18.5, of which the fraction is dropped. Rounding to the nearest would give
          // 19 at anything from 18.5 up.
          const double lag = 3.0, unused = 0.0;
          GuardedText type(6, "SCS");
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, type.data(), type.length(), &lag, &unused, &count, &status, message.data(),
             message.length());
          EXPECT_EQ(count, 18);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(type.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(UNITGRAPHSIZE);
          const int32_t interval = 60;
          const double first = 3.0, second = 1.0;
          // The type fills its text to the last character, so it has to be read by its length,
          // with no blank or terminator to stop at. The message must quote it in full.
          GuardedText type(9, "KINEMATIC");
          GuardedText message(kMessage, kGiven);
          int32_t count = -1, status = -1;
          fn(&interval, type.data(), type.length(), &first, &second, &count, &status, message.data(),
             message.length());
          EXPECT_EQ(count, QUORVALE_UNDEFINED_INT);
          EXPECT_EQ(status, status_of(11, 11, 4));
          EXPECT_EQ(message.trimmed(), "Invalid unitgraph type: KINEMATIC");
          EXPECT_TRUE(type.guards_intact() && message.guards_intact());
        }),
    // ---- channel hydraulics ----
    // A rectangle 10 wide between the bank points, banks 5 high, vertical walls: at 2 deep, A = 20,
    // P = 2 + 10 + 2 = 14, K = A (A / P)^(2/3) / n, Q = K sqrt(S).
    QV_ROW(
        CONVEYANCE8POINT,
        [](void* symbol) {
          QV_FN(CONVEYANCE8POINT);
          Section s;
          // An elevation, not a depth. The two agree here because the bottom of the section lies
          // at 0.
          const double surface = 2.0;
          double area = kFill, conveyance = kFill, width = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&surface, s.x.data(), s.y.data(), s.n.data(), &area, &conveyance, &width, &status,
             message.data(), message.length());
          EXPECT_NEAR(area, 20.0, 1e-12);
          EXPECT_NEAR(conveyance, rectangle_conveyance(2.0), 1e-6 * rectangle_conveyance(2.0));
          EXPECT_NEAR(width, 10.0, 1e-12);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(message.guards_intact() && s.intact());
        },
        [](void* symbol) {
          QV_FN(CONVEYANCE8POINT);
          Section s;
          // The stations now run 0, 10, 5, 0 and so on, with two backward steps. The message must
          // name the first of them, from 10 to 5.
          s.x[1] = 10.0;
          s.x[2] = 5.0;
          const double surface = 2.0;
          double area = kFill, conveyance = kFill, width = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&surface, s.x.data(), s.y.data(), s.n.data(), &area, &conveyance, &width, &status,
             message.data(), message.length());
          EXPECT_EQ(area, U);
          EXPECT_EQ(conveyance, U);
          EXPECT_EQ(width, U);
          EXPECT_EQ(status, status_of(24, 12, 4));
          EXPECT_EQ(message.trimmed(), "Cross-section stations are out of order: 10., 5.");
          EXPECT_TRUE(message.guards_intact() && s.intact());
        }),
    QV_ROW(
        CHANNELFLOW8POINT,
        [](void* symbol) {
          // Celerity dQ/dA of the rectangle: (1 / b) dQ/dy = (Q / b) (5 / (3 y) - 4 / (3 P)), to the
          // routine's difference quotient (1 %).
          QV_FN(CHANNELFLOW8POINT);
          Section s;
          const double slope = 0.001, depth = 2.0;
          double flow = kFill, area = kFill, width = kFill, celerity = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&slope, s.x.data(), s.y.data(), s.n.data(), &depth, &flow, &area, &width, &celerity, &status,
             message.data(), message.length());
          // About 20.06 m3/s, the conveyance of 634.2 times the root of the slope.
          const double q = rectangle_conveyance(2.0) * std::sqrt(0.001);
          EXPECT_NEAR(flow, q, 1e-6 * q);
          EXPECT_NEAR(area, 20.0, 1e-12);
          EXPECT_NEAR(width, 10.0, 1e-12);
          // From Q proportional to A^(5/3) P^(-2/3) with A = 10 y and P = 10 + 2 y. At y = 2 the
          // bracket is 5/6 - 4/42 = 0.738, which gives about 1.48 m/s. The width of 10 turns the
          // change per depth into a change per area.
          const double c = q / 10.0 * (5.0 / 6.0 - 4.0 / 42.0);
          EXPECT_NEAR(celerity, c, 0.01 * c);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(message.guards_intact() && s.intact());
        },
        [](void* symbol) {
          QV_FN(CHANNELFLOW8POINT);
          Section s;
          // A negative slope has no real square root. All four results become undefined, including
          // the area and width, which do not depend on the slope.
          const double slope = -0.001, depth = 2.0;
          double flow = kFill, area = kFill, width = kFill, celerity = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&slope, s.x.data(), s.y.data(), s.n.data(), &depth, &flow, &area, &width, &celerity, &status,
             message.data(), message.length());
          EXPECT_EQ(flow, U);
          EXPECT_EQ(area, U);
          EXPECT_EQ(width, U);
          EXPECT_EQ(celerity, U);
          EXPECT_EQ(status, status_of(23, 13, 4));
          EXPECT_EQ(message.trimmed(), "Channel Slope is negative: -0.001");
          EXPECT_TRUE(message.guards_intact() && s.intact());
        }),
    QV_ROW(
        CHANNELDEPTH8POINT,
        [](void* symbol) {
          // The flow of 2 m depth found again, to the iteration's tolerance.
          QV_FN(CHANNELDEPTH8POINT);
          Section s;
          // The flow is worked out from the known depth, which makes this the reverse of the
          // CHANNELFLOW8POINT row. An estimate of 0 offers no starting depth, so the search has to
          // find one by itself.
          const double slope = 0.001, flow = rectangle_conveyance(2.0) * std::sqrt(0.001), estimate = 0.0;
          double depth = kFill, area = kFill, width = kFill, celerity = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&slope, s.x.data(), s.y.data(), s.n.data(), &flow, &estimate, &depth, &area, &width, &celerity,
             &status, message.data(), message.length());
          EXPECT_NEAR(depth, 2.0, 0.01);
          // The area is compared with the depth the routine returned and not with 2. The depth may
          // miss by the iteration tolerance, but the area must belong to exactly that depth, so
          // this check can be far tighter.
          EXPECT_NEAR(area, 10.0 * depth, 1e-9);
          EXPECT_NEAR(width, 10.0, 1e-12);
          EXPECT_GT(celerity, 0.0);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(message.guards_intact() && s.intact());
        },
        [](void* symbol) {
          QV_FN(CHANNELDEPTH8POINT);
          Section s;
          // A channel without slope carries nothing at any depth, so no depth could match a flow
          // of 50. Here zero is refused along with negative slopes, while the message of
          // CHANNELFLOW8POINT speaks of negative ones only.
          const double slope = 0.0, flow = 50.0, estimate = 0.0;
          double depth = kFill, area = kFill, width = kFill, celerity = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&slope, s.x.data(), s.y.data(), s.n.data(), &flow, &estimate, &depth, &area, &width, &celerity,
             &status, message.data(), message.length());
          EXPECT_EQ(depth, U);
          EXPECT_EQ(area, U);
          EXPECT_EQ(width, U);
          EXPECT_EQ(celerity, U);
          EXPECT_EQ(status, status_of(20, 13, 4));
          EXPECT_EQ(message.trimmed(), "Channel slope is zero or negative: 0.0");
          EXPECT_TRUE(message.guards_intact() && s.intact());
        }),
    QV_ROW(
        CHANNELDEPTHCIRCLE,
        [](void* symbol) {
          // Half full, D = 2: A = pi r^2 / 2 with pi as 3.14159, Q = alpha A^1.25, alpha = (0.503 / n)
          // sqrt(S) D^(1/6); depth r to the Newton tolerance, top width D, celerity 1.25 alpha A^0.25.
          QV_FN(CHANNELDEPTHCIRCLE);
          const double slope = 0.001, n = 0.015, diameter = 2.0;
          const double alpha = 0.503 / n * std::sqrt(slope) * std::pow(diameter, 1.0 / 6.0);
          // Half of the pipe's area for a radius of 1. It uses the same shortened pi as the
          // routine: with the full value, the difference of almost one part in a million would
          // exceed the 1e-7 tolerance on the area.
          const double half = 3.14159 / 2.0;
          // About 2.09 m3/s, obtained by putting the half-full area into the flow law. The routine
          // has to run this backwards to the area and from there to the depth.
          const double flow = alpha * std::pow(half, 1.25);
          double depth = kFill, area = kFill, width = kFill, celerity = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&slope, &n, &diameter, &flow, &depth, &area, &width, &celerity, &status, message.data(),
             message.length());
          EXPECT_NEAR(depth, 1.0, 0.01);
          // The routine's exponents are single-precision constants (1/6 as 0.16666667...): 1e-7 of the value.
          EXPECT_NEAR(area, half, 1e-7 * half);
          // At half depth the width hardly reacts to the depth: an error of 0.01 in depth changes
          // it from 2 to about 1.9999. That is why it can be held to 1e-3 while the depth is
          // allowed ten times as much.
          EXPECT_NEAR(width, 2.0, 1e-3);
          const double celerity_expected = 1.25 * alpha * std::pow(half, 0.25);
          EXPECT_NEAR(celerity, celerity_expected, 1e-7 * celerity_expected);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(CHANNELDEPTHCIRCLE);
          // The diameter is a factor in the flow law, so at 0 no area can carry the flow and the
          // division by that factor would fail.
          const double slope = 0.001, n = 0.015, diameter = 0.0, flow = 1.0;
          double depth = kFill, area = kFill, width = kFill, celerity = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&slope, &n, &diameter, &flow, &depth, &area, &width, &celerity, &status, message.data(),
             message.length());
          EXPECT_EQ(depth, U);
          EXPECT_EQ(area, U);
          EXPECT_EQ(width, U);
          EXPECT_EQ(celerity, U);
          EXPECT_EQ(status, status_of(21, 12, 4));
          EXPECT_EQ(message.trimmed(), "Channel diameter is zero or negative: 0.0");
          EXPECT_TRUE(message.guards_intact());
        }),
    QV_ROW(
        CHANNELDEPTHPRISM,
        [](void* symbol) {
          // The same rectangle as a prism (z = 0): the flow of 2 m depth found again.
          QV_FN(CHANNELDEPTHPRISM);
          // The roughness is the middle value of Section and the bottom width its distance between
          // the banks. With vertical sides the prism is that same rectangle, so
          // rectangle_conveyance supplies the flow here too.
          const double slope = 0.001, n = 0.04, bottom = 10.0, side = 0.0, estimate = 0.0;
          const double flow = rectangle_conveyance(2.0) * std::sqrt(0.001);
          double depth = kFill, area = kFill, width = kFill, celerity = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&slope, &n, &bottom, &side, &flow, &estimate, &depth, &area, &width, &celerity, &status,
             message.data(), message.length());
          EXPECT_NEAR(depth, 2.0, 0.01);
          EXPECT_NEAR(area, 10.0 * depth, 1e-9);
          EXPECT_NEAR(width, 10.0, 1e-12);
          EXPECT_GT(celerity, 0.0);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(CHANNELDEPTHPRISM);
          // Sides that lean inward are refused even for a small flow that a bottom width of 10
          // could hold. Zero, used in the worked case, is the lowest side slope accepted there.
          const double slope = 0.001, n = 0.04, bottom = 10.0, side = -1.0, estimate = 0.0, flow = 5.0;
          double depth = kFill, area = kFill, width = kFill, celerity = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&slope, &n, &bottom, &side, &flow, &estimate, &depth, &area, &width, &celerity, &status,
             message.data(), message.length());
          EXPECT_EQ(depth, U);
          EXPECT_EQ(area, U);
          EXPECT_EQ(width, U);
          EXPECT_EQ(celerity, U);
          EXPECT_EQ(status, status_of(22, 12, 4));
          EXPECT_EQ(message.trimmed(), "Channel side slope is negative: -1.");
          EXPECT_TRUE(message.guards_intact());
        }),
    QV_ROW(
        RESERVOIRCAPACITY,
        [](void* symbol) {
          // Frustum: (e2 - e1) / 3 (A1 + A2 + sqrt(A1 A2)): 1/3 (100 + 400 + 200) = 700/3, then
          // + 2/3 (400 + 900 + 600) = 1500.
          QV_FN(RESERVOIRCAPACITY);
          const int32_t n = 3;
          // The means are taken under the root: sqrt(100 x 400) = 200 and sqrt(400 x 900) = 600.
          // The capacities are cumulative, so the third is 233.33 + 1266.67 and depends on the
          // second.
          Guarded<double> elevations{0, 1, 3}, areas{100, 400, 900}, capacities(3, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&n, elevations.data(), areas.data(), capacities.data(), &status, message.data(),
             message.length());
          EXPECT_EQ(capacities[0], 0.0);
          EXPECT_NEAR(capacities[1], 700.0 / 3.0, 1e-9);
          EXPECT_NEAR(capacities[2], 1500.0, 1e-9);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(capacities.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(RESERVOIRCAPACITY);
          const int32_t n = 3;
          // The first capacity is 0 by definition and stays valid. From the negative area on, the
          // results are undefined, the last one too although its own area is good, because it
          // builds on the one before.
          Guarded<double> elevations{0, 1, 3}, areas{100, -2.5, 900}, capacities(3, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&n, elevations.data(), areas.data(), capacities.data(), &status, message.data(),
             message.length());
          EXPECT_EQ(values_of(capacities), (std::vector<double>{0.0, U, U}));
          EXPECT_EQ(status, status_of(32, 11, 4));
          EXPECT_EQ(message.trimmed(), "Reservoir area is negative: -2.5");
          EXPECT_TRUE(capacities.guards_intact() && message.guards_intact());
        }),
    // ---- routing ----
    QV_ROW(
        ROUTEMUSKINGUM,
        [](void* symbol) {
          // dt = 1 h, K per sub-reach 1 h, x = 0.25: C0 = 0.2, C1 = 0.6, C2 = 0.2. First sub-reach
          // 10, 12, 16.4; second 10, 10.4, 12.56 (0.2 x 16.4 + 0.6 x 12 + 0.2 x 10.4).
          QV_FN(ROUTEMUSKINGUM);
          const int32_t interval = 60, reaches = 2, n = 3;
          // K is the travel time of the whole reach, so two sub-reaches have 1 h each. The common
          // divisor is 2 x 1 x 0.75 + 1 = 2.5, giving 0.5 / 2.5, 1.5 / 2.5 and 0.5 / 2.5. The
          // three add up to 1, which lets a steady flow pass unchanged.
          const double k = 2.0, x = 0.25;
          Guarded<double> initial{10.0, 10.0}, finals(2, kFill), inflow{10.0, 20.0, 10.0}, outflow(3, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &k, &x, &reaches, initial.data(), finals.data(), &n, inflow.data(), outflow.data(),
             &status, message.data(), message.length());
          EXPECT_EQ(outflow[0], 10.0);
          EXPECT_NEAR(outflow[1], 10.4, 1e-12);
          EXPECT_NEAR(outflow[2], 12.56, 1e-12);
          // One final flow per sub-reach, in downstream order. The first is visible nowhere else,
          // since the outflow series belongs to the last sub-reach; the second must equal the end
          // of that series.
          EXPECT_NEAR(finals[0], 16.4, 1e-12);
          EXPECT_NEAR(finals[1], 12.56, 1e-12);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(outflow.guards_intact() && finals.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(ROUTEMUSKINGUM);
          const int32_t interval = 60, reaches = 2, n = 3;
          // A travel time of 0 is refused and the outflow is filled with U over all three
          // ordinates, not just in the first place as in the storm and unit hydrograph rows.
          const double k = 0.0, x = 0.2;
          Guarded<double> initial{10.0, 10.0}, finals(2, kFill), inflow{10.0, 20.0, 10.0}, outflow(3, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &k, &x, &reaches, initial.data(), finals.data(), &n, inflow.data(), outflow.data(),
             &status, message.data(), message.length());
          EXPECT_EQ(values_of(outflow), (std::vector<double>{U, U, U}));
          EXPECT_EQ(status, status_of(14, 12, 4));
          EXPECT_EQ(message.trimmed(),
                    "Invalid Muskingum parameters: K = 0.0, x = 0.2, Number of reaches = 2");
          EXPECT_TRUE(outflow.guards_intact() && finals.guards_intact() && message.guards_intact());
        }),
    // A linear reservoir S = 3600 s x O through the storage-outflow table: at one hour the storage
    // indication S / dt + O / 2 = 1.5 O gives O(t) = (I(t-1) + I(t)) / 3 + O(t-1) / 3.
    QV_ROW(
        ROUTEPULSCHANNEL,
        [](void* symbol) {
          QV_FN(ROUTEPULSCHANNEL);
          const int32_t interval = 60, rows = 2, reaches = 1, n = 4;
          // Storage is 3600 s times outflow in both table rows, so interpolation between them
          // stays on the same line and adds no error of its own.
          Guarded<double> storage{0.0, 36000.0}, table_outflow{0.0, 10.0}, initial{0.0}, finals(1, kFill),
              inflow{0.0, 6.0, 6.0, 0.0}, outflow(4, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &rows, storage.data(), table_outflow.data(), &reaches, initial.data(), finals.data(),
             &n, inflow.data(), outflow.data(), &status, message.data(), message.length());
          // The recurrence applied by hand: (0 + 6) / 3 = 2, then 12 / 3 + 2 / 3 = 4.667, then 6 /
          // 3 + 4.667 / 3 = 3.556. The outflow goes on after the inflow has stopped, as the store
          // empties.
          const double o2 = 2.0, o3 = 4.0 + o2 / 3.0, o4 = 2.0 + o3 / 3.0;
          EXPECT_EQ(outflow[0], 0.0);
          EXPECT_NEAR(outflow[1], o2, 1e-12);
          EXPECT_NEAR(outflow[2], o3, 1e-12);
          EXPECT_NEAR(outflow[3], o4, 1e-12);
          EXPECT_NEAR(finals[0], o4, 1e-12);
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(outflow.guards_intact() && finals.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          // An inflow that carries the storage indication above the table's last row.
          QV_FN(ROUTEPULSCHANNEL);
          const int32_t interval = 60, rows = 2, reaches = 1, n = 3;
          // The last table row has a storage indication of 36000 / 3600 + 10 / 2 = 15. Already in
          // the first interval the mean inflow is (0 + 100) / 2 = 50, so the lookup runs off the
          // end of the table.
          Guarded<double> storage{0.0, 36000.0}, table_outflow{0.0, 10.0}, initial{0.0}, finals(1, kFill),
              inflow{0.0, 100.0, 100.0}, outflow(3, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &rows, storage.data(), table_outflow.data(), &reaches, initial.data(), finals.data(),
             &n, inflow.data(), outflow.data(), &status, message.data(), message.length());
          EXPECT_EQ(status, status_of(17, 12, 4));
          // The first line of the message is 39 characters and a line break, 40 in all. Only this
          // part is compared; text after the break is left open. The first outflow, known before
          // the lookup fails, must still be in place.
          EXPECT_EQ(message.str().substr(0, 40), "Error in Storage-Outflow interpolation.\n");
          EXPECT_EQ(outflow[0], 0.0);
          EXPECT_TRUE(outflow.guards_intact() && finals.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        ROUTEPULSRESERVOIR,
        [](void* symbol) {
          QV_FN(ROUTEPULSRESERVOIR);
          const int32_t interval = 60, rows = 2, n = 4;
          const double initial = 0.0;
          // The same linear table and inflow as in the channel row, so the expected outflows are
          // the same. What is new is the storage series, with one value per ordinate.
          Guarded<double> storage{0.0, 36000.0}, table_outflow{0.0, 10.0}, inflow{0.0, 6.0, 6.0, 0.0},
              outflow(4, kFill), storages(4, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &rows, storage.data(), table_outflow.data(), &initial, &n, inflow.data(),
             outflow.data(), storages.data(), &status, message.data(), message.length());
          const double o[] = {0.0, 2.0, 4.0 + 2.0 / 3.0, 2.0 + (4.0 + 2.0 / 3.0) / 3.0};
          for (int t = 0; t < 4; ++t) {
            EXPECT_NEAR(outflow[t], o[t], 1e-12) << t;
            // Storage has to stay 3600 times the outflow at each ordinate. Its tolerance is wider
            // than that of the flow because the factor magnifies the rounding error with it.
            EXPECT_NEAR(storages[t], 3600.0 * o[t], 1e-8) << t;
          }
          EXPECT_EQ(status, 0);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(outflow.guards_intact() && storages.guards_intact() && message.guards_intact());
        },
        [](void* symbol) {
          QV_FN(ROUTEPULSRESERVOIR);
          const int32_t interval = 60, rows = 2, n = 3;
          const double initial = 0.0;
          Guarded<double> storage{0.0, 36000.0}, table_outflow{0.0, 10.0}, inflow{0.0, 100.0, 100.0},
              outflow(3, kFill), storages(3, kFill);
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &rows, storage.data(), table_outflow.data(), &initial, &n, inflow.data(),
             outflow.data(), storages.data(), &status, message.data(), message.length());
          // The text begins as in ROUTEPULSCHANNEL, so only the routine number, 19 against 17,
          // tells the two apart.
          EXPECT_EQ(status, status_of(19, 12, 4));
          EXPECT_EQ(message.str().substr(0, 40), "Error in Storage-Outflow interpolation.\n");
          EXPECT_TRUE(outflow.guards_intact() && storages.guards_intact() && message.guards_intact());
        }),
    // ---- kinematic wave ----
    QV_ROW(
        ROUTEKINEMATICWAVE,
        [](void* symbol) {
          // Steady state: 5 m3/s in, the same along the reach at the start, no lateral inflow: 5 m3/s out at
          // every ordinate, the profile unchanged, storage unchanged, 5 x 24 x 300 s = 36000 m3 in and out.
          QV_FN(ROUTEKINEMATICWAVE);
          const int32_t interval = 5, steps = 0, init = 1, grid = 0, n = 25;
          const double length = 1000.0, slope = 0.001, rough = 0.03, width = 10.0, side = 2.0;
          GuardedText shape(4, "TRAP");
          // The single profile value equals the inflow, so the reach starts in balance with what
          // enters it. With no lateral inflow nothing can disturb the flow, and any drift in the
          // results comes from the routing itself.
          Guarded<double> profile{5.0}, end_profile(1, kFill), inflow(25, 5.0), lateral(25, 0.0),
              outflow(25, kFill);
          double smallest = kFill, dx = kFill, peak = kFill, time_of_peak = kFill, celerity = kFill,
                 s0 = kFill, s1 = kFill, vin = kFill, vout = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &length, &slope, &rough, shape.data(), shape.length(), &width, &side, &steps, &init,
             &grid, profile.data(), end_profile.data(), &n, inflow.data(), lateral.data(), outflow.data(),
             &smallest, &dx, &peak, &time_of_peak, &celerity, &s0, &s1, &vin, &vout, &status, message.data(),
             message.length());
          EXPECT_EQ(status, 0) << message.trimmed();
          for (int i = 0; i < 25; ++i) EXPECT_NEAR(outflow[i], 5.0, 1e-9) << i;
          EXPECT_NEAR(end_profile[0], 5.0, 1e-9);
          EXPECT_NEAR(vin, 36000.0, 1e-6);
          // 24 intervals of 300 s at 5 m3/s are 36000 m3. The outflow volume depends on the
          // computed flows and has a wider tolerance than the inflow volume, which comes from the
          // given series alone.
          EXPECT_NEAR(vout, 36000.0, 1e-4);
          // What enters also leaves, so storage at the end must equal storage at the start. The
          // bound is relative because the row does not work out the stored volume; the next line
          // ensures that it is not simply zero.
          EXPECT_NEAR(s1, s0, 1e-6 * s0);
          EXPECT_GT(s0, 0.0);
          EXPECT_NEAR(peak, 5.0, 1e-9);
          EXPECT_GT(celerity, 0.0);
          EXPECT_GT(dx, 0.0);
          // The grid length is the routine's own choice and not predicted here; it only has to be
          // positive and fit into the reach.
          EXPECT_LE(dx, length);
          EXPECT_EQ(message.str(), padded(kGiven, kMessage));
          EXPECT_TRUE(outflow.guards_intact() && end_profile.guards_intact() && message.guards_intact() &&
                      shape.guards_intact());
        },
        [](void* symbol) {
          QV_FN(ROUTEKINEMATICWAVE);
          // The interval is checked by the routine itself: the message number and text are those
          // run_transform expects from KWAVERUNOFFTRANSFORM, but the status must carry number 36
          // and not 34.
          const int32_t interval = 0, steps = 0, init = 1, grid = 0, n = 3;
          const double length = 1000.0, slope = 0.001, rough = 0.03, width = 10.0, side = 2.0;
          GuardedText shape(4, "TRAP");
          Guarded<double> profile{5.0}, end_profile(1, kFill), inflow(3, 5.0), lateral(3, 0.0),
              outflow(3, kFill);
          double smallest = kFill, dx = kFill, peak = kFill, time_of_peak = kFill, celerity = kFill,
                 s0 = kFill, s1 = kFill, vin = kFill, vout = kFill;
          GuardedText message(kMessage, kGiven);
          int32_t status = -1;
          fn(&interval, &length, &slope, &rough, shape.data(), shape.length(), &width, &side, &steps, &init,
             &grid, profile.data(), end_profile.data(), &n, inflow.data(), lateral.data(), outflow.data(),
             &smallest, &dx, &peak, &time_of_peak, &celerity, &s0, &s1, &vin, &vout, &status, message.data(),
             message.length());
          EXPECT_EQ(status, status_of(36, 12, 4));
          EXPECT_EQ(message.trimmed(), "Time interval is zero or negative: 0");
          EXPECT_TRUE(outflow.guards_intact() && end_profile.guards_intact() && message.guards_intact());
        }),
    QV_ROW(
        KWAVERUNOFFTRANSFORM,
        [](void* symbol) {
          // The two runs differ in whether the collector keeps two profile values or one, which
          // changes the array size and the place of the downstream value. Each run builds its own
          // arrays, so nothing carries over.
          run_transform(as<decltype(&KWAVERUNOFFTRANSFORM)>(symbol), 5, 2);
          run_transform(as<decltype(&KWAVERUNOFFTRANSFORM)>(symbol), 5, 1);
        },
        [](void* symbol) { run_transform(as<decltype(&KWAVERUNOFFTRANSFORM)>(symbol), 0); }),
    // ---- units and geodesy ----
    QV_ROW(
        CONVERTENGLISHSINGLETOMETRIC,
        [](void* symbol) {
          QV_FN(CONVERTENGLISHSINGLETOMETRIC);
          Guarded<float> values{1.0f, 10.0f};
          const int32_t n = 2;
          GuardedText from(4, "FEET"), to(2, "M");
          int32_t converted = -1;
          // These conversion routines return a flag where others return status and message: 1 when
          // the unit pair is listed, 0 when it is not. The count follows the values and comes
          // ahead of the two texts.
          fn(values.data(), &n, from.data(), from.length(), to.data(), to.length(), &converted);
          EXPECT_EQ(converted, 1);
          // Exact equality in single precision: the product has to round to the same float as the
          // literal 0.3048f. The double-precision rows use a small tolerance.
          EXPECT_EQ(values[0], 0.3048f);
          EXPECT_EQ(values[1], 3.048f);
          EXPECT_TRUE(values.guards_intact() && from.guards_intact() && to.guards_intact());
        },
        [](void* symbol) {
          QV_FN(CONVERTENGLISHSINGLETOMETRIC);
          Guarded<float> values{1.0f};
          const int32_t n = 1;
          // A length cannot become an area, so the pair is not listed although both codes are
          // known. The value must come back as it was.
          GuardedText from(4, "FEET"), to(5, "SQ_KM");
          int32_t converted = -1;
          fn(values.data(), &n, from.data(), from.length(), to.data(), to.length(), &converted);
          EXPECT_EQ(converted, 0);
          EXPECT_EQ(values[0], 1.0f);
          EXPECT_TRUE(values.guards_intact());
        }),
    QV_ROW(
        CONVERTMETRICSINGLETOENGLISH,
        [](void* symbol) {
          QV_FN(CONVERTMETRICSINGLETOENGLISH);
          Guarded<float> values{100.0f};
          const int32_t n = 1;
          // Temperature needs more than a factor: 100 x 1.8 = 180, and the 32 added brings it to
          // 212. A conversion that only multiplied would pass the length rows and fail this one.
          GuardedText from(5, "DEG_C"), to(5, "DEG_F");
          int32_t converted = -1;
          fn(values.data(), &n, from.data(), from.length(), to.data(), to.length(), &converted);
          EXPECT_EQ(converted, 1);
          EXPECT_EQ(values[0], 212.0f);
          EXPECT_TRUE(values.guards_intact());
        },
        [](void* symbol) {
          // The metric-to-English routine does not take an English code as the unit given.
          QV_FN(CONVERTMETRICSINGLETOENGLISH);
          Guarded<float> values{100.0f};
          const int32_t n = 1;
          GuardedText from(5, "DEG_F"), to(5, "DEG_C");
          int32_t converted = -1;
          fn(values.data(), &n, from.data(), from.length(), to.data(), to.length(), &converted);
          EXPECT_EQ(converted, 0);
          EXPECT_EQ(values[0], 100.0f);
          EXPECT_TRUE(values.guards_intact());
        }),
    QV_ROW(
        CONVERTENGLISHDOUBLETOMETRIC,
        [](void* symbol) {
          QV_FN(CONVERTENGLISHDOUBLETOMETRIC);
          Guarded<double> values{1.0, 2.0};
          const int32_t n = 2;
          // The code is padded to eight characters, two more than it needs. Trailing blanks do not
          // count in a unit code, so it must be recognised just as the unpadded one in the failure
          // case would be.
          GuardedText from(8, "INCHES"), to(2, "MM");
          int32_t converted = -1;
          fn(values.data(), &n, from.data(), from.length(), to.data(), to.length(), &converted);
          EXPECT_EQ(converted, 1);
          EXPECT_NEAR(values[0], 25.4, 1e-12);
          EXPECT_NEAR(values[1], 50.8, 1e-12);
          EXPECT_TRUE(values.guards_intact());
        },
        [](void* symbol) {
          QV_FN(CONVERTENGLISHDOUBLETOMETRIC);
          Guarded<double> values{1.0};
          const int32_t n = 1;
          GuardedText from(6, "INCHES"), to(5, "SQ_KM");
          int32_t converted = -1;
          fn(values.data(), &n, from.data(), from.length(), to.data(), to.length(), &converted);
          EXPECT_EQ(converted, 0);
          EXPECT_EQ(values[0], 1.0);
          EXPECT_TRUE(values.guards_intact());
        }),
    QV_ROW(
        CONVERTMETRICDOUBLETOENGLISH,
        [](void* symbol) {
          QV_FN(CONVERTMETRICDOUBLETOENGLISH);
          Guarded<double> values{25.4, 254.0};
          const int32_t n = 2;
          GuardedText from(2, "MM"), to(6, "INCHES");
          int32_t converted = -1;
          fn(values.data(), &n, from.data(), from.length(), to.data(), to.length(), &converted);
          EXPECT_EQ(converted, 1);
          EXPECT_NEAR(values[0], 1.0, 1e-12);
          EXPECT_NEAR(values[1], 10.0, 1e-12);
          EXPECT_TRUE(values.guards_intact());
        },
        [](void* symbol) {
          QV_FN(CONVERTMETRICDOUBLETOENGLISH);
          Guarded<double> values{25.4};
          const int32_t n = 1;
          // Here one code is unknown altogether, where the other failure rows pair two known codes
          // that do not belong together. Both cases must end the same way, with flag 0 and the
          // value untouched.
          GuardedText from(2, "XX"), to(6, "INCHES");
          int32_t converted = -1;
          fn(values.data(), &n, from.data(), from.length(), to.data(), to.length(), &converted);
          EXPECT_EQ(converted, 0);
          EXPECT_EQ(values[0], 25.4);
          EXPECT_TRUE(values.guards_intact());
        }),
    QV_ROW(
        DMSTORADIAN,
        [](void* symbol) {
          // 45 degrees 30 minutes 36 seconds = 45.51 degrees.
          QV_FN(DMSTORADIAN);
          // The digits split into 45, 30 and 36: 45 + 30 / 60 + 36 / 3600 = 45.51 degrees, about
          // 0.794 radians. Read as a plain number of degrees after scaling, it would be 45.3036.
          const int32_t packed = 453036;
          double angle = kFill;
          fn(&packed, &angle);
          EXPECT_NEAR(angle, 45.51 * 3.14159265358979323846 / 180.0, 1e-9);
        },
        [](void* symbol) {
          // No status: a negative packed angle is the same angle below zero.
          QV_FN(DMSTORADIAN);
          // Each field takes the sign of the whole: -45 - 30 / 60 - 36 / 3600 = -45.51. Splitting
          // it with a floor instead of cutting towards zero would give different minutes and
          // seconds.
          const int32_t packed = -453036;
          double angle = kFill;
          fn(&packed, &angle);
          EXPECT_NEAR(angle, -45.51 * 3.14159265358979323846 / 180.0, 1e-9);
        }),
    QV_ROW(
        EARTHDISTANCE,
        [](void* symbol) {
          // Equator to pole along a meridian: a quarter of the 6370 km circle.
          QV_FN(EARTHDISTANCE);
          // Equal longitudes keep the path on one meridian, so the angle between the points is the
          // latitude difference of a right angle. The result is about 10005.97 km, held to one
          // metre.
          const double lat1 = 0.0, lon1 = 0.3, lat2 = 3.14159265358979323846 / 2.0, lon2 = 0.3;
          double distance = kFill;
          fn(&lat1, &lon1, &lat2, &lon2, &distance);
          EXPECT_NEAR(distance, 6370.0 * 3.14159265358979323846 / 2.0, 1e-3);
        },
        [](void* symbol) {
          // No status: identical points are 0 apart.
          QV_FN(EARTHDISTANCE);
          const double lat = 0.7, lon = -1.2;
          double distance = kFill;
          // The same two variables serve for both points, so the inputs are identical to the last
          // bit. The answer must be exactly 0; the floor of 0.001 km belongs to
          // EARTHDISTANCENOTZERO alone.
          fn(&lat, &lon, &lat, &lon, &distance);
          EXPECT_EQ(distance, 0.0);
        }),
    // ---- input deck ----
    QV_ROW(
        COPYIN,
        [](void* symbol) {
          // The fixed-format fixture deck and its listing worked by hand.
          QV_FN(COPYIN);
          const std::string fixtures = QUORVALE_DECK_FIXTURES;
          const std::string in = fixtures + "/fixed.deck";
          const std::filesystem::path out = scratch_path("fixed.lst");
          // Both names are longer than they need to be, by six and three blanks. The routine has
          // to drop the trailing blanks before opening the files, or the listing would appear
          // under a different name.
          GuardedText input(in.size() + 6, in), output(out.string().size() + 3, out.string());
          // A start value that is neither the 0 of success nor the -2 of a missing deck, so a
          // result that was never stored fails both checks.
          int32_t result = -7;
          fn(input.data(), input.length(), output.data(), output.length(), &result);
          EXPECT_EQ(result, 0);
          EXPECT_EQ(read_all(out), read_all(fixtures + "/fixed.lst"));
          EXPECT_TRUE(input.guards_intact() && output.guards_intact());
          // Removes the listing but leaves the scratch directory, which the failure case uses next
          // and then deletes as a whole.
          std::filesystem::remove(out);
        },
        [](void* symbol) {
          QV_FN(COPYIN);
          const std::filesystem::path out = scratch_path("missing.lst");
          // The name contains blanks in the middle, which must be kept: only trailing ones are
          // padding. The text has no spare length either, so it ends with its last letter.
          const std::string in = (out.parent_path() / "no such deck").string();
          GuardedText input(in.size(), in), output(out.string().size(), out.string());
          int32_t result = -7;
          fn(input.data(), input.length(), output.data(), output.length(), &result);
          EXPECT_EQ(result, -2);
          // A deck that cannot be opened must not leave an empty listing behind, so the output may
          // not be created before the input is known to exist.
          EXPECT_FALSE(std::filesystem::exists(out));
          std::filesystem::remove_all(out.parent_path());
        }),
};

// ---- the table run ------------------------------------------------------------------------------------

void* library() {
  // Opened on the first call and then shared by all tests; a failed load is remembered as null and
  // not tried again. RTLD_NOW resolves every function reference at once, so a library with
  // unresolved functions fails here and not in the middle of a row.
  static void* handle = dlopen(QUORVALE_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
  return handle;
}

// One test case: a row together with the choice of symbol name. It points into kRows and owns
// nothing, so copies of it are cheap and stay valid.
struct Entry {
  const Row* row;
  bool decorated;
};

// The decorated form is an underscore, the name, an @ and the size of the arguments in bytes at
// four bytes per word. DMSTORADIAN has two arguments and becomes _DMSTORADIAN@8; EARTHDISTANCE has
// five and becomes _EARTHDISTANCE@20. The four is part of the naming convention and does not
// follow the pointer size of the build.
std::string symbol_name(const Entry& e) {
  return e.decorated ? "_" + std::string(e.row->name) + "@" + std::to_string(4 * e.row->words) : e.row->name;
}

// GoogleTest finds this overload through the namespace of Entry, so it has to stay beside that
// type. Without it a failing case would be printed as raw bytes and not as the symbol looked up.
void PrintTo(const Entry& e, std::ostream* os) {
  *os << symbol_name(e);
}

class ExportedRoutine : public ::testing::TestWithParam<Entry> {};

TEST_P(ExportedRoutine, WorkedCaseAndFailureThroughTheEntryPoint) {
  // Must come before the lookup. With glibc a null handle makes dlsym search the program's default
  // scope, so a failed load could turn into symbols found somewhere else. The text from dlerror
  // names the cause of the failed load.
  ASSERT_NE(library(), nullptr) << dlerror();
  const std::string name = symbol_name(GetParam());
  void* symbol = dlsym(library(), name.c_str());
  // Fatal, because both checks call through this pointer. A null here means that the library does
  // not export this particular name, whether bare or decorated.
  ASSERT_NE(symbol, nullptr) << name;
  {
    // Labels the failures reported inside the block, since both checks print the same kind of
    // message. A fatal failure in the worked case returns only from that check, so the failure
    // case is still run.
    SCOPED_TRACE("worked case");
    GetParam().row->worked(symbol);
  }
  {
    SCOPED_TRACE("failure case");
    GetParam().row->failure(symbol);
  }
}

TEST(ExportedRoutineTable, OneRowPerExport) {
  // The 41 exported routines, each once.
  std::vector<std::string> names;
  for (const Row& row : kRows) names.emplace_back(row.name);
  // adjacent_find compares neighbours only, so equal names have to be brought together first.
  // Without the sort, two rows for one routine that stand apart in the table would pass unnoticed.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // The number is fixed by hand and not read from the library. A newly exported routine needs a
  // row and a new number here; the duplicate check above keeps a repeated row from standing in for
  // a missing one.
  EXPECT_EQ(names.size(), 41u);
}

std::vector<Entry> entries() {
  std::vector<Entry> out;
  // The loop variable has to be a reference. Its address goes into the entries, and the address of
  // a copy would be invalid once the loop moves on.
  for (const Row& row : kRows) {
    // The bare name first, then the alias, so the 41 rows become 82 test cases. Both names go
    // through the same checks, which would expose an alias bound to the wrong routine.
    out.push_back({&row, false});
    out.push_back({&row, true});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(BothNames, ExportedRoutine, ::testing::ValuesIn(entries()),
                         [](const ::testing::TestParamInfo<Entry>& info) {
                           // GoogleTest allows only letters, digits and underscores in a parameter
                           // name and requires the names to be unique. The decorated symbol
                           // contains an @, so a suffix marks that variant in its place.
                           return std::string(info.param.row->name) +
                                  (info.param.decorated ? "_decorated" : "");
                         });

}  // namespace
