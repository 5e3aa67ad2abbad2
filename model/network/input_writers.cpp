// Writers of the input formats, for the synthetic network generator and the tests.
#include <netcdf.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "common/gpkg.hpp"
#include "common/sqlite.hpp"
#include "network_io.hpp"
#include "synthetic.hpp"

namespace quorvale::model::network {
namespace {

// Wraps a netCDF call: a status other than NC_NOERR becomes an exception carrying the path and the
// library's own message.
void nc(int status, const std::string& path) {
  if (status != NC_NOERR) throw std::runtime_error(path + ": " + nc_strerror(status));
}

// A GeoPackage geometry: the "GP" header (version 0, little-endian, no envelope) and a WKB line string.
std::string line_blob(std::int32_t srs, double ax, double ay, double bx, double by) {
  std::string b;
  auto put = [&](const void* p, std::size_t n) { b.append(static_cast<const char*>(p), n); };
  b += "GP";
  // Appended as a character of its own, because a zero inside a string literal would end the text
  // there.
  b += '\0';
  b += '\x01';
  put(&srs, 4);
  b += '\x01';
  // WKB geometry type 2 is a line string; its two points are the reach's ends.
  const std::uint32_t type = 2, points = 2;
  put(&type, 4);
  put(&points, 4);
  for (double v : {ax, ay, bx, by}) put(&v, 8);
  return b;
}

}  // namespace

// Writes one row per reach under a fixed header. The strahler array runs parallel to the records,
// so both must have the same length and order.
void write_network_csv(const std::string& path, const SyntheticNetwork& network) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error(path + ": cannot create");
  out << "id,downstream,length,slope,mannings_n,bottom_width,side_slope,shape,k_hours,x,sub_reaches,"
         "strahler\n";
  // Seventeen significant digits let a double be read back to the same value.
  out.precision(17);
  for (std::size_t i = 0; i < network.records.size(); ++i) {
    const auto& r = network.records[i];
    out << r.id << ',' << r.downstream << ',' << r.length << ',' << r.slope << ',' << r.mannings_n << ','
        << r.bottom_width << ',' << r.side_slope << ',' << r.shape << ',' << r.k_hours << ',' << r.x << ','
        << r.sub_reaches << ',' << network.strahler[i] << '\n';
  }
  // Output is buffered, so a full disk may show up only at this flush.
  if (!out.flush()) throw std::runtime_error(path + ": write failed");
}

void write_network_gpkg(const std::string& path, const SyntheticNetwork& network) {
  // The tables are created afresh below, which would fail on a file that already has them. The
  // result is ignored because the file may not exist.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  std::string detail;
  if (common::sqlite::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, common::sqlite::kBusyTimeoutMs,
                           &db, detail) != SQLITE_OK)
    throw std::runtime_error(path + ": cannot create (" + detail + ")");
  // Runs SQL that returns no rows. On failure the message is copied before SQLite's buffer is
  // freed, and the database is closed before the throw, so the handle must not be used afterwards.
  auto exec = [&](const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      std::string m = path + ": " + (err ? err : "");
      sqlite3_free(err);
      sqlite3_close(db);
      throw std::runtime_error(m);
    }
  };
  // The bounds start inside out, so that the first reach replaces all four; both ends of a reach
  // count.
  double min_x = 1e300, min_y = 1e300, max_x = -1e300, max_y = -1e300;
  for (std::size_t i = 0; i < network.records.size(); ++i) {
    min_x = std::min({min_x, network.x0[i], network.x1[i]});
    max_x = std::max({max_x, network.x0[i], network.x1[i]});
    min_y = std::min({min_y, network.y0[i], network.y1[i]});
    max_y = std::max({max_y, network.y0[i], network.y1[i]});
  }
  // Tables and rows share one transaction; otherwise SQLite would commit each insert separately,
  // which is far slower.
  exec("BEGIN");
  exec(common::gpkg::skeleton_sql());
  char extent[200];
  // A number in this format takes at most 24 characters, so four with their separators need 102
  // and the terminator, well within the buffer.
  std::snprintf(extent, sizeof extent, "%.17g, %.17g, %.17g, %.17g", min_x, min_y, max_x, max_y);
  exec(
      std::string("INSERT INTO gpkg_contents (table_name, data_type, identifier, min_x, min_y, max_x, max_y, "
                  "srs_id) VALUES ('reaches', 'features', 'reaches', ") +
      extent + ", 4326)");
  // The srs id 4326 must agree here, in gpkg_contents and in the header of each geometry. The two
  // zeros declare geometries without z and m values.
  exec("INSERT INTO gpkg_geometry_columns VALUES ('reaches', 'geom', 'LINESTRING', 4326, 0, 0)");
  exec(
      "CREATE TABLE reaches (fid INTEGER PRIMARY KEY AUTOINCREMENT, geom LINESTRING, id INTEGER, downstream "
      "INTEGER, length DOUBLE, slope DOUBLE, mannings_n DOUBLE, bottom_width DOUBLE, side_slope DOUBLE, "
      "shape "
      "TEXT, k_hours DOUBLE, x DOUBLE, sub_reaches INTEGER, strahler INTEGER)");
  sqlite3_stmt* st = nullptr;
  // The fid column is left out and assigned by SQLite, so parameter 1 is the geometry and the
  // numbers bound below follow this column list.
  sqlite3_prepare_v2(
      db,
      "INSERT INTO reaches (geom, id, downstream, length, slope, mannings_n, bottom_width, "
      "side_slope, shape, k_hours, x, sub_reaches, strahler) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
      -1, &st, nullptr);
  for (std::size_t i = 0; i < network.records.size(); ++i) {
    const auto& r = network.records[i];
    // A statement that has been stepped must be reset before it takes new values. Reset keeps the
    // old bindings, so every parameter is bound again for each row.
    sqlite3_reset(st);
    const auto blob = line_blob(4326, network.x0[i], network.y0[i], network.x1[i], network.y1[i]);
    sqlite3_bind_blob(st, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
    // The column is an integer, so ids must be numeric text here; stoll throws on anything else.
    sqlite3_bind_int64(st, 2, std::stoll(r.id));
    // An outlet is stored as NULL; skipping the bind would leave the previous reach's downstream
    // id in place.
    if (r.downstream.empty())
      sqlite3_bind_null(st, 3);
    else
      sqlite3_bind_int64(st, 3, std::stoll(r.downstream));
    // The five doubles take parameters 4 to 8, and the shape follows at 9.
    int k = 4;
    for (double v : {r.length, r.slope, r.mannings_n, r.bottom_width, r.side_slope})
      sqlite3_bind_double(st, k++, v);
    sqlite3_bind_text(st, 9, r.shape.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(st, 10, r.k_hours);
    sqlite3_bind_double(st, 11, r.x);
    sqlite3_bind_int(st, 12, r.sub_reaches);
    sqlite3_bind_int(st, 13, network.strahler[i]);
    if (sqlite3_step(st) != SQLITE_DONE) {
      sqlite3_finalize(st);
      exec("ROLLBACK");
    }
  }
  // An open statement would keep sqlite3_close from closing the database.
  sqlite3_finalize(st);
  exec("COMMIT");
  sqlite3_close(db);
}

// Writes the inflow as a time by reach variable, while the input holds all steps of reach 0, then
// all of reach 1, and so on. The span must hold records times steps values.
void write_lateral_netcdf(const std::string& path, const SyntheticNetwork& network,
                          std::span<const double> lateral, std::size_t steps, std::int64_t start,
                          std::int32_t interval_minutes, int deflate_level) {
  const std::size_t n = network.records.size();
  int id, time_dim, reach_dim, time_var, reach_var, var;
  // The netCDF-4 format is needed for the string variable and for compression; NC_CLOBBER replaces
  // an existing file.
  nc(nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id), path);
  nc(nc_def_dim(id, "time", steps, &time_dim), path);
  nc(nc_def_dim(id, "reach", n, &reach_dim), path);
  auto text = [&](int v, const char* name, const std::string& value) {
    nc(nc_put_att_text(id, v, name, value.size(), value.c_str()), path);
  };
  text(NC_GLOBAL, "Conventions", "CF-1.8");
  text(NC_GLOBAL, "featureType", "timeSeries");
  text(NC_GLOBAL, "title", "Lateral inflow of a synthetic river network");
  nc(nc_def_var(id, "time", NC_DOUBLE, 1, &time_dim, &time_var), path);
  std::string origin = format_time(start);
  // The eleventh character becomes a space and the last is dropped, to give the date and time form
  // that CF units expect.
  origin[10] = ' ';
  origin.pop_back();
  text(time_var, "standard_name", "time");
  text(time_var, "units", "minutes since " + origin);
  text(time_var, "calendar", "standard");
  nc(nc_def_var(id, "reach_id", NC_STRING, 1, &reach_dim, &reach_var), path);
  text(reach_var, "cf_role", "timeseries_id");
  int dims[2] = {time_dim, reach_dim};
  nc(nc_def_var(id, "lateral_inflow", NC_DOUBLE, 2, dims, &var), path);
  size_t chunks[2] = {std::min<std::size_t>(steps, 288), std::min<std::size_t>(n, 4096)};
  if (deflate_level > 0) {
    nc(nc_def_var_chunking(id, var, NC_CHUNKED, chunks), path);
    // The first 1 turns on byte shuffling, which usually helps doubles compress; the second turns
    // on deflate.
    nc(nc_def_var_deflate(id, var, 1, 1, deflate_level), path);
  } else {
    // Uncompressed: contiguous, since edge chunks would be stored whole (289 steps in chunks of 288 would
    // double the file).
    nc(nc_def_var_chunking(id, var, NC_CONTIGUOUS, nullptr), path);
  }
  text(var, "long_name", "lateral inflow into the reach");
  text(var, "units", "m3 s-1");
  text(var, "coordinates", "reach_id");
  nc(nc_enddef(id), path);
  std::vector<double> minutes(steps);
  // Times are offsets from the origin in the units attribute: at an interval of 15, step 4 is
  // stored as 60.
  for (std::size_t t = 0; t < steps; ++t) minutes[t] = static_cast<double>(t) * interval_minutes;
  nc(nc_put_var_double(id, time_var, minutes.data()), path);
  // The pointers borrow the network's id strings, which outlive the write.
  std::vector<const char*> ids(n);
  for (std::size_t i = 0; i < n; ++i) ids[i] = network.records[i].id.c_str();
  nc(nc_put_var_string(id, reach_var, ids.data()), path);
  // One write per chunk, each chunk whole: a row at a time would compress every chunk of the row again
  // for each of its ordinates.
  std::vector<double> block(chunks[0] * chunks[1]);
  for (std::size_t t0 = 0; t0 < steps; t0 += chunks[0]) {
    // Blocks at the edges are cut short: 289 steps give blocks of 288 and 1.
    const std::size_t tc = std::min(chunks[0], steps - t0);
    for (std::size_t r0 = 0; r0 < n; r0 += chunks[1]) {
      const std::size_t rc = std::min(chunks[1], n - r0);
      // Transposed in tiles of 16 reaches, so that reads and writes both stay in cache.
      for (std::size_t i0 = 0; i0 < rc; i0 += 16)
        for (std::size_t t = 0; t < tc; ++t)
          for (std::size_t i = i0; i < std::min(rc, i0 + 16); ++i)
            block[t * rc + i] = lateral[(r0 + i) * steps + t0 + t];
      // Start and count of the block in the file. The block is packed with rc values per row, so a
      // narrower last block needs no stride.
      size_t s[2] = {t0, r0}, c[2] = {tc, rc};
      nc(nc_put_vara_double(id, var, s, c, block.data()), path);
    }
  }
  // Closing can still write buffered data, so its status is checked too.
  nc(nc_close(id), path);
}

// Writes one row per step and reach, time outermost, from the same reach-by-reach array as the
// netCDF writer.
void write_lateral_csv(const std::string& path, const SyntheticNetwork& network,
                       std::span<const double> lateral, std::size_t steps, std::int64_t start,
                       std::int32_t interval_minutes) {
  std::ofstream out(path);
  if (!out) throw std::runtime_error(path + ": cannot create");
  out << "time,reach,value\n";
  out.precision(17);
  for (std::size_t t = 0; t < steps; ++t) {
    // The start is in seconds and the interval in minutes. The step is widened first, so the
    // product is computed in 64 bits.
    const std::string when = format_time(start + static_cast<std::int64_t>(t) * interval_minutes * 60);
    for (std::size_t i = 0; i < network.records.size(); ++i)
      out << when << ',' << network.records[i].id << ',' << lateral[i * steps + t] << '\n';
  }
  if (!out.flush()) throw std::runtime_error(path + ": write failed");
}

}  // namespace quorvale::model::network
