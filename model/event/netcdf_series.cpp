// The series of a run as a netCDF-4 file of CF time series (docs/model-file.md, "Series as netCDF"): one
// instance per element, one variable per quantity over (element, time). An element without a quantity
// (a junction has no precipitation) reads as the fill value there; its chunks are never written, so they
// take no room.
#include <fcntl.h>
#include <netcdf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/output_file.hpp"
#include "event/event.hpp"
#include "frame/frame.hpp"

namespace quorvale::event {

namespace {

// The quantities in the order the variables are defined, with the unit they are computed in.
struct QuantityVariable {
  // Compared as text with Quantity::name in write_file, and written again as the variable's
  // long_name. A quantity of the run that matches no row here is left out of the file.
  const char* name;      // as in the GeoPackage's series table
  const char* variable;  // the netCDF variable
  // Gives the units attribute only. The values are converted by each quantity's own unit, so the
  // two must agree, or the numbers and their label part ways.
  const char* internal_unit;
};
// A row's position is the index k that present and vars share in write_file.
constexpr QuantityVariable kQuantities[] = {{"precipitation", "precipitation", "mm"},
                                            {"excess", "excess", "mm"},
                                            {"direct runoff", "direct_runoff", "m3/s"},
                                            {"baseflow", "baseflow", "m3/s"},
                                            {"inflow", "inflow", "m3/s"},
                                            {"outflow", "outflow", "m3/s"},
                                            {"storage", "storage", "m3"},
                                            {"observed", "observed", "m3/s"}};

// Owns the netCDF id. The success path ends with close(), which reports errors; the destructor
// closes the file only when an exception leaves it open.
class File {
 public:
  explicit File(const std::string& path) : path_(path) {
    // NC_CLOBBER is needed because the temporary file already exists, empty, by the time it is
    // created here.
    if (const int status = nc_create(path.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_); status != NC_NOERR)
      throw std::runtime_error(path + ": cannot be created (" + nc_strerror(status) + ").");
  }
  ~File() {
    // The status is dropped: a destructor that runs during an exception must not throw another.
    if (open_) nc_close(id_);
  }
  int id() const { return id_; }
  void check(int status, const std::string& what) const {
    if (status != NC_NOERR)
      throw std::runtime_error(path_ + ": writing failed, " + what + " (" + nc_strerror(status) + ").");
  }
  // The length is passed without the terminating null, so an empty value makes an attribute of
  // length 0. Passing NC_GLOBAL as var attaches it to the file itself.
  void text(int var, const char* name, const std::string& value) {
    check(nc_put_att_text(id_, var, name, value.size(), value.c_str()), std::string("attribute ") + name);
  }
  void close() {
    // Cleared before nc_close, so that a failure thrown by check does not make the destructor
    // close the same id again.
    open_ = false;
    // Buffered data may reach the file only now, so a failed close counts as a failed write.
    check(nc_close(id_), "closing");
  }

 private:
  std::string path_;
  int id_ = -1;
  bool open_ = true;
};

// Defines dimensions, variables and attributes first, then writes the data: times once, then each
// element's names, area and series. Any netCDF error leaves by an exception through File::check.
void write_file(const Model& model, const RunResult& result, const std::string& path, SeriesChoice choice) {
  const UnitSystem u = model.control.units;
  const std::size_t n = model.control.ordinate_count;
  // Maps a position along the element dimension to an index in the model. If only elements 0, 2
  // and 5 qualify, it holds {0, 2, 5} and element 5 is found at position 2.
  std::vector<std::size_t> written;
  for (std::size_t i = 0; i < model.elements.size(); ++i) {
    // model.elements and result.elements run in parallel, so one index serves both. An element
    // without quantities gets no position at all, whatever the choice.
    if (series_wanted(model.elements[i], choice) && !result.elements[i].quantities.empty())
      written.push_back(i);
  }
  File f(path);
  const int nc = f.id();
  int element_dim = 0, time_dim = 0;
  f.check(nc_def_dim(nc, "element", written.size(), &element_dim), "the element dimension");
  f.check(nc_def_dim(nc, "time", n, &time_dim), "the time dimension");
  f.text(NC_GLOBAL, "Conventions", "CF-1.8");
  f.text(NC_GLOBAL, "featureType", "timeSeries");
  f.text(NC_GLOBAL, "title", model.control.name);
  f.text(NC_GLOBAL, "source", "quorvale run (watershed event model)");
  f.text(NC_GLOBAL, "model_path", model.path);
  f.text(NC_GLOBAL, "model_sha256", model.sha256);
  f.text(NC_GLOBAL, "unit_system", u == UnitSystem::SI ? "SI" : "US");
  const int version = kResultsFormatVersion;
  f.check(nc_put_att_int(nc, NC_GLOBAL, "results_format_version", NC_INT, 1, &version), "the version");

  int time_var = 0;
  f.check(nc_def_var(nc, "time", NC_DOUBLE, 1, &time_dim, &time_var), "time");
  f.text(time_var, "standard_name", "time");
  f.text(time_var, "long_name", "time at the end of each interval");
  std::string since = clock_text(model.control.start);
  // Index 10 follows a ten-character date such as 2024-05-01; the units text has a space between
  // date and time.
  since[10] = ' ';
  f.text(time_var, "units", "minutes since " + since);
  f.text(time_var, "calendar", "proleptic_gregorian");
  f.text(time_var, "axis", "T");

  int name_var = 0, kind_var = 0, down_var = 0, area_var = 0;
  f.check(nc_def_var(nc, "element", NC_STRING, 1, &element_dim, &name_var), "element");
  f.text(name_var, "cf_role", "timeseries_id");
  f.text(name_var, "long_name", "element name");
  f.check(nc_def_var(nc, "kind", NC_STRING, 1, &element_dim, &kind_var), "kind");
  f.text(kind_var, "long_name", "element kind: subbasin, reach, reservoir, junction or source");
  f.check(nc_def_var(nc, "downstream", NC_STRING, 1, &element_dim, &down_var), "downstream");
  f.text(down_var, "long_name", "the element it drains to; empty for an outlet");
  f.check(nc_def_var(nc, "drainage_area", NC_DOUBLE, 1, &element_dim, &area_var), "drainage_area");
  f.text(area_var, "long_name", "area of the subbasins above and at the element");
  f.text(area_var, "units", u == UnitSystem::SI ? "km2" : "mi2");

  // One variable per quantity that any written element has; chunks of one element's whole series.
  bool present[std::size(kQuantities)] = {};
  for (std::size_t i : written) {
    for (const Quantity& q : result.elements[i].quantities) {
      for (std::size_t k = 0; k < std::size(kQuantities); ++k) present[k] |= q.name == kQuantities[k].name;
    }
  }
  // An absent quantity keeps 0, which is also a valid variable id, so vars[k] may be read only
  // where present[k] is set. The data loop meets this because it visits the same written elements.
  int vars[std::size(kQuantities)] = {};
  // Time is the last dimension and so varies fastest: one element's series is one contiguous row.
  const int dims[2] = {element_dim, time_dim};
  const double fill = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < std::size(kQuantities); ++k) {
    if (!present[k]) continue;
    const QuantityVariable& qv = kQuantities[k];
    f.check(nc_def_var(nc, qv.variable, NC_DOUBLE, 2, dims, &vars[k]), qv.variable);
    // With 96 ordinates a chunk is 1 by 96, so writing a series touches just its own chunk. Chunk
    // lengths must be at least 1, hence the max for a run without ordinates.
    const std::size_t chunks[2] = {1, std::max<std::size_t>(n, 1)};
    f.check(nc_def_var_chunking(nc, vars[k], NC_CHUNKED, chunks), "chunking");
    // The three ones switch the byte shuffle on, switch deflate on and set its level to 1, the
    // fastest.
    f.check(nc_def_var_deflate(nc, vars[k], 1, 1, 1), "compression");
    // The 0 is the no_fill flag, so filling stays on and rows never written read as NaN.
    f.check(nc_def_var_fill(nc, vars[k], 0, &fill), "the fill value");
    f.text(vars[k], "long_name", qv.name);
    f.text(vars[k], "units", output_unit(u, qv.internal_unit));
    f.text(vars[k], "coordinates", "time element");
  }
  // Chunking, compression and fill value cannot be changed after this call.
  f.check(nc_enddef(nc), "the definitions");

  std::vector<double> minutes(n);
  // Minutes since the start, matching the units attribute: at a 15-minute interval, ordinate 0 is
  // 0 and ordinate 4 is 60.
  for (std::size_t t = 0; t < n; ++t) minutes[t] = static_cast<double>(t) * model.control.interval_minutes;
  f.check(nc_put_var_double(nc, time_var, minutes.data()), "time");
  for (std::size_t w = 0; w < written.size(); ++w) {
    const std::size_t i = written[w];
    const Element& e = model.elements[i];
    const char* name = e.name.c_str();
    const char* kind = kind_name(e.kind);
    const char* down = e.downstream_name.c_str();
    f.check(nc_put_var1_string(nc, name_var, &w, &name), "element");
    f.check(nc_put_var1_string(nc, kind_var, &w, &kind), "kind");
    f.check(nc_put_var1_string(nc, down_var, &w, &down), "downstream");
    const double area = to_output_units(u, "km2", e.drainage_area);
    f.check(nc_put_var1_double(nc, area_var, &w, &area), "drainage_area");
    for (const Quantity& q : result.elements[i].quantities) {
      // Looks the quantity up by name; k reaches the table's size when there is no match, and the
      // series is then skipped.
      std::size_t k = 0;
      while (k < std::size(kQuantities) && q.name != kQuantities[k].name) ++k;
      if (k == std::size(kQuantities)) continue;
      // Converted before the fill value goes in, because to_output_units recognises UNDEFINED and
      // carries it through unchanged.
      std::vector<double> values = to_output_units(u, q.unit, q.values);
      // The write below reads exactly n values. A shorter series is padded with UNDEFINED, which
      // then becomes the fill value, and a longer one is cut.
      values.resize(n, UNDEFINED);
      for (double& v : values) {
        if (v == UNDEFINED || !std::isfinite(v)) v = fill;
      }
      // Selects row w over all times: w = 2 and n = 96 write the 96 values of the third element.
      const std::size_t start[2] = {w, 0}, count[2] = {1, n};
      f.check(nc_put_vara_double(nc, vars[k], start, count, values.data()), kQuantities[k].variable);
    }
  }
  // Called explicitly so that an error while closing is thrown; the destructor would swallow it.
  f.close();
}

}  // namespace

std::string netcdf_series_path(const std::string& gpkg_path) {
  // Only the last extension goes: out/run.gpkg gives out/run-series.nc, and run.partial.gpkg gives
  // run.partial-series.nc.
  std::filesystem::path p(gpkg_path);
  return (p.parent_path() / (p.stem().string() + "-series.nc")).string();
}

void write_netcdf_series(const Model& model, const RunResult& result, const std::string& path,
                         SeriesChoice series) {
  // The target keeps its old content until the commit below; any failure before that removes the
  // temporary and passes the exception on.
  const std::string temporary = output::create_temporary(path);
  try {
    write_file(model, result, temporary, series);
    // On the disk before it takes the target's name.
    const int fd = ::open(temporary.c_str(), O_RDONLY);
    // The file was closed by write_file, so it is opened again just for this; fsync flushes the
    // file's data, whichever descriptor wrote it.
    if (fd < 0 || ::fsync(fd) != 0) {
      // After a failed open there is no descriptor to close.
      if (fd >= 0) ::close(fd);
      throw std::runtime_error(path + ": writing failed (the file could not be flushed to the disk).");
    }
    ::close(fd);
    // A new file has the mode the umask gives, a replaced one keeps its own.
    if (const std::error_code ec = output::commit_temporary(temporary, path))
      throw std::runtime_error(path + ": cannot be replaced (" + ec.message() + ").");
  } catch (...) {
    output::remove_temporary(temporary);
    throw;
  }
}

}  // namespace quorvale::event
