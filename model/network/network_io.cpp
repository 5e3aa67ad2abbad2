// Reading the reach table and the lateral inflow; writing the routed flows and the summary.
#include "network_io.hpp"

#include <netcdf.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "common/csv.hpp"
#include "common/gpkg.hpp"
#include "common/output_file.hpp"
#include "common/sqlite.hpp"
#include "common/time.hpp"
#include "nwm_io.hpp"

namespace quorvale::model::network {
namespace {

// Turns a reach table (CSV, GeoPackage layer or route-link file) into a validated Network, opens
// its lateral inflow as a LateralSource, and writes routed flows to netCDF and a per-reach summary
// to a GeoPackage. Table readers pass cells as text to fill_record, gather faults in Problems and
// hand the records to Network::build, while NetworkSource carries the layer, id and geometry
// columns on to write_summary. During routing, NetcdfLateral and NetcdfSink work on one time
// chunk: prepare or begin_chunk sets up its buffer, reaches then use their own rows, and
// chunk_done writes them out. Output goes to a temporary file, moved to its final path after
// closing, so NetcdfSink::finish must be called to keep the result.
constexpr std::size_t kProblemsShown = 50;

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char holds for non-ASCII bytes on many platforms.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The comparison lowers s but not tail, so tail must be passed in lower case: "Reaches.CSV"
// matches ".csv", but nothing would match ".CSV".
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && lower(s.substr(s.size() - tail.size())) == tail;
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return std::string(s.substr(b, e - b));
}

bool parse_double(const std::string& text, double& value) {
  return common::parse_decimal(text, value);
}

// The next record of a CSV file; a file the reader refuses (a quote left open) is bad input.
bool read_record(common::CsvReader& in, std::vector<std::string>& fields) {
  try {
    return in.next(fields);
  } catch (const common::CsvError& e) {
    throw InputError({e.what()});
  }
}

// An id read as text; whole numbers written as reals by spreadsheets ("12.0") become "12".
std::string id_text(const std::string& text) {
  double v = 0;
  // Text without a point is returned untouched, so an id such as "0012" keeps its zeros while
  // "12.0" becomes "12". The bound 9.0e15 lies below 2^53 (about 9.007e15), where a double still
  // holds every whole number exactly. The reach table and the CSV lateral inflow both pass ids
  // through here, so the same id written as "12" and "12.0" matches.
  if (text.find('.') != std::string::npos && parse_double(text, v) && std::floor(v) == v &&
      std::fabs(v) < 9.0e15)
    return std::to_string(static_cast<std::int64_t>(v));
  return text;
}

struct FieldPlan {
  const std::string* name;
  bool required;
  int index = -1;
};

// Collects problems of a reading pass, keeping the first few in full and counting the rest.
struct Problems {
  std::vector<std::string> list;
  // Problems counted but not kept once list holds kProblemsShown entries.
  std::size_t more = 0;
  void add(std::string p) {
    if (list.size() < kProblemsShown)
      list.push_back(std::move(p));
    else
      ++more;
  }
  // Call after the whole input has been read, so that one run reports as many faults as possible.
  // Does nothing when none were found. With 53 problems the message holds the first 50 and then
  // "and 3 more problems of the same kinds". The list is moved into the exception.
  void raise() {
    if (list.empty()) return;
    if (more) list.push_back("and " + std::to_string(more) + " more problems of the same kinds");
    throw InputError(std::move(list));
  }
};

// Columns whose absence from the header refuses the table at once. Muskingum needs K and x, while
// both Muskingum-Cunge methods need slope, roughness and section. Columns left out here, such as
// shape, sub_reaches or the floodplain ones, may be absent, and the ReachRecord defaults then
// stand.
std::vector<std::string> required_columns(const Columns& c, Method method) {
  if (method == Method::muskingum) return {c.id, c.downstream, c.length, c.k_hours, c.x};
  return {c.id, c.downstream, c.length, c.slope, c.mannings_n, c.bottom_width, c.side_slope};
}

// Fills a record from named values; `get` returns false when the column is absent.
template <class Get>
void fill_record(ReachRecord& r, const Columns& c, Get&& get, const std::string& where, Problems& problems) {
  // Three cases leave `out` alone: the column is absent, or the cell is empty and not needed.
  // Anything else must parse, and a failure is recorded with its place and the reading goes on.
  // The defaults in ReachRecord (0, or -1 for K and x) therefore mean "not given" to the later
  // validation.
  auto number = [&](const std::string& column, double& out, bool needed) {
    std::string text;
    if (!get(column, text)) return;
    if (text.empty() && !needed) return;
    if (!parse_double(text, out))
      problems.add(where + ", field " + column + ": '" + text + "' is not a number");
  };
  std::string text;
  if (get(c.id, text)) r.id = id_text(text);
  if (get(c.downstream, text)) r.downstream = id_text(text);
  number(c.length, r.length, true);
  // From here on an empty cell is accepted, even in a column required_columns insists on. Whether
  // the value is needed depends on the method, and Network::build judges that with the whole table
  // at hand.
  number(c.slope, r.slope, false);
  number(c.mannings_n, r.mannings_n, false);
  number(c.bottom_width, r.bottom_width, false);
  number(c.side_slope, r.side_slope, false);
  if (get(c.shape, text) && !text.empty()) r.shape = text;
  number(c.k_hours, r.k_hours, false);
  number(c.x, r.x, false);
  // Read as a double first so that a fraction such as 2.5 is seen and refused instead of being cut
  // to 2 by the integer cast.
  double subs = 1.0;
  number(c.sub_reaches, subs, false);
  // Written as a negated range so that NaN, which fails every comparison, is refused as well.
  // Resetting to 1 after a problem keeps the cast below within range; the record is not used
  // anyway, since raise() throws once the table is read.
  if (!(subs >= 1.0 && subs <= 1000.0 && std::floor(subs) == subs)) {
    problems.add(where + ", field " + c.sub_reaches + ": give a whole number of sub-reaches from 1 to 1000");
    subs = 1.0;
  }
  r.sub_reaches = static_cast<std::int32_t>(subs);
  number(c.top_width, r.top_width, false);
  number(c.floodplain_width, r.floodplain_width, false);
  number(c.floodplain_n, r.floodplain_n, false);
  // Kept for messages about this row after the reading pass is over.
  r.source = where;
}

// Reads the whole table before throwing for bad cells, but stops at once when the file cannot be
// opened, has no header or lacks a required column, since no row could then be read sensibly.
// Records keep the file's row order, which Network preserves.
std::vector<ReachRecord> read_csv_table(const std::string& path, const Columns& columns, Method method) {
  if (!std::ifstream(path)) throw InputError({path + ": cannot open the reach table"});
  common::CsvReader in(path);
  std::vector<std::string> header, fields;
  if (!read_record(in, header))
    throw InputError({path + ": the reach table is empty (a header row is needed)"});
  // Header name to column position. Names match exactly, case included, and a name that occurs
  // twice stands for its last column.
  std::map<std::string, int> at;
  for (std::size_t i = 0; i < header.size(); ++i) at[header[i]] = static_cast<int>(i);
  std::vector<std::string> missing;
  for (const auto& name : required_columns(columns, method))
    if (!at.count(name)) missing.push_back(name);
  if (!missing.empty()) {
    std::string m = path + ": missing columns ";
    for (std::size_t i = 0; i < missing.size(); ++i) m += (i ? ", " : "") + missing[i];
    // Listing the header as found lets the user see which name to give in --columns.
    m += " (the header has:";
    for (const auto& h : header) m += " " + h;
    m += "; name the columns with --columns KEY=NAME,...)";
    throw InputError({m});
  }
  std::vector<ReachRecord> records;
  Problems problems;
  while (read_record(in, fields)) {
    const std::string where = path + " line " + std::to_string(in.line());
    ReachRecord r;
    fill_record(
        r, columns,
        [&](const std::string& name, std::string& out) {
          auto it = at.find(name);
          if (it == at.end()) return false;
          // A row shorter than the header yields empty text for its missing cells, so they are
          // treated like empty ones: with 12 header columns and 10 fields, columns 10 and 11 (from
          // 0) read as "".
          out = static_cast<std::size_t>(it->second) < fields.size()
                    ? fields[static_cast<std::size_t>(it->second)]
                    : "";
          return true;
        },
        where, problems);
    records.push_back(std::move(r));
  }
  problems.raise();
  return records;
}

// Closes the database when the scope is left, also by an exception. Declare it before any
// Statement on it: locals are destroyed in reverse order, and sqlite3_close refuses a connection
// that still has unfinalized statements.
struct Sqlite {
  sqlite3* db = nullptr;
  ~Sqlite() {
    if (db) sqlite3_close(db);
  }
};
// Finalizes a prepared statement at the end of its scope. The inner blocks in the functions below
// exist to end a statement's life early.
struct Statement {
  sqlite3_stmt* st = nullptr;
  ~Statement() {
    if (st) sqlite3_finalize(st);
  }
};

using common::sqlite::quote_identifier;

// Accepts the three result codes that mean progress, so it serves both after a prepare (SQLITE_OK)
// and after a stepping loop (SQLITE_DONE). Any other code becomes an InputError with SQLite's own
// message.
void check_sql(int rc, sqlite3* db, const std::string& path, const std::string& doing) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw InputError({path + ": " + doing + ": " + sqlite3_errmsg(db)});
}

// Finds the layer, lists its columns, then selects them all in one query and feeds the rows
// through fill_record. Along the way it fills `source` with the layer, id column and geometry
// column, which write_summary needs to copy the geometries across.
std::vector<ReachRecord> read_gpkg_table(const std::string& path, const std::string& wanted_layer,
                                         const Columns& columns, Method method, NetworkSource& source) {
  Sqlite s;
  std::string detail;
  if (common::sqlite::open(path, SQLITE_OPEN_READONLY, common::sqlite::kBusyTimeoutMs, &s.db, detail) !=
      SQLITE_OK)
    throw InputError({path + ": cannot open the GeoPackage: " + detail});
  std::vector<std::string> layers;
  {
    Statement q;
    // Doubles as the test of the file type: SQLite does not read a file's content on opening, so a
    // file that is no database, or one without this table, shows itself here.
    if (sqlite3_prepare_v2(s.db, "SELECT table_name FROM gpkg_contents ORDER BY table_name", -1, &q.st,
                           nullptr) != SQLITE_OK)
      throw InputError({path + ": not a GeoPackage (no gpkg_contents table)"});
    while (sqlite3_step(q.st) == SQLITE_ROW)
      layers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0)));
  }
  std::string layer = wanted_layer;
  if (layer.empty()) {
    // With no layer named, one is picked only when there is exactly one to pick. An empty
    // GeoPackage and one with several layers both end in the message that lists what is there.
    if (layers.size() != 1) {
      std::string m = path + ": name the layer with --layer; the GeoPackage has " +
                      std::to_string(layers.size()) + " layers:";
      for (const auto& l : layers) m += " " + l;
      throw InputError({m});
    }
    layer = layers[0];
  } else if (std::find(layers.begin(), layers.end(), layer) == layers.end()) {
    std::string m = path + ": no layer " + layer + "; the layers are:";
    for (const auto& l : layers) m += " " + l;
    throw InputError({m});
  }
  source.layer = layer;
  source.id_column = columns.id;
  {
    Statement q;
    // A failure here is tolerated, unlike those around it: a file without gpkg_geometry_columns,
    // or a layer not listed in it, is still a usable reach table. The geometry column is then not
    // set, and write_summary writes a table without geometry when it is empty.
    if (sqlite3_prepare_v2(s.db, "SELECT column_name FROM gpkg_geometry_columns WHERE table_name = ?", -1,
                           &q.st, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(q.st, 1, layer.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(q.st) == SQLITE_ROW)
        source.geometry_column = reinterpret_cast<const char*>(sqlite3_column_text(q.st, 0));
    }
  }
  std::map<std::string, int> at;
  std::vector<std::string> header;
  {
    Statement q;
    check_sql(sqlite3_prepare_v2(s.db, ("PRAGMA table_info(" + quote_identifier(layer) + ")").c_str(), -1,
                                 &q.st, nullptr),
              s.db, path, "reading the columns of " + layer);
    while (sqlite3_step(q.st) == SQLITE_ROW)
      header.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q.st, 1)));
  }
  std::string select = "SELECT ";
  for (std::size_t i = 0; i < header.size(); ++i) {
    // The SELECT lists the columns in header order, so this index is also the result column that
    // the sqlite3_column calls below ask for. Changing the list without the map would shift every
    // field.
    at[header[i]] = static_cast<int>(i);
    select += (i ? ", " : "") + quote_identifier(header[i]);
  }
  std::vector<std::string> missing;
  for (const auto& name : required_columns(columns, method))
    if (!at.count(name)) missing.push_back(name);
  if (!missing.empty()) {
    std::string m = path + " layer " + layer + ": missing columns ";
    for (std::size_t i = 0; i < missing.size(); ++i) m += (i ? ", " : "") + missing[i];
    m += " (the layer has:";
    for (const auto& h : header) m += " " + h;
    m += "; name the columns with --columns KEY=NAME,...)";
    throw InputError({m});
  }
  // The explicit order makes the record order repeatable. Network keeps it for reaches and
  // upstream lists, and with that the order in which upstream outflows are summed.
  select += " FROM " + quote_identifier(layer) + " ORDER BY rowid";
  Statement q;
  check_sql(sqlite3_prepare_v2(s.db, select.c_str(), -1, &q.st, nullptr), s.db, path, "reading " + layer);
  std::vector<ReachRecord> records;
  Problems problems;
  int rc;
  // Counts rows from 1 in rowid order, for messages; it is not the feature id.
  std::size_t row = 0;
  while ((rc = sqlite3_step(q.st)) == SQLITE_ROW) {
    ++row;
    const std::string where = path + " layer " + layer + " row " + std::to_string(row);
    ReachRecord r;
    fill_record(
        r, columns,
        [&](const std::string& name, std::string& out) {
          auto it = at.find(name);
          if (it == at.end()) return false;
          const int col = it->second;
          // Each value is turned into text so that GeoPackage rows pass through the same checks as
          // CSV rows. NULL becomes empty text, which fill_record takes as an empty cell.
          switch (sqlite3_column_type(q.st, col)) {
            case SQLITE_NULL:
              out.clear();
              break;
            case SQLITE_INTEGER:
              out = std::to_string(sqlite3_column_int64(q.st, col));
              break;
            case SQLITE_FLOAT: {
              char buf[40];
              // 17 significant digits bring every double back unchanged when fill_record parses
              // the text again. A whole real such as 12.0 prints as "12", which suits ids stored
              // in a real column.
              std::snprintf(buf, sizeof buf, "%.17g", sqlite3_column_double(q.st, col));
              out = buf;
              break;
            }
            default:
              out = trim(reinterpret_cast<const char*>(sqlite3_column_text(q.st, col)));
          }
          return true;
        },
        where, problems);
    records.push_back(std::move(r));
  }
  // The loop also ends on an error, such as a busy or damaged file. Without this check a table
  // read halfway would pass for a complete one.
  check_sql(rc, s.db, path, "reading " + layer);
  problems.raise();
  return records;
}

}  // namespace

// Takes "KEY=NAME,KEY=NAME" and overwrites the column names given; others keep their value. Blank
// items are skipped and spaces round keys and names dropped. All bad items are reported together,
// and good items have already been stored when the error is thrown. A name cannot contain a comma,
// which separates the items, but it may contain "=", as the split is at the first one.
void Columns::apply(const std::string& mapping) {
  // Maps each key to the member it sets. Being a std::map, it also lists the known keys
  // alphabetically in the error message.
  std::map<std::string, std::string*> keys{{"id", &id},
                                           {"downstream", &downstream},
                                           {"length", &length},
                                           {"slope", &slope},
                                           {"mannings_n", &mannings_n},
                                           {"bottom_width", &bottom_width},
                                           {"side_slope", &side_slope},
                                           {"shape", &shape},
                                           {"k_hours", &k_hours},
                                           {"x", &x},
                                           {"sub_reaches", &sub_reaches},
                                           {"top_width", &top_width},
                                           {"floodplain_width", &floodplain_width},
                                           {"floodplain_n", &floodplain_n}};
  std::vector<std::string> problems;
  std::stringstream in(mapping);
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trim(item);
    if (item.empty()) continue;
    const auto eq = item.find('=');
    const std::string key = eq == std::string::npos ? item : trim(item.substr(0, eq));
    auto it = keys.find(key);
    if (eq == std::string::npos || it == keys.end()) {
      std::string known;
      for (const auto& [k, v] : keys) known += " " + k;
      problems.push_back("--columns: '" + item + "' is not KEY=NAME with KEY one of" + known);
      continue;
    }
    *it->second = trim(item.substr(eq + 1));
  }
  if (!problems.empty()) throw InputError(problems);
}

// Chooses the reader from the path: the "route-link:" prefix first, then the .csv ending, then a
// look at the content, and a GeoPackage for all the rest. `source` may be null; a local one then
// takes the values.
Network read_network(const std::string& path, const std::string& layer, const Columns& columns, Method method,
                     NetworkSource* source) {
  NetworkSource local;
  NetworkSource& src = source ? *source : local;
  // A National Water Model route-link file, named so or recognised by its variables.
  if (path.rfind("route-link:", 0) == 0) {
    // 11 is the length of "route-link:", so the rest is the plain file path.
    src.path = path.substr(11);
    return read_route_link(src.path, method);
  }
  src.path = path;
  if (!std::filesystem::exists(path)) throw InputError({path + ": no such file"});
  // The ending is tested first so that a CSV file is never probed as a route-link file.
  if (!ends_with(path, ".csv") && is_route_link(path)) return read_route_link(path, method);
  auto records = ends_with(path, ".csv") ? read_csv_table(path, columns, method)
                                         : read_gpkg_table(path, layer, columns, method, src);
  try {
    return Network::build(std::move(records), method);
  } catch (const InputError& e) {
    // Network::build knows ids but not the file, so the path is put before each of its messages
    // here.
    std::vector<std::string> p;
    for (const auto& m : e.problems()) p.push_back(path + ": " + m);
    throw InputError(std::move(p));
  }
}

// Seconds on the scale that TimeAxis::start uses, so times from files and from the axis can be
// subtracted directly. `what` opens the error message and should name the file and field.
std::int64_t parse_time(const std::string& text, const std::string& what) {
  const auto t = common::parse_iso8601(trim(text));
  if (!t)
    throw InputError(
        {what + ": '" + text + "' is not a time YYYY-MM-DDTHH:MM[:SS] (UTC, or with Z or an offset +HH:MM)"});
  return t->seconds();
}

std::string format_time(std::int64_t seconds) {
  return common::format_iso8601(seconds, true);
}

std::string cf_reference_time(const std::string& text) {
  // The reference time of CF time units is written by udunits' rules, which let the fields go unpadded
  // ("1970-1-1 0:0:0") and may end in " UTC"; brought to the toolkit's grammar, anything else is left as
  // it is for parse_time to refuse.
  std::string t = trim(text);
  // The length test leaves text that is nothing but the suffix alone.
  if (t.size() > 4 && lower(t.substr(t.size() - 4)) == " utc") t = trim(t.substr(0, t.size() - 4));
  std::string out, field;
  // Ends the current field: pads it on the left with zeros to `width`, appends it and starts anew.
  // A field already wide enough is left as it is, never cut.
  auto flush = [&](std::size_t width) {
    if (field.size() < width) field.insert(0, width - field.size(), '0');
    out += field;
    field.clear();
  };
  std::size_t part = 0;  // 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second
  for (std::size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // Digits are gathered until a separator that fits the current part, so "1970-1-1 0:0:0"
      // flushes as 1970, 01, 01, 00, 00, 00 and comes out as "1970-01-01 00:00:00".
      field += c;
    } else if ((c == '-' && part < 2) || (c == ':' && part >= 3 && part < 5) ||
               ((c == ' ' || c == 'T') && part == 2)) {
      flush(part == 0 ? 4 : 2);
      out += c;
      ++part;
    } else {
      // The first character that does not fit ends the rewriting; the field before it is padded
      // and the rest copied as it stands. In "1970-1-1 0:0:0Z" that is the Z, which stays for
      // parse_time to read. A zone offset or a fraction of a second is passed on in the same way.
      flush(part == 0 ? 4 : 2);
      return out + t.substr(i);
    }
  }
  flush(part == 0 ? 4 : 2);
  return out;
}

// ---- Lateral inflow -----------------------------------------------------------------------------------

namespace {

// Loads the whole file into a reach-major array, so rows may come in any order. A reach either has
// a value at every step or has none at all and is taken as 0; one with gaps is a problem. Rows for
// unknown reaches or times off the axis are counted and reported in `notes`, which may be null,
// without stopping the run.
std::unique_ptr<LateralSource> open_csv_lateral(const std::string& path, const Network& network,
                                                const TimeAxis& axis, std::vector<std::string>* notes) {
  if (!std::ifstream(path)) throw InputError({path + ": cannot open the lateral inflow"});
  common::CsvReader in(path);
  std::vector<std::string> header, f;
  if (!read_record(in, header)) throw InputError({path + ": empty (a header time,reach,value is needed)"});
  // Columns are found by name, ignoring case, so their order is free and further columns are
  // ignored. -1 marks one not found.
  int ti = -1, ri = -1, vi = -1;
  for (std::size_t i = 0; i < header.size(); ++i) {
    const auto h = lower(header[i]);
    if (h == "time")
      ti = static_cast<int>(i);
    else if (h == "reach" || h == "reach_id")
      ri = static_cast<int>(i);
    else if (h == "value" || h == "lateral" || h == "flow")
      vi = static_cast<int>(i);
  }
  if (ti < 0 || ri < 0 || vi < 0)
    throw InputError({path + ": the header must name the columns time, reach and value (m3/s)"});
  std::unordered_map<std::string, std::size_t> index;
  for (std::size_t i = 0; i < network.size(); ++i) index.emplace(network.reach(i).id, i);
  const std::size_t steps = axis.steps;
  std::vector<double> values(network.size() * steps, 0.0);
  // The line of the row that gave each (reach, time), 0 for none yet.
  std::vector<std::uint32_t> seen(network.size() * steps, 0);
  std::vector<char> present(network.size(), 0);
  Problems problems;
  std::size_t unknown = 0, outside = 0, matched = 0;
  std::string first_unknown;
  const std::int64_t dt = static_cast<std::int64_t>(axis.interval_minutes) * 60;
  while (read_record(in, f)) {
    const std::string where = path + " line " + std::to_string(in.line());
    auto field = [&](int i) {
      return static_cast<std::size_t>(i) < f.size() ? f[static_cast<std::size_t>(i)] : "";
    };
    auto it = index.find(id_text(field(ri)));
    if (it == index.end()) {
      // Counts every such row but keeps the first id for the message. The test must come before
      // the time and value checks, so that bad cells in rows for other networks do not stop the
      // run.
      if (unknown++ == 0) first_unknown = field(ri);
      continue;
    }
    // Counted before the other checks, so the "no row names a reach" problem below tells of ids
    // that do not match and not of bad times or values.
    ++matched;
    std::int64_t t;
    try {
      t = parse_time(field(ti), where + ", field time");
    } catch (const InputError& e) {
      problems.add(e.problems()[0]);
      continue;
    }
    double v;
    if (!parse_double(field(vi), v) || !std::isfinite(v)) {
      problems.add(where + ", field value: '" + field(vi) + "' is not a number of m3/s");
      continue;
    }
    const std::int64_t off = t - axis.start;
    // Accepts only times that fall exactly on a step. With a 60-minute interval dt is 3600: a row
    // 7200 s after the start is step 2, while one at 5400 s lies between steps and counts as
    // outside, as do rows before the start or after the last step. The sign is tested first
    // because the cast would turn a negative step into a huge one.
    if (off < 0 || off % dt != 0 || static_cast<std::size_t>(off / dt) >= steps) {
      ++outside;
      continue;
    }
    // Reach-major index, the layout ArrayLateral expects: reach 3, step 2 of 24 steps is element
    // 74.
    const std::size_t k = it->second * steps + static_cast<std::size_t>(off / dt);
    if (seen[k] != 0) {
      problems.add(where + ": reach " + it->first + " at " + format_time(t) +
                   " is given again (first on line " + std::to_string(seen[k]) +
                   "); give each time of a reach once");
      continue;
    }
    values[k] = v;
    // Capped so that a line number beyond 32 bits cannot wrap round to 0, which would mean "not
    // seen". Line numbers serve the message alone, so the cap does no harm to the check.
    seen[k] = static_cast<std::uint32_t>(std::min<std::size_t>(in.line(), UINT32_MAX));
    present[it->second] = 1;
  }
  for (std::size_t r = 0; r < network.size(); ++r) {
    // A reach without any accepted row keeps its zeros and is mentioned in the notes instead.
    if (!present[r]) continue;
    for (std::size_t t = 0; t < steps; ++t)
      if (!seen[r * steps + t]) {
        problems.add(path + ": reach " + network.reach(r).id + " has no lateral inflow at " +
                     format_time(axis.start + static_cast<std::int64_t>(t) * dt) +
                     " (give every time from --start to --end at --interval)");
        // One missing time per reach is enough; listing each would use up the problem list on a
        // single reach.
        break;
      }
  }
  if (matched == 0)
    problems.add(path + ": no row names a reach of the network" +
                 (unknown
                      ? " (first reach named: " + first_unknown + ", network: " + network.reach(0).id + ")"
                      : std::string(" (the file has no rows)")) +
                 "; give the lateral inflow of this network, or read the network's ids from the right "
                 "column (--columns id=NAME)");
  // Must come before the notes and the return, so that an array with refused or missing values
  // never reaches the router.
  problems.raise();
  if (notes) {
    const auto absent = static_cast<std::size_t>(std::count(present.begin(), present.end(), 0));
    if (absent)
      notes->push_back(path + ": " + std::to_string(absent) + " reaches have no lateral inflow (taken as 0)");
    if (unknown)
      notes->push_back(path + ": " + std::to_string(unknown) +
                       " rows name reaches not in the network (first: " + first_unknown + "), ignored");
    if (outside)
      notes->push_back(path + ": " + std::to_string(outside) + " rows lie outside the time axis, ignored");
  }
  return std::make_unique<OwnedArrayLateral>(std::move(values), steps);
}

// For reading: a failure is a fault of the input, hence InputError. nc_write_check below throws a
// plain runtime error for the output.
void nc_check(int status, const std::string& path, const std::string& doing) {
  if (status != NC_NOERR) throw InputError({path + ": " + doing + ": " + nc_strerror(status)});
}

// Returns "" for an attribute that is absent, not text, or an array of several strings, so callers
// test the text alone. Handles both forms in which netCDF-4 files keep text: character arrays and
// strings.
std::string nc_text_attribute(int ncid, int var, const char* name) {
  size_t len = 0;
  nc_type type;
  if (nc_inq_att(ncid, var, name, &type, &len) != NC_NOERR) return "";
  if (type == NC_CHAR) {
    std::string s(len, '\0');
    // Some writers store the terminating nulls as part of the attribute. They are stripped, as
    // "hours" followed by a null would not compare equal to "hours".
    nc_get_att_text(ncid, var, name, s.data());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  if (type == NC_STRING && len == 1) {
    char* p = nullptr;
    // The library allocates this string, so it is copied and then given back with nc_free_string.
    nc_get_att_string(ncid, var, name, &p);
    std::string s = p ? p : "";
    nc_free_string(1, &p);
    return s;
  }
  return "";
}

// Factor to m3/s of a flow unit, or 0 when unknown.
double flow_factor(std::string units) {
  units = lower(trim(units));
  // Spaces, carets and points are dropped so that spellings fall together: "m3 s-1", "m^3 s^-1"
  // and "m3.s-1" all become "m3s-1".
  std::string compact;
  for (char c : units)
    if (c != ' ' && c != '^' && c != '.') compact += c;
  if (compact == "m3s-1" || compact == "m3/s" || compact == "cms" || compact == "m3/sec") return 1.0;
  if (compact == "ls-1" || compact == "l/s") return 0.001;
  if (compact == "ft3s-1" || compact == "ft3/s" || compact == "cfs") return 0.028316846592;
  return 0.0;
}

// Seconds per unit of a CF time unit word.
double time_unit_seconds(const std::string& word) {
  // Returns 0 for an unknown word, which the caller takes as a refusal. Months and years are among
  // these, having no fixed number of seconds.
  const std::string w = lower(word);
  if (w == "seconds" || w == "second" || w == "s" || w == "sec" || w == "secs") return 1.0;
  if (w == "minutes" || w == "minute" || w == "min" || w == "mins") return 60.0;
  if (w == "hours" || w == "hour" || w == "h" || w == "hr" || w == "hrs") return 3600.0;
  if (w == "days" || w == "day" || w == "d") return 86400.0;
  return 0.0;
}

// Lateral inflow read from netCDF one chunk at a time.
class NetcdfLateral final : public LateralSource {
 public:
  // Opens the file and checks all that can be checked without reading flows: the dimensions, the
  // variable, its units, the ids and the times. What remains are two lookup tables, column_ from
  // network reach to file reach and step_index_ from run step to file time, which prepare uses for
  // each chunk.
  NetcdfLateral(const std::string& path, const Network& network, const TimeAxis& axis,
                const std::string& variable, std::vector<std::string>* notes)
      : NetcdfLateral(path, axis) {
    // Delegated: the object is whole from here on, so a file refused below is closed by the destructor.
    nc_check(nc_open(path.c_str(), NC_NOWRITE, &ncid_), path, "cannot open the lateral inflow");
    int nvars = 0;
    nc_inq_nvars(ncid_, &nvars);
    int time_dim = -1, reach_dim = -1;
    nc_inq_dimid(ncid_, "time", &time_dim);
    // The reach dimension: that of the timeseries_id variable, else one named "reach".
    int id_var = -1;
    for (int v = 0; v < nvars; ++v)
      if (nc_text_attribute(ncid_, v, "cf_role") == "timeseries_id") id_var = v;
    if (id_var >= 0) {
      int nd = 0, dims[NC_MAX_VAR_DIMS];
      nc_inq_var(ncid_, id_var, nullptr, nullptr, &nd, dims, nullptr);
      // The first dimension of the id variable is the reach dimension; a character array has the
      // text width as its second.
      if (nd >= 1) reach_dim = dims[0];
    } else {
      nc_inq_dimid(ncid_, "reach", &reach_dim);
      nc_inq_varid(ncid_, "reach_id", &id_var);
      if (id_var < 0) nc_inq_varid(ncid_, "reach", &id_var);
    }
    if (time_dim < 0 || reach_dim < 0 || id_var < 0)
      throw InputError({path +
                        ": lateral inflow needs a time dimension, a reach dimension and a reach id variable "
                        "(cf_role = \"timeseries_id\")"});
    std::vector<std::string> candidates;
    for (int v = 0; v < nvars; ++v) {
      int nd = 0, dims[NC_MAX_VAR_DIMS];
      char name[NC_MAX_NAME + 1];
      nc_inq_var(ncid_, v, name, nullptr, &nd, dims, nullptr);
      if (nd != 2) continue;
      // Either order of the two dimensions is accepted and remembered in time_first_, which
      // decides how prepare lays out its read.
      if ((dims[0] == time_dim && dims[1] == reach_dim) || (dims[0] == reach_dim && dims[1] == time_dim)) {
        if (variable.empty() || variable == name) {
          var_ = v;
          time_first_ = dims[0] == time_dim;
          candidates.emplace_back(name);
        }
      }
    }
    // var_ and time_first_ hold the last match, so they mean something only when there was exactly
    // one. Several candidates are refused rather than guessed between.
    if (candidates.size() != 1) {
      std::string m = path + ": ";
      m += variable.empty() ? "name the lateral inflow variable with --lateral-variable; candidates:"
                            : "no variable " + variable + " over (time, reach)";
      for (const auto& c : candidates) m += " " + c;
      throw InputError({m});
    }
    const std::string units = nc_text_attribute(ncid_, var_, "units");
    factor_ = flow_factor(units);
    if (factor_ == 0.0)
      throw InputError({path + ": variable " + candidates[0] + " has units '" + units +
                        "'; give a flow in m3 s-1, L s-1 or ft3 s-1"});
    // NetCDF's default fill for doubles stands unless the variable carries its own _FillValue. It
    // is compared with values as stored, before the unit factor.
    fill_ = NC_FILL_DOUBLE;
    double fill = 0;
    if (nc_get_att_double(ncid_, var_, "_FillValue", &fill) == NC_NOERR) fill_ = fill;
    // Reach ids.
    size_t reach_count = 0, time_count = 0;
    nc_inq_dimlen(ncid_, reach_dim, &reach_count);
    nc_inq_dimlen(ncid_, time_dim, &time_count);
    file_reaches_ = reach_count;
    std::vector<std::string> ids(reach_count);
    nc_type id_type;
    int id_nd = 0;
    nc_inq_var(ncid_, id_var, nullptr, &id_type, &id_nd, nullptr, nullptr);
    if (id_type == NC_STRING) {
      std::vector<char*> p(reach_count);
      nc_check(nc_get_var_string(ncid_, id_var, p.data()), path, "reading the reach ids");
      // The strings belong to the library, so they are copied before being freed together.
      for (size_t i = 0; i < reach_count; ++i) ids[i] = p[i] ? p[i] : "";
      nc_free_string(reach_count, p.data());
    } else if (id_type == NC_CHAR && id_nd == 2) {
      int dims[2];
      nc_inq_vardimid(ncid_, id_var, dims);
      size_t width = 0;
      nc_inq_dimlen(ncid_, dims[1], &width);
      std::vector<char> buf(reach_count * width);
      nc_check(nc_get_var_text(ncid_, id_var, buf.data()), path, "reading the reach ids");
      // Each id takes `width` characters and may fill them all without a null, so strnlen bounds
      // the search. Padding by blanks is trimmed too.
      for (size_t i = 0; i < reach_count; ++i)
        ids[i] = trim(std::string(buf.data() + i * width, strnlen(buf.data() + i * width, width)));
    } else {
      // Integer ids of any width are read as long long and written in decimal, to match the text
      // ids of the network.
      std::vector<long long> v(reach_count);
      nc_check(nc_get_var_longlong(ncid_, id_var, v.data()), path, "reading the reach ids");
      for (size_t i = 0; i < reach_count; ++i) ids[i] = std::to_string(v[i]);
    }
    std::unordered_map<std::string, std::size_t> file_index;
    Problems repeated;
    for (size_t i = 0; i < reach_count; ++i) {
      const auto [at, added] = file_index.emplace(ids[i], i);
      // Two series for one reach: which one is meant cannot be told.
      if (!added)
        repeated.add(path + ": reach id " + ids[i] + " is given twice, at reach indices " +
                     std::to_string(at->second) + " and " + std::to_string(i) +
                     " (from 0); give each reach once");
    }
    repeated.raise();
    // -1 marks a network reach that the file does not have; its inflow stays 0. Some may be
    // absent, but when all are, the file surely belongs to another network and is refused below.
    column_.assign(network.size(), -1);
    std::size_t absent = 0;
    for (std::size_t r = 0; r < network.size(); ++r) {
      auto it = file_index.find(network.reach(r).id);
      if (it == file_index.end())
        ++absent;
      else
        column_[r] = static_cast<std::int64_t>(it->second);
    }
    if (absent == network.size())
      throw InputError({path + ": none of its " + std::to_string(reach_count) +
                        " reach ids is in the network (file: " + (ids.empty() ? "none" : ids[0]) +
                        ", network: " + network.reach(0).id +
                        "); give the lateral inflow of this network, or read the network's ids from "
                        "the right column (--columns id=NAME)"});
    if (notes) {
      if (absent)
        notes->push_back(path + ": " + std::to_string(absent) +
                         " reaches have no lateral inflow (taken as 0)");
      std::unordered_map<std::string, std::size_t> in_network;
      in_network.reserve(network.size());
      for (std::size_t r = 0; r < network.size(); ++r) in_network.emplace(network.reach(r).id, r);
      std::size_t extra = 0;
      std::string first_extra;
      for (const auto& id : ids)
        if (!in_network.count(id) && extra++ == 0) first_extra = id;
      if (extra)
        notes->push_back(path + ": " + std::to_string(extra) +
                         " reaches of the file are not in the network " + "(first: " + first_extra +
                         "), ignored");
    }
    // Time axis of the file, matched to the requested one.
    int time_var = -1;
    nc_inq_varid(ncid_, "time", &time_var);
    if (time_var < 0) throw InputError({path + ": no time coordinate variable"});
    const std::string tunits = nc_text_attribute(ncid_, time_var, "units");
    // The position is found in the lowered text but used in the original, which works as lowering
    // keeps the length. " since " has 7 characters, so since + 7 is where the reference time
    // starts.
    const auto since = lower(tunits).find(" since ");
    const double unit = since == std::string::npos ? 0.0 : time_unit_seconds(trim(tunits.substr(0, since)));
    if (unit == 0.0)
      throw InputError(
          {path + ": time units '" + tunits + "' are not '<seconds|minutes|hours|days> since <time>'"});
    const std::int64_t origin = parse_time(cf_reference_time(tunits.substr(since + 7)), path + " time units");
    std::vector<double> times(time_count);
    nc_check(nc_get_var_double(ncid_, time_var, times.data()), path, "reading time");
    std::map<std::int64_t, std::size_t> at;
    // Rounding to whole seconds absorbs the error of fractional units: 0.041666667 days times
    // 86400 is 3600.0000288, which becomes 3600 and matches an hourly step. Should a time occur
    // twice, emplace keeps the first.
    for (size_t i = 0; i < time_count; ++i) at.emplace(origin + std::llround(times[i] * unit), i);
    step_index_.resize(axis.steps);
    const std::int64_t dt = static_cast<std::int64_t>(axis.interval_minutes) * 60;
    for (std::size_t t = 0; t < axis.steps; ++t) {
      const std::int64_t when = axis.start + static_cast<std::int64_t>(t) * dt;
      // The match must be exact, with no interpolation. The file may hold more times than the run,
      // or finer ones: hourly steps from a 15-minute file starting at the same time get the
      // indices 0, 4, 8 and so on.
      auto it = at.find(when);
      if (it == at.end())
        throw InputError({path + ": no lateral inflow at " + format_time(when) +
                          " (the file must hold every time from --start to --end at --interval)"});
      step_index_[t] = it->second;
    }
  }
  ~NetcdfLateral() override {
    // -1 means the file was never opened.
    if (ncid_ >= 0) nc_close(ncid_);
  }
  // A copy would close the same netCDF handle a second time.
  NetcdfLateral(const NetcdfLateral&) = delete;
  NetcdfLateral& operator=(const NetcdfLateral&) = delete;

 private:
  // Target of the delegating constructor above. It stores its arguments and leaves ncid_ at -1
  // until the file is opened.
  NetcdfLateral(const std::string& path, const TimeAxis& axis) : path_(path), axis_(axis) {}

 public:
  // Loads the chunk into block_, reach-major and in m3/s, for read and data to serve. step_count
  // must be at least 1, as the smallest and largest index are taken from the range. Refilling
  // block_ makes pointers handed out by data for the previous chunk invalid.
  void prepare(std::size_t first_step, std::size_t step_count) override {
    first_ = first_step;
    count_ = step_count;
    block_.assign(column_.size() * step_count, 0.0);
    // One contiguous read covers all file times from the smallest index needed to the largest. For
    // steps at file indices 4, 8 and 12, lo is 4 and span is 9, and the times in between are read
    // but not used. This also copes with a file whose times are not in ascending order.
    const std::size_t lo =
        *std::min_element(step_index_.begin() + first_step, step_index_.begin() + first_step + step_count);
    const std::size_t hi =
        *std::max_element(step_index_.begin() + first_step, step_index_.begin() + first_step + step_count);
    const std::size_t span = hi - lo + 1;
    std::vector<double> raw(span * file_reaches_);
    size_t start[2], count[2];
    if (time_first_) {
      start[0] = lo, start[1] = 0, count[0] = span, count[1] = file_reaches_;
    } else {
      start[0] = 0, start[1] = lo, count[0] = file_reaches_, count[1] = span;
    }
    nc_check(nc_get_vara_double(ncid_, var_, start, count, raw.data()), path_, "reading lateral inflow");
    std::size_t bad = 0;
    for (std::size_t r = 0; r < column_.size(); ++r) {
      // Not in the file: the row keeps the zeros from assign.
      if (column_[r] < 0) continue;
      const auto c = static_cast<std::size_t>(column_[r]);
      for (std::size_t t = 0; t < step_count; ++t) {
        // Position within the block just read, not within the file; with lo at 4, file time 8 is k
        // = 4.
        const std::size_t k = step_index_[first_step + t] - lo;
        const double v = time_first_ ? raw[k * file_reaches_ + c] : raw[c * span + k];
        // Missing values are counted over the whole chunk and refused after the loop, so the
        // message can give their number. They are never taken as 0, unlike reaches that are absent
        // altogether.
        if (v == fill_ || !std::isfinite(v)) ++bad;
        block_[r * step_count + t] = v * factor_;
      }
    }
    if (bad)
      throw InputError(
          {path_ + ": " + std::to_string(bad) + " lateral inflow values are missing or not finite"});
  }

  // first_step counts from the start of the run, so first_ is taken off to get the place within
  // the chunk. The range asked for must lie within the chunk last prepared. Reading changes
  // nothing, so routing threads can share the block.
  void read(std::size_t reach, std::size_t first_step, std::span<double> out) const override {
    std::copy_n(block_.data() + reach * count_ + (first_step - first_), out.size(), out.data());
  }
  const double* data(std::size_t reach, std::size_t first_step) const override {
    return block_.data() + reach * count_ + (first_step - first_);
  }

 private:
  std::string path_;
  TimeAxis axis_;
  int ncid_ = -1, var_ = -1;
  bool time_first_ = true;
  double factor_ = 1.0, fill_ = NC_FILL_DOUBLE;
  // first_ and count_ describe the chunk in block_; count_ is also its row length.
  std::size_t file_reaches_ = 0, first_ = 0, count_ = 0;
  // File reach index for each network reach, or -1 when the file has none.
  std::vector<std::int64_t> column_;
  // File time index for each step of the run.
  std::vector<std::size_t> step_index_;
  // The current chunk, block_[reach * count_ + step - first_], in m3/s.
  std::vector<double> block_;
};

}  // namespace

// The .csv ending selects the CSV reader, which loads everything at once and takes no variable
// name; any other file is opened as netCDF and read by chunks.
std::unique_ptr<LateralSource> open_lateral(const std::string& path, const Network& network,
                                            const TimeAxis& axis, const std::string& variable,
                                            std::vector<std::string>* notes) {
  if (!std::filesystem::exists(path)) throw InputError({path + ": no such file"});
  if (ends_with(path, ".csv")) return open_csv_lateral(path, network, axis, notes);
  return std::make_unique<NetcdfLateral>(path, network, axis, variable, notes);
}

// ---- Results --------------------------------------------------------------------------------------------

void add_to_summary(ReachSummary& s, std::size_t first_step, std::span<const double> outflow) {
  // Carries the peak and sum on from earlier chunks, so a reach's chunks must arrive in time
  // order, each once. The strict comparison keeps the earliest step when the peak value occurs
  // again.
  for (std::size_t t = 0; t < outflow.size(); ++t) {
    const double q = outflow[t];
    if (q > s.peak) {
      s.peak = q;
      s.peak_step = first_step + t;
    }
    s.sum += q;
  }
  // The first and last flows are kept for the trapezoidal volume in write_summary. `first` is set
  // by the chunk that starts the run, while `last` is overwritten by every chunk and so ends at
  // the final step.
  if (first_step == 0 && !outflow.empty()) s.first = outflow[0];
  if (!outflow.empty()) s.last = outflow.back();
}

namespace {
void nc_write_check(int status, const std::string& path, const std::string& doing) {
  if (status != NC_NOERR) throw std::runtime_error(path + ": " + doing + ": " + nc_strerror(status));
}
}  // namespace

// Lays out the whole file and writes times and ids at once; the flows follow by chunks. All
// writing goes to the temporary file, while messages name the path the user gave.
NetcdfSink::NetcdfSink(const std::string& path, const Network& network, const TimeAxis& axis,
                       std::size_t chunk_steps, Method method)
    : path_(path), reaches_(network.size()), chunk_steps_(chunk_steps), summary_(network.size()) {
  temporary_ = output::create_temporary(path);
  const auto steps = axis.steps;
  auto check = [&](int status, const char* doing) { nc_write_check(status, path, doing); };
  if (const int status = nc_create(temporary_.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid_); status != NC_NOERR) {
    // Marks the handle as not open after the failed create.
    ncid_ = -1;
    output::remove_temporary(temporary_);
    temporary_.clear();
    throw InputError({path + ": cannot create the output (" + nc_strerror(status) +
                      "); give a path in a directory that exists and can be written"});
  }
  int reach_dim, time_dim;
  check(nc_def_dim(ncid_, "reach", reaches_, &reach_dim), "defining reach");
  check(nc_def_dim(ncid_, "time", steps, &time_dim), "defining time");
  auto text = [&](int var, const char* name, const std::string& value) {
    check(nc_put_att_text(ncid_, var, name, value.size(), value.c_str()), "writing an attribute");
  };
  text(NC_GLOBAL, "Conventions", "CF-1.8");
  text(NC_GLOBAL, "featureType", "timeSeries");
  text(NC_GLOBAL, "title", "Routed flow of every reach of a river network");
  text(NC_GLOBAL, "source",
       std::string("quorvale route-network, method ") +
           (method == Method::muskingum ? "muskingum" : "muskingum-cunge"));
  text(NC_GLOBAL, "quorvale_network_format", "1");
  int time_var, id_var, down_var;
  check(nc_def_var(ncid_, "time", NC_DOUBLE, 1, &time_dim, &time_var), "defining time");
  text(time_var, "standard_name", "time");
  text(time_var, "long_name", "time");
  std::string origin = format_time(axis.start);
  // CF units put a blank between date and time and are in UTC without a zone letter:
  // "2024-01-01T00:00:00Z" becomes "2024-01-01 00:00:00". This relies on the exact layout
  // format_time gives, with the T at index 10 and the Z last.
  origin[10] = ' ';
  origin.pop_back();
  text(time_var, "units", "minutes since " + origin);
  text(time_var, "calendar", "standard");
  text(time_var, "axis", "T");
  // Ids as fixed-width character arrays (CF's strings of netCDF-3 form): variable-length strings cost
  // HDF5 a heap object each, 0.1 s for a network of 10,000 reaches against a few milliseconds here.
  // _Encoding makes netCDF4-python and xarray give them back as text.
  std::size_t id_width = 1;
  for (const auto& r : network.reaches()) id_width = std::max(id_width, r.id.size());
  int width_dim;
  check(nc_def_dim(ncid_, "id_length", id_width, &width_dim), "defining id_length");
  const int id_dims[2] = {reach_dim, width_dim};
  check(nc_def_var(ncid_, "reach_id", NC_CHAR, 2, id_dims, &id_var), "defining reach_id");
  text(id_var, "cf_role", "timeseries_id");
  text(id_var, "long_name", "reach id");
  text(id_var, "_Encoding", "utf-8");
  check(nc_def_var(ncid_, "downstream_id", NC_CHAR, 2, id_dims, &down_var), "defining downstream_id");
  text(down_var, "long_name", "id of the reach downstream (empty at an outlet)");
  text(down_var, "_Encoding", "utf-8");
  int dims[2] = {reach_dim, time_dim};
  check(nc_def_var(ncid_, "flow", NC_DOUBLE, 2, dims, &flow_), "defining flow");
  // Storage chunks as long as a routing chunk let chunk_done write whole ones, so a compressed
  // chunk need not be read back and packed again for the next piece of time.
  const std::size_t time_chunk = std::max<std::size_t>(1, std::min(steps, chunk_steps));
  // About 1 MiB chunks: whole time chunks of a few hundred to a few thousand reaches.
  const std::size_t reach_chunk =
      std::max<std::size_t>(1, std::min(reaches_, (std::size_t{1} << 17) / time_chunk));
  size_t chunks[2] = {reach_chunk, time_chunk};
  check(nc_def_var_chunking(ncid_, flow_, NC_CHUNKED, chunks), "chunking flow");
  // Shuffle on, deflate on, level 4.
  check(nc_def_var_deflate(ncid_, flow_, 1, 1, 4), "compressing flow");
  text(flow_, "standard_name", "water_volume_transport_in_river_channel");
  text(flow_, "long_name", "routed outflow at the downstream end of the reach");
  text(flow_, "units", "m3 s-1");
  text(flow_, "coordinates", "reach_id");
  const double fill = -1.0e38;
  check(nc_put_att_double(ncid_, flow_, "_FillValue", NC_DOUBLE, 1, &fill), "writing _FillValue");
  check(nc_enddef(ncid_), "ending definitions");
  std::vector<double> minutes(steps);
  for (std::size_t t = 0; t < steps; ++t) minutes[t] = static_cast<double>(t) * axis.interval_minutes;
  check(nc_put_var_double(ncid_, time_var, minutes.data()), "writing time");
  // Null bytes fill the room after shorter ids, and an outlet's downstream id stays all nulls,
  // which reads as empty text.
  std::vector<char> ids(reaches_ * id_width, '\0'), downs(reaches_ * id_width, '\0');
  for (std::size_t i = 0; i < reaches_; ++i) {
    const auto& id = network.reach(i).id;
    std::copy(id.begin(), id.end(), ids.begin() + static_cast<std::ptrdiff_t>(i * id_width));
    const auto d = network.downstream(i);
    if (d >= 0) {
      const auto& down = network.reach(static_cast<std::size_t>(d)).id;
      std::copy(down.begin(), down.end(), downs.begin() + static_cast<std::ptrdiff_t>(i * id_width));
    }
  }
  check(nc_put_var_text(ncid_, id_var, ids.data()), "writing reach_id");
  check(nc_put_var_text(ncid_, down_var, downs.data()), "writing downstream_id");
}

// Without a successful finish() the temporary file is still named here and is removed, so an
// interrupted run leaves no partial result at the final path.
NetcdfSink::~NetcdfSink() {
  if (ncid_ >= 0) nc_close(ncid_);
  if (!temporary_.empty()) output::remove_temporary(temporary_);
}

// Sizes the buffer before any reach reports, as reach_done writes into it from several threads and
// it must not move meanwhile. Old contents need no clearing, since every reach overwrites its row.
void NetcdfSink::begin_chunk(std::size_t, std::size_t step_count) {
  chunk_count_ = step_count;
  buffer_.resize(reaches_ * step_count);
}

// Called from several threads at once without a lock. That works because each reach writes its own
// row of buffer_ and its own summary entry, and a reach comes once per chunk.
void NetcdfSink::reach_done(std::size_t reach, std::size_t first_step, std::span<const double> outflow) {
  std::copy(outflow.begin(), outflow.end(), buffer_.data() + reach * chunk_count_);
  add_to_summary(summary_[reach], first_step, outflow);
}

// Writes the block of all reaches for these steps in one call. It runs on one thread after every
// reach is done, so the netCDF library is not called from the routing threads.
void NetcdfSink::chunk_done(std::size_t first_step, std::size_t step_count) {
  size_t start[2] = {0, first_step}, count[2] = {reaches_, step_count};
  nc_write_check(nc_put_vara_double(ncid_, flow_, start, count, buffer_.data()), path_, "writing flow");
}

// Closing comes first, as it flushes what the library still holds; only then may the file take its
// final name. Resetting ncid_ and temporary_ tells the destructor that nothing is left to close or
// remove.
void NetcdfSink::finish() {
  nc_write_check(nc_close(ncid_), path_, "closing");
  ncid_ = -1;
  if (const std::error_code ec = output::commit_temporary(temporary_, path_))
    throw std::runtime_error(path_ + ": cannot move the finished file into place: " + ec.message());
  temporary_.clear();
}

// ---- Summary GeoPackage ---------------------------------------------------------------------------------

void write_summary(const std::string& path, const std::string& layer, const Network& network,
                   const std::vector<ReachSummary>& summary, const TimeAxis& axis,
                   const NetworkSource& source) {
  // An empty file, which SQLite takes as a new database.
  const std::string temporary = output::create_temporary(path);
  Sqlite s;
  auto fail = [&](const std::string& doing) {
    const std::string m = path + ": " + doing + ": " + (s.db ? sqlite3_errmsg(s.db) : "cannot open");
    sqlite3_close(s.db);
    s.db = nullptr;
    output::remove_temporary(temporary);
    throw std::runtime_error(m);
  };
  std::string open_detail;
  if (common::sqlite::open(temporary, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           common::sqlite::kBusyTimeoutMs, &s.db, open_detail) != SQLITE_OK)
    fail("cannot create (" + open_detail + ")");
  auto exec = [&](const std::string& sql) {
    if (sqlite3_exec(s.db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) fail("writing");
  };
  // Geometry needs a GeoPackage layer as the network's source. Reach tables from CSV have none,
  // and their summary is registered as a plain attribute table.
  const bool with_geometry = !source.geometry_column.empty() && !source.layer.empty();
  // One transaction for everything up to COMMIT; committing every inserted row by itself would be
  // far slower.
  exec("BEGIN");
  exec(common::gpkg::skeleton_sql());
  const std::string table = quote_identifier(layer);
  exec("CREATE TABLE " + table +
       " (fid INTEGER PRIMARY KEY AUTOINCREMENT, reach_id TEXT NOT NULL, downstream_id TEXT, peak_flow "
       "DOUBLE, "
       "peak_time DATETIME, volume DOUBLE" +
       (with_geometry ? ", geom GEOMETRY" : "") + ")");
  // The layer name appears in the SQL below both as an identifier (table) and as a string literal
  // (q_layer). In a literal each single quote is doubled: "a'b" becomes "a''b". The i++ steps over
  // the inserted quote, so it is not doubled again.
  std::string q_layer = layer;
  for (std::size_t i = 0; i < q_layer.size(); ++i)
    if (q_layer[i] == '\'') q_layer.insert(i++, "'");
  const std::string description = "'peak flow (m3/s), time of peak (UTC) and volume (m3) of every reach'";
  if (with_geometry) {
    // Attaching the input under the name src lets plain SQL copy its metadata and geometries
    // across.
    exec("ATTACH DATABASE " + std::string("'") + [&] {
      std::string p = source.path;
      for (std::size_t i = 0; i < p.size(); ++i)
        if (p[i] == '\'') p.insert(i++, "'");
      return p;
    }() + "' AS src");
    Statement g;
    if (sqlite3_prepare_v2(s.db,
                           "SELECT geometry_type_name, srs_id, z, m FROM src.gpkg_geometry_columns WHERE "
                           "table_name = ?",
                           -1, &g.st, nullptr) != SQLITE_OK)
      fail("reading the input's geometry column");
    sqlite3_bind_text(g.st, 1, source.layer.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(g.st) != SQLITE_ROW) fail("reading the input's geometry column");
    const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(g.st, 0));
    const auto srs = sqlite3_column_int64(g.st, 1);
    const int z = sqlite3_column_int(g.st, 2), m = sqlite3_column_int(g.st, 3);
    // The layer's reference system must be listed for its srs_id to mean anything. OR IGNORE keeps
    // a row that is already there under the same id.
    exec(
        "INSERT OR IGNORE INTO gpkg_spatial_ref_sys SELECT srs_name, srs_id, organization, "
        "organization_coordsys_id, definition, description FROM src.gpkg_spatial_ref_sys WHERE srs_id = " +
        std::to_string(srs));
    // The extent is copied from the input layer, as the geometries are the same.
    exec(
        "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id, min_x, min_y, "
        "max_x, "
        "max_y) SELECT '" +
        q_layer + "', 'features', '" + q_layer + "', " + description + ", " + std::to_string(srs) +
        ", min_x, min_y, max_x, max_y FROM src.gpkg_contents WHERE table_name = '" +
        [&] {
          std::string p = source.layer;
          for (std::size_t i = 0; i < p.size(); ++i)
            if (p[i] == '\'') p.insert(i++, "'");
          return p;
        }() +
        "'");
    // The column is called geom here whatever its name in the input; type, reference system and
    // the z and m flags carry over.
    exec("INSERT INTO gpkg_geometry_columns VALUES ('" + q_layer + "', 'geom', '" + type + "', " +
         std::to_string(srs) + ", " + std::to_string(z) + ", " + std::to_string(m) + ")");
  } else {
    exec("INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) VALUES ('" +
         q_layer + "', 'attributes', '" + q_layer + "', " + description + ", 0)");
  }
  // Results go to a temporary table first, so that the final INSERT can join them with the
  // geometries in one statement. reach_index records the input order.
  exec(
      "CREATE TEMP TABLE results (reach_index INTEGER PRIMARY KEY, reach_id TEXT, downstream_id TEXT, "
      "peak_flow "
      "DOUBLE, peak_time TEXT, volume DOUBLE)");
  {
    Statement ins;
    if (sqlite3_prepare_v2(s.db, "INSERT INTO temp.results VALUES (?, ?, ?, ?, ?, ?)", -1, &ins.st,
                           nullptr) != SQLITE_OK)
      fail("writing");
    const double dt = axis.interval_minutes * 60.0;
    for (std::size_t i = 0; i < network.size(); ++i) {
      const auto& r = summary[i];
      const auto d = network.downstream(i);
      // Readies the statement for another row. Bindings survive a reset, so each of the six is set
      // anew in every pass.
      sqlite3_reset(ins.st);
      sqlite3_bind_int64(ins.st, 1, static_cast<sqlite3_int64>(i));
      // SQLITE_STATIC spares a copy, as the id lives in the network until the statement has run.
      // The time text below is a local string and is bound with SQLITE_TRANSIENT, which copies it.
      sqlite3_bind_text(ins.st, 2, network.reach(i).id.c_str(), -1, SQLITE_STATIC);
      if (d < 0)
        sqlite3_bind_null(ins.st, 3);
      else
        sqlite3_bind_text(ins.st, 3, network.reach(static_cast<std::size_t>(d)).id.c_str(), -1,
                          SQLITE_STATIC);
      sqlite3_bind_double(ins.st, 4, r.peak);
      std::string when =
          format_time(axis.start + static_cast<std::int64_t>(r.peak_step) * axis.interval_minutes * 60);
      // Inserts milliseconds before the final Z, as GeoPackage DATETIME text has them:
      // "2024-01-01T06:00:00Z" becomes "2024-01-01T06:00:00.000Z".
      when.insert(when.size() - 1, ".000");
      sqlite3_bind_text(ins.st, 5, when.c_str(), -1, SQLITE_TRANSIENT);
      // Trapezoidal rule over the whole period, m3.
      sqlite3_bind_double(ins.st, 6, (r.sum - 0.5 * (r.first + r.last)) * dt);
      if (sqlite3_step(ins.st) != SQLITE_DONE) fail("writing");
    }
  }
  if (with_geometry) {
    // Geometry joined by id through an indexed copy of the keys: the input file is never written to.
    exec("CREATE TEMP TABLE geoms AS SELECT CAST(" + quote_identifier(source.id_column) + " AS TEXT) AS k, " +
         quote_identifier(source.geometry_column) + " AS geom FROM src." + quote_identifier(source.layer));
    // Without the index the join would search all geometries for every reach.
    exec("CREATE INDEX temp.geoms_k ON geoms (k)");
    // The LEFT JOIN keeps a reach whose id finds no geometry, with NULL in geom. The ORDER BY
    // makes the feature ids follow the order of the reach table.
    exec("INSERT INTO " + table +
         " (reach_id, downstream_id, peak_flow, peak_time, volume, geom) SELECT r.reach_id, "
         "r.downstream_id, r.peak_flow, r.peak_time, r.volume, g.geom FROM temp.results r LEFT JOIN "
         "temp.geoms g ON "
         "g.k = r.reach_id ORDER BY r.reach_index");
  } else {
    exec("INSERT INTO " + table +
         " (reach_id, downstream_id, peak_flow, peak_time, volume) SELECT reach_id, "
         "downstream_id, peak_flow, peak_time, volume FROM temp.results ORDER BY reach_index");
  }
  exec("COMMIT");
  if (with_geometry) exec("DETACH DATABASE src");
  // The file is moved into place only after a clean close, when SQLite has finished with it.
  if (sqlite3_close(s.db) != SQLITE_OK) fail("closing");
  s.db = nullptr;
  if (const std::error_code ec = output::commit_temporary(temporary, path)) {
    output::remove_temporary(temporary);
    throw std::runtime_error(path + ": cannot move the finished file into place: " + ec.message());
  }
}

}  // namespace quorvale::model::network
