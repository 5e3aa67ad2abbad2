// USGS time slices: observed discharge at the gauged links, and the comparison with the routed flow.
#include <netcdf.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <sstream>
#include <unordered_map>

#include "gof/gof.hpp"
#include "nwm_io.hpp"

namespace quorvale::model::network {
namespace {

// Scores routed flow against USGS observed discharge at the gauged links and writes results into
// an existing GeoPackage. read_gauges lays the time slices out as one row of values per station on
// the routing time axis, with NaN where nothing usable was observed. compare_gauges needs the
// routed flow in that same station order and returns one row of scores per station, which
// gauge_table formats and write_gauge_layer stores as points. add_route_link_lines stands apart:
// it gives an already written summary table line geometry from the links' coordinates. Both
// GeoPackage writers work in one transaction and roll it back on failure.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fixed-width netCDF text comes padded, so trailing spaces and NUL bytes go, then leading spaces:
// "  01646500" becomes "01646500". Station ids are compared as exact strings, and an untrimmed one
// would find no match.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// A directory gives its regular files whose names contain usgsTimeSlice; anything else goes to
// channel_files, which puts no such name filter on a glob or a list. A plain path that does not
// exist fails the directory test without throwing and is reported later, when read_gauges cannot
// open it.
std::vector<std::string> slice_files(const std::string& files_named) {
  std::vector<std::string> out;
  std::error_code ec;
  if (std::filesystem::is_directory(files_named, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(files_named, ec)) {
      const auto name = e.path().filename().string();
      if (e.is_regular_file() && name.find("usgsTimeSlice") != std::string::npos)
        out.push_back(e.path().string());
    }
    // Directory iteration has no set order. Sorting fixes which file comes last, and in
    // read_gauges a later file overwrites an earlier value for the same station and time.
    std::sort(out.begin(), out.end());
    return out;
  }
  return channel_files(files_named);  // a glob or a list
}

// A char variable of (n, width) as n trimmed texts.
bool read_texts(int ncid, const char* name, std::vector<std::string>& out) {
  int v = -1, ndims = 0;
  // The calls run left to right and stop at the first failure, so the rank is known to be two
  // before the dimension ids are written to an array of two.
  if (nc_inq_varid(ncid, name, &v) != NC_NOERR || nc_inq_varndims(ncid, v, &ndims) != NC_NOERR || ndims != 2)
    return false;
  int dims[2];
  nc_inq_vardimid(ncid, v, dims);
  size_t n = 0, width = 0;
  nc_inq_dimlen(ncid, dims[0], &n);
  nc_inq_dimlen(ncid, dims[1], &width);
  // The texts arrive as one block without separators, so text i starts at i * width: with a width
  // of 15, text 2 takes characters 30 to 44.
  std::string all(n * width, ' ');
  if (n && nc_get_var_text(ncid, v, all.data()) != NC_NOERR) return false;
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = trimmed(all.substr(i * width, width));
  return true;
}

}  // namespace

// Starts from a table full of NaN and lets each slice fill the cells it has a usable observation
// for. Problems are gathered over all the files, so the caller gets either the series or one
// InputError that lists them. The axis interval must be positive, because offsets are divided by
// it.
GaugeSeries read_gauges(const std::string& files_named, const Network& network, const RouteLinkInfo& info,
                        const TimeAxis& axis, int min_quality) {
  const auto files = slice_files(files_named);
  if (files.empty()) throw InputError({files_named + ": no USGS time slices (*.usgsTimeSlice.ncdf) found"});
  GaugeSeries g;
  g.steps = axis.steps;
  std::unordered_map<std::string, std::size_t> by_station;
  for (std::size_t i = 0; i < info.gages.size(); ++i) {
    if (info.gages[i].empty()) continue;
    // A station named by several links keeps the first of them. Row number, station and reach are
    // added together, so index k means the same gauge in station, reach and values.
    if (by_station.emplace(info.gages[i], g.station.size()).second) {
      g.station.push_back(info.gages[i]);
      g.reach.push_back(i);
    }
  }
  g.values.assign(g.station.size() * g.steps, kNaN);
  const std::int64_t dt = std::int64_t{axis.interval_minutes} * 60;
  std::vector<std::string> problems, ids, times;
  std::vector<float> discharge;
  std::vector<short> quality;
  for (const auto& path : files) {
    int ncid = -1;
    if (nc_open(path.c_str(), NC_NOWRITE, &ncid) != NC_NOERR) {
      problems.push_back(path + ": cannot open as netCDF");
      continue;
    }
    int dv = -1, qv = -1;
    const bool ok = read_texts(ncid, "stationId", ids) && read_texts(ncid, "time", times) &&
                    nc_inq_varid(ncid, "discharge", &dv) == NC_NOERR &&
                    nc_inq_varid(ncid, "discharge_quality", &qv) == NC_NOERR && times.size() == ids.size();
    if (!ok) {
      nc_close(ncid);
      problems.push_back(path + ": not a USGS time slice (stationId, time, discharge, discharge_quality)");
      continue;
    }
    discharge.resize(ids.size());
    quality.resize(ids.size());
    // A slice without stations is accepted and adds nothing.
    if (!ids.empty() && (nc_get_var_float(ncid, dv, discharge.data()) != NC_NOERR ||
                         nc_get_var_short(ncid, qv, quality.data()) != NC_NOERR)) {
      nc_close(ncid);
      problems.push_back(path + ": cannot read discharge or discharge_quality");
      continue;
    }
    nc_close(ncid);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      // Stations that are on no link are passed over before their time is parsed, so a malformed
      // time there is not an error.
      auto it = by_station.find(ids[i]);
      if (it == by_station.end()) continue;
      std::int64_t when = 0;
      try {
        std::string t = times[i];
        // "2020-01-01_06:00:00" becomes "2020-01-01 06:00:00", a form parse_time reads.
        for (char& c : t)
          if (c == '_') c = ' ';
        when = parse_time(t, path + ": time of station " + ids[i]);
      } catch (const InputError& e) {
        problems.push_back(e.problems()[0]);
        continue;
      }
      const std::int64_t off = when - axis.start;
      // An observation counts only when it falls exactly on an ordinate; nothing is interpolated.
      // At a 60 minute interval, one 7200 s after the start goes to step 2, while one at 8100 s is
      // skipped because 8100 % 3600 is 900. Negative offsets must be rejected before the cast to
      // an unsigned index.
      if (off < 0 || off % dt != 0 || static_cast<std::size_t>(off / dt) >= g.steps) continue;
      const double q = discharge[i];
      // The negated test catches NaN as well as negative discharge. The count covers only
      // observations on the axis at a matched station, as the others have left the loop already,
      // and a value stored from an earlier slice stays.
      if (!(std::isfinite(q) && q >= 0.0) || quality[i] < min_quality) {
        ++g.dropped_quality;
        continue;
      }
      g.values[it->second * g.steps + static_cast<std::size_t>(off / dt)] = q;
    }
  }
  if (!problems.empty()) throw InputError(std::move(problems));
  (void)network;
  return g;
}

// `flow` holds one run of `steps` values per gauge, in the order of gauges.station and not one per
// reach. The observations have their own stride, gauges.steps. A score that the fit does not
// supply becomes NaN, which is later printed as "-" and stored as NULL.
std::vector<GaugeComparison> compare_gauges(const GaugeSeries& gauges, const std::vector<double>& flow,
                                            std::size_t steps, const Network& network,
                                            const RouteLinkInfo& info) {
  std::vector<GaugeComparison> rows;
  for (std::size_t k = 0; k < gauges.station.size(); ++k) {
    GaugeComparison c;
    c.station = gauges.station[k];
    c.reach = gauges.reach[k];
    c.link = network.reach(c.reach).id;
    c.lat = c.reach < info.lat.size() ? info.lat[c.reach] : kNaN;
    c.lon = c.reach < info.lon.size() ? info.lon[c.reach] : kNaN;
    const std::span<const double> sim(flow.data() + k * steps, steps);
    const std::span<const double> obs(gauges.values.data() + k * gauges.steps, gauges.steps);
    // The simulated series goes first and the observed one second; the scores are not symmetric,
    // so swapping them would change the results.
    const auto s = gof::goodness_of_fit(sim, obs);
    c.paired = s.paired_count;
    c.nse = s.nse.value_or(kNaN);
    c.kge = s.kge.value_or(kNaN);
    c.peak_error = s.peak_flow_error_percent.value_or(kNaN);
    c.volume_error = s.percent_bias.value_or(kNaN);
    c.peak_simulated = s.peak_simulated.value_or(kNaN);
    c.peak_observed = s.peak_observed.value_or(kNaN);
    rows.push_back(c);
  }
  return rows;
}

// The header and the rows spell out the same column widths separately (15, 10, 6, 8, 8, 10, 10, 9,
// 9), so a change to one needs the same change in the other.
std::string gauge_table(const std::vector<GaugeComparison>& rows) {
  std::string out;
  char line[256];
  std::snprintf(line, sizeof line, "%-15s %-10s %6s %8s %8s %10s %10s %9s %9s\n", "station", "link", "obs",
                "NSE", "KGE", "peak_sim", "peak_obs", "peak_err%", "vol_err%");
  out += line;
  auto num = [](double v, int width, int decimals) {
    char b[64];
    // A missing score keeps its column width: at width 8 it is seven spaces and a dash, where 0.75
    // with three decimals gives "   0.750".
    if (std::isnan(v))
      std::snprintf(b, sizeof b, "%*s", width, "-");
    else
      std::snprintf(b, sizeof b, "%*.*f", width, decimals, v);
    return std::string(b);
  };
  for (const auto& r : rows) {
    std::snprintf(line, sizeof line, "%-15s %-10s %6zu ", r.station.c_str(), r.link.c_str(), r.paired);
    out += line + num(r.nse, 8, 3) + " " + num(r.kge, 8, 3) + " " + num(r.peak_simulated, 10, 3) + " " +
           num(r.peak_observed, 10, 3) + " " + num(r.peak_error, 9, 1) + " " + num(r.volume_error, 9, 1) +
           "\n";
  }
  return out;
}

// The GeoPackage must exist already, since it is opened without the create flag, and must have its
// contents and geometry column tables. A layer name already in use makes CREATE TABLE fail, and
// the rollback leaves the file as it was.
void write_gauge_layer(const std::string& path, const std::string& layer,
                       const std::vector<GaugeComparison>& rows) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string m = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    throw std::runtime_error(path + ": cannot add the gauge layer: " + m);
  }
  auto fail = [&](const std::string& doing) {
    // The message is built first, because the ROLLBACK would replace the connection's last error
    // text.
    const std::string m = path + ": " + doing + ": " + sqlite3_errmsg(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    throw std::runtime_error(m);
  };
  auto exec = [&](const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      fail("writing the gauge layer");
  };
  // The layer name is needed in two SQL forms: q for use inside single quotes, ident as a
  // double-quoted identifier. Each doubles its own quote character, so a'b becomes a''b in q.
  std::string q;
  for (char c : layer) {
    q += c;
    if (c == '\'') q += '\'';
  }
  std::string ident = "\"";
  for (char c : layer) ident += c == '"' ? std::string("\"\"") : std::string(1, c);
  ident += "\"";
  // The bounds start inverted. If no row has coordinates, min_x stays above max_x and the extent
  // is written as NULLs.
  double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;
  for (const auto& r : rows)
    if (std::isfinite(r.lon) && std::isfinite(r.lat)) {
      min_x = std::min(min_x, r.lon), max_x = std::max(max_x, r.lon);
      min_y = std::min(min_y, r.lat), max_y = std::max(max_y, r.lat);
    }
  exec("BEGIN");
  exec(
      "CREATE TABLE " + ident +
      " (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom POINT, station_id TEXT NOT NULL, link_id TEXT NOT NULL, "
      "observations INTEGER, nse DOUBLE, kge DOUBLE, peak_simulated DOUBLE, peak_observed DOUBLE, "
      "peak_error_percent DOUBLE, volume_error_percent DOUBLE)");
  char bounds[200] = "NULL, NULL, NULL, NULL";
  if (min_x <= max_x)
    std::snprintf(bounds, sizeof bounds, "%.17g, %.17g, %.17g, %.17g", min_x, min_y, max_x, max_y);
  exec(
      "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id, min_x, min_y, "
      "max_x, "
      "max_y) VALUES ('" +
      q + "', 'features', '" + q +
      "', 'routed flow against USGS observations at the gauged links: NSE, KGE, peak and volume errors', "
      "4326, " +
      bounds + ")");
  exec("INSERT INTO gpkg_geometry_columns VALUES ('" + q + "', 'geom', 'POINT', 4326, 0, 0)");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(
          db,
          ("INSERT INTO " + ident +
           " (geom, station_id, link_id, observations, nse, kge, peak_simulated, peak_observed, "
           "peak_error_percent, volume_error_percent) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
              .c_str(),
          -1, &st, nullptr) != SQLITE_OK)
    fail("writing the gauge layer");
  for (const auto& r : rows) {
    // A stepped statement must be reset before it is bound again. Bindings survive the reset, so
    // each pass sets every parameter, with NULL for a missing value.
    sqlite3_reset(st);
    if (std::isfinite(r.lon) && std::isfinite(r.lat)) {
      // GeoPackage binary: header (magic, version 0, flags: little-endian, no envelope), SRS id, then WKB.
      unsigned char blob[8 + 21];
      blob[0] = 'G', blob[1] = 'P', blob[2] = 0, blob[3] = 1;
      // The point takes 29 bytes: SRS id at 4, byte-order flag at 8, type at 9, longitude at 13,
      // latitude at 21. Numbers are copied in the host's byte order, which has to be little-endian
      // to agree with the flags.
      const std::int32_t srs = 4326;
      std::memcpy(blob + 4, &srs, 4);
      blob[8] = 1;
      const std::uint32_t type = 1;
      std::memcpy(blob + 9, &type, 4);
      std::memcpy(blob + 13, &r.lon, 8);
      std::memcpy(blob + 21, &r.lat, 8);
      // SQLite must take its own copy, because blob goes out of scope before the statement is
      // stepped.
      sqlite3_bind_blob(st, 1, blob, sizeof blob, SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(st, 1);
    }
    sqlite3_bind_text(st, 2, r.station.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, r.link.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 4, static_cast<sqlite3_int64>(r.paired));
    // The order must match placeholders 5 to 10 of the INSERT.
    const double values[] = {r.nse, r.kge, r.peak_simulated, r.peak_observed, r.peak_error, r.volume_error};
    for (int k = 0; k < 6; ++k) {
      if (std::isnan(values[k]))
        sqlite3_bind_null(st, 5 + k);
      else
        sqlite3_bind_double(st, 5 + k, values[k]);
    }
    if (sqlite3_step(st) != SQLITE_DONE) {
      // The statement goes first, since sqlite3_close refuses a connection that still has one
      // open.
      sqlite3_finalize(st);
      fail("writing the gauge layer");
    }
  }
  sqlite3_finalize(st);
  exec("COMMIT");
  sqlite3_close(db);
}

}  // namespace quorvale::model::network

namespace quorvale::model::network {

// Expects a table whose fid counts the reaches from 1 in network order and which is already listed
// in gpkg_contents; lat and lon are indexed by reach too.
void add_route_link_lines(const std::string& path, const std::string& layer, const Network& network,
                          const RouteLinkInfo& info) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string m = db ? sqlite3_errmsg(db) : "cannot open";
    sqlite3_close(db);
    throw std::runtime_error(path + ": cannot add the links' lines: " + m);
  }
  auto fail = [&](const std::string& doing) {
    const std::string m = path + ": " + doing + ": " + sqlite3_errmsg(db);
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    throw std::runtime_error(m);
  };
  auto exec = [&](const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
      fail("adding the links' lines");
  };
  std::string q, ident = "\"";
  for (char c : layer) {
    q += c;
    if (c == '\'') q += '\'';
    ident += c;
    if (c == '"') ident += '"';
  }
  ident += "\"";
  double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;
  for (std::size_t i = 0; i < info.lat.size(); ++i)
    if (std::isfinite(info.lon[i]) && std::isfinite(info.lat[i])) {
      min_x = std::min(min_x, info.lon[i]), max_x = std::max(max_x, info.lon[i]);
      min_y = std::min(min_y, info.lat[i]), max_y = std::max(max_y, info.lat[i]);
    }
  // This return comes before BEGIN, so there is nothing to undo.
  if (!(min_x <= max_x)) {
    sqlite3_close(db);
    return;  // no coordinates: the summary stays a table
  }
  char bounds[160];
  std::snprintf(bounds, sizeof bounds, "min_x = %.17g, min_y = %.17g, max_x = %.17g, max_y = %.17g", min_x,
                min_y, max_x, max_y);
  exec("BEGIN");
  exec("ALTER TABLE " + ident + " ADD COLUMN geom LINESTRING");
  exec("UPDATE gpkg_contents SET data_type = 'features', srs_id = 4326, " + std::string(bounds) +
       " WHERE table_name = '" + q + "'");
  exec("INSERT INTO gpkg_geometry_columns VALUES ('" + q + "', 'geom', 'LINESTRING', 4326, 0, 0)");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, ("UPDATE " + ident + " SET geom = ? WHERE fid = ?").c_str(), -1, &st, nullptr) !=
      SQLITE_OK)
    fail("adding the links' lines");
  // A line from each link's midpoint to its downstream link's (none at an outlet), in the order the rows
  // were written (fid 1 is the first reach).
  for (std::size_t i = 0; i < network.size(); ++i) {
    const auto d = network.downstream(i);
    if (d < 0) continue;
    const double pts[4] = {info.lon[i], info.lat[i], info.lon[static_cast<std::size_t>(d)],
                           info.lat[static_cast<std::size_t>(d)]};
    if (!(std::isfinite(pts[0]) && std::isfinite(pts[1]) && std::isfinite(pts[2]) && std::isfinite(pts[3])))
      continue;
    // 49 bytes: the 8-byte header, 9 bytes of byte order, type and point count, then two longitude
    // and latitude pairs from offset 17.
    unsigned char blob[8 + 9 + 32];
    blob[0] = 'G', blob[1] = 'P', blob[2] = 0, blob[3] = 1;  // version 0, little-endian, no envelope
    const std::int32_t srs = 4326;
    std::memcpy(blob + 4, &srs, 4);
    blob[8] = 1;
    const std::uint32_t type = 2, count = 2;
    std::memcpy(blob + 9, &type, 4);
    std::memcpy(blob + 13, &count, 4);
    std::memcpy(blob + 17, pts, sizeof pts);
    sqlite3_reset(st);
    sqlite3_bind_blob(st, 1, blob, sizeof blob, SQLITE_TRANSIENT);
    sqlite3_bind_int64(st, 2, static_cast<sqlite3_int64>(i + 1));
    if (sqlite3_step(st) != SQLITE_DONE) {
      sqlite3_finalize(st);
      fail("adding the links' lines");
    }
  }
  sqlite3_finalize(st);
  exec("COMMIT");
  sqlite3_close(db);
}

}  // namespace quorvale::model::network
