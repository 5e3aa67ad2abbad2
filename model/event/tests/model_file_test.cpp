// The model file: what a valid file becomes, and the diagnostics of bad ones (place and wording).
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "event/event.hpp"

namespace ev = quorvale::event;

namespace {

// A small valid model; the cases below break it one way at a time.
const char* const kValid = R"(format_version = 1
[control]
name = "Small"
units = "SI"
start = 2024-01-01T00:00:00
end = 2024-01-02T00:00:00
interval_minutes = 60

[storm.design]
kind = "frequency"
depths = [0, 0, 30, 40, 45, 55, 65, 80]
return_period = 25

[subbasin.A]
area = 10.0
downstream = "J"
storm = "design"
loss = { method = "initial-constant", initial_loss = 5.0, constant_rate = 1.0 }
transform = { method = "scs", lag = 2.0 }

[reach.R]
downstream = "J"
method = "muskingum"
k = 2.0
x = 0.2

[subbasin.B]
area = 5.0
downstream = "R"
storm = "design"
loss = { method = "curve-number", curve_number = 75 }
transform = { method = "clark", time_of_concentration = 3.0, storage_coefficient = 2.0 }

[junction.J]
)";

// Replaces the first occurrence of from and leaves later ones alone, so a pattern that occurs
// twice must be widened until its first match is the wanted one. A pattern that is absent fails
// the test without stopping it, and the text comes back unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Turns the parser's exception into a list the tests can inspect; an empty list means the text was
// accepted. Exceptions other than ModelError pass through and fail the calling test. The path
// names the file in the diagnostics and is the place from which relative data files are found.
std::vector<ev::Diagnostic> problems(const std::string& text, const std::string& path = "model.toml") {
  try {
    ev::parse_model(text, path);
  } catch (const ev::ModelError& e) {
    return e.diagnostics();
  }
  return {};
}

}  // namespace

TEST(ModelFile, ValidFileBecomesTheModel) {
  const ev::Model m = ev::parse_model(kValid, "model.toml");
  // 24 hours at 60 minutes are 24 intervals and 25 ordinates, since both the start and the end are
  // counted.
  EXPECT_EQ(m.control.ordinate_count, 25u);
  EXPECT_EQ(m.control.interval_minutes, 60);
  ASSERT_EQ(m.elements.size(), 4u);
  // Kind by kind (subbasins, reaches, reservoirs, junctions, sources), each kind in the order of the file.
  EXPECT_EQ(m.elements[0].name, "A");
  EXPECT_EQ(m.elements[1].name, "B");
  EXPECT_EQ(m.elements[2].name, "R");
  EXPECT_EQ(m.elements[3].name, "J");
  // Topological order: B before R before J, and J last.
  const auto pos = [&](const char* n) {
    // m.order holds indices into m.elements, so this gives an element's place in the computing
    // order, not in the element list.
    return std::find(m.order.begin(), m.order.end(), m.find(n)) - m.order.begin();
  };
  EXPECT_LT(pos("B"), pos("R"));
  EXPECT_LT(pos("R"), pos("J"));
  EXPECT_LT(pos("A"), pos("J"));
  // J gathers 10 km² from A directly and 5 km² from B through the reach, so areas add up along the
  // whole path.
  EXPECT_DOUBLE_EQ(m.elements[m.find("J")].drainage_area, 15.0);
  // The frequency storm is reduced over the area of the subbasins it falls on.
  EXPECT_DOUBLE_EQ(m.storms[0].storm_area, 15.0);
  EXPECT_EQ(m.sha256, ev::sha256_hex(kValid));
  // File order, not the alphabet: Y stands before B in the file.
  const ev::Model renamed = ev::parse_model(replaced(kValid, "[subbasin.A]", "[subbasin.Y]"), "model.toml");
  EXPECT_EQ(renamed.elements[0].name, "Y");
  EXPECT_EQ(renamed.elements[1].name, "B");
}

TEST(ModelFile, Sha256OfKnownTexts) {
  // FIPS 180-4 examples.
  EXPECT_EQ(ev::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(ev::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(ev::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(ModelFile, UsCustomaryUnitsAreConvertedByTheLibraryFactors) {
  // Only the unit system, one area and one loss are edited; the other numbers stay and are now
  // read in US units, so the depth written as 30 becomes 762 mm.
  std::string us = replaced(kValid, "units = \"SI\"", "units = \"US\"");
  us = replaced(us, "area = 10.0", "area = 2.0");                 // mi²
  us = replaced(us, "initial_loss = 5.0", "initial_loss = 0.5");  // in
  const ev::Model m = ev::parse_model(us, "model.toml");
  const ev::Element& a = m.elements[m.find("A")];
  EXPECT_DOUBLE_EQ(a.area, 2.0 * 2.5899881103360003);
  EXPECT_DOUBLE_EQ(a.loss.initial_loss, 0.5 * 25.4);
  EXPECT_DOUBLE_EQ(m.storms[0].depths[2], 30.0 * 25.4);
}

struct BadCase {
  const char* what;
  std::string text;
  int line;          // where the (first) diagnostic points
  const char* says;  // a part of its message
};

TEST(ModelFile, EveryBadFileIsReportedWithPlaceAndRemedy) {
  const BadCase cases[] = {
      {"TOML syntax", replaced(kValid, "area = 10.0", "area = = 10.0"), 15, "correct the TOML syntax"},
      {"unknown top-level table", std::string(kValid) + "[subbasins.C]\n", 35, "has no key 'subbasins'"},
      {"misspelt key", replaced(kValid, "lag = 2.0", "lagg = 2.0"), 19,
       "has no key 'lagg'; the keys it takes are: method, lag"},
      {"missing control", replaced(kValid, "[control]", "[controls]"), 2, "has no key 'controls'"},
      {"end before start", replaced(kValid, "end = 2024-01-02T00:00:00", "end = 2023-12-31T00:00:00"), 6,
       "'end' must come after 'start'"},
      {"run not whole intervals", replaced(kValid, "end = 2024-01-02T00:00:00", "end = 2024-01-02T00:30:00"),
       6, "not a whole number of 60-minute intervals"},
      {"interval zero", replaced(kValid, "interval_minutes = 60", "interval_minutes = 0"), 7,
       "give a whole number from 1 to 1440"},
      {"unit system", replaced(kValid, "units = \"SI\"", "units = \"metric\""), 4,
       "choose one of \"SI\", \"US\""},
      {"negative area", replaced(kValid, "area = 10.0", "area = -10.0"), 15, "give a value above 0 km²"},
      {"area as text", replaced(kValid, "area = 10.0", "area = \"ten\""), 15, "'area' must be a number"},
      {"unknown downstream", replaced(kValid, "downstream = \"R\"", "downstream = \"Q\""), 29,
       "names 'Q', which is no element of the model"},
      {"downstream into a subbasin", replaced(kValid, "downstream = \"R\"", "downstream = \"A\""), 29,
       "which takes no inflow; send it to a junction, reach or reservoir"},
      {"duplicate name", replaced(kValid, "[junction.J]", "[junction.A]"), 34,
       "element names must be unique"},
      {"cycle", replaced(kValid, "[junction.J]\n", "[junction.J]\ndownstream = \"R\"\n"), 21,
       "the network has a cycle"},
      {"unknown storm",
       replaced(kValid, "storm = \"design\"\nloss = { method = \"curve",
                "storm = \"desing\"\nloss = { method = \"curve"),
       30, "there is no storm 'desing'; the storms are: design"},
      {"Muskingum x", replaced(kValid, "x = 0.2", "x = 0.6"), 25, "'x' is 0.6; give a value from 0 to 0.5"},
      {"curve number 0", replaced(kValid, "curve_number = 75", "curve_number = 0"), 31,
       "'curve_number' is 0; give a value from 0 (not included) to 100"},
      {"loss method", replaced(kValid, "method = \"initial-constant\"", "method = \"constant\""), 18,
       "choose one of \"initial-constant\", \"curve-number\", \"green-ampt\""},
      {"depths falling", replaced(kValid, "55, 65, 80", "55, 50, 80"), 11, "'depths' falls from 55 to 50"},
      {"missing loss",
       replaced(kValid, "loss = { method = \"initial-constant\", initial_loss = 5.0, constant_rate = 1.0 }\n",
                ""),
       14, "needs a table 'loss'"},
      {"reach with no inflow", replaced(kValid, "downstream = \"R\"", "downstream = \"J\""), 21,
       "receives no inflow"},
      {"missing data file", std::string(kValid) + "[source.S]\ndownstream = \"J\"\ncsv = \"no-such.csv\"\n",
       35, "no-such.csv: cannot be opened"},
      {"observed at no element", std::string(kValid) + "[observed.X]\ncsv = \"o.csv\"\n", 35,
       "there is no element 'X'"},
      {"format version", replaced(kValid, "format_version = 1", "format_version = 2"), 1,
       "format_version must be 1"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.what);
    const auto found = problems(c.text);
    // Fatal, because the message at the end of the loop body reads found.front().
    ASSERT_FALSE(found.empty());
    bool matched = false;
    for (const auto& d : found) {
      // A single mistake can raise further diagnostics, as the misspelt 'lagg' also leaves 'lag'
      // missing. Those are let through; the ones carrying the expected words must point at the
      // expected place.
      if (d.message.find(c.says) != std::string::npos) {
        matched = true;
        EXPECT_EQ(d.line, c.line) << d.text();
        EXPECT_GT(d.column, 0);
        EXPECT_EQ(d.file, "model.toml");
      }
    }
    EXPECT_TRUE(matched) << "first diagnostic: " << found.front().text();
  }
}

TEST(ModelFile, AllProblemsAreReportedAtOnce) {
  std::string text = replaced(kValid, "area = 10.0", "area = -1");
  text = replaced(text, "x = 0.2", "x = 0.9");
  text = replaced(text, "lag = 2.0", "lagg = 2.0");
  const auto found = problems(text);
  // The misspelt key is both unknown and, as 'lag', missing: four problems, in the order of the file.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].line, 15);
  EXPECT_EQ(found[1].line, 19);
  EXPECT_EQ(found[2].line, 19);
  EXPECT_EQ(found[3].line, 25);
}

namespace {
// Gives a fresh empty folder: leftovers under the same name are removed first, and the process id
// keeps test processes running side by side apart. The caller removes it when done.
std::filesystem::path scratch_folder(const char* name) {
  auto dir = std::filesystem::temp_directory_path() /
             ("qvm-event-" + std::string(name) + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}
// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before the parser opens it.
void write_file(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p) << text;
}
}  // namespace

TEST(ModelFile, DataFilesFromCsvAndGeoPackage) {
  const auto dir = scratch_folder("data");
  write_file(dir / "rain.csv", "time,depth\n2024-01-01T01:00:00,2.0\n2024-01-01T02:00:00,4.0\n");
  write_file(dir / "bad.csv", "time,flow\n2024-01-01T01:00:00,1.0\nyesterday,2.0\n");
  // A GeoPackage-like SQLite table of observed flow, two gauges in one table.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "obs.gpkg").string().c_str(), &db), SQLITE_OK);
    // The row of the other gauge lies at 01:00, between the two readings of J, with a value of 99:
    // if the filter were ignored, the second ordinate would not come out as 2.
    sqlite3_exec(db,
                 "CREATE TABLE flows (fid INTEGER PRIMARY KEY, gauge TEXT, time DATETIME, value REAL);"
                 "INSERT INTO flows (gauge, time, value) VALUES ('J', '2024-01-01T00:00:00.000Z', 1.0),"
                 "('J', '2024-01-01T02:00:00.000Z', 3.0), ('other', '2024-01-01T01:00:00.000Z', 99.0);",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  // The gauge storm goes in front of the design storm, so it becomes m.storms[0]. No subbasin
  // refers to it, yet its data file is read and checked.
  std::string text = replaced(kValid, "[storm.design]",
                              "[storm.gauge]\nkind = \"observed\"\ncsv = \"rain.csv\"\n\n[storm.design]");
  text +=
      "[observed.J]\ngpkg = \"obs.gpkg\"\ntable = \"flows\"\nfilter_column = \"gauge\"\nfilter_value = "
      "\"J\"\n";
  // The model text itself is never written to disk; the path tells the parser in which folder
  // rain.csv and obs.gpkg lie.
  const ev::Model m = ev::parse_model(text, (dir / "model.toml").string());
  ASSERT_EQ(m.storms.size(), 2u);
  EXPECT_EQ(m.storms[0].observed.values, (std::vector<double>{2.0, 4.0}));
  EXPECT_EQ(m.storms[0].observed.minutes, (std::vector<double>{60.0, 120.0}));
  const ev::Element& j = m.elements[m.find("J")];
  ASSERT_EQ(j.observed.size(), 25u);
  // Linear in time between the gauge's readings; the other gauge's row is not read; undefined after.
  EXPECT_DOUBLE_EQ(j.observed[0], 1.0);
  EXPECT_DOUBLE_EQ(j.observed[1], 2.0);
  EXPECT_DOUBLE_EQ(j.observed[2], 3.0);
  // The last reading is at 02:00, so the ordinate at 03:00 has nothing to interpolate to and holds
  // the undefined marker rather than the last value.
  EXPECT_EQ(j.observed[3], -1.0E38);

  const auto found =
      problems(replaced(kValid, "[storm.design]",
                        "[storm.gauge]\nkind = \"observed\"\ncsv = \"bad.csv\"\n\n[storm.design]"),
               (dir / "model.toml").string());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].message.find("bad.csv:3: 'yesterday' is not a time; write it as YYYY-MM-DDTHH:MM:SS."),
            std::string::npos)
      << found[0].text();
  std::filesystem::remove_all(dir);
}

TEST(ModelFile, ClockTimesRoundTrip) {
  struct Case {
    const char* text;
    std::int64_t seconds;
  };
  // Seconds since 1970-01-01T00:00:00, negative before it. The second and third cases are 11.5
  // hours, or 41400 seconds, apart across the end of a leap day. Accepted forms include a space
  // for the T, no seconds and a trailing Z.
  const Case cases[] = {{"1970-01-01T00:00:00", 0},
                        {"2024-02-29T12:30:00", 1709209800},
                        {"2024-03-01 00:00", 1709251200},
                        {"1969-12-31T23:00:00Z", -3600}};
  for (const Case& c : cases) {
    std::int64_t s = 0;
    ASSERT_TRUE(ev::parse_clock(c.text, s)) << c.text;
    EXPECT_EQ(s, c.seconds) << c.text;
  }
  // Writing uses one fixed form with T and seconds and no Z, so the value survives the round trip,
  // not the original spelling.
  EXPECT_EQ(ev::clock_text(1709209800), "2024-02-29T12:30:00");
  EXPECT_EQ(ev::clock_text(-3600), "1969-12-31T23:00:00");
  std::int64_t s = 0;
  EXPECT_FALSE(ev::parse_clock("2024-13-01T00:00:00", s));
  EXPECT_FALSE(ev::parse_clock("01/02/2024", s));
}
