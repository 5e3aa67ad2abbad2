// Reading the National Water Model's files: route links, channel output, restart, lakes, USGS slices.
#include "nwm_io.hpp"

#include <glob.h>
#include <netcdf.h>
#include <sqlite3.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "routing/routing.hpp"

namespace quorvale::model::network {
namespace {

// Turns National Water Model netCDF files into what the routing uses: a network, lateral inflow,
// starting flows and lakes. read_route_link comes first, because the other readers match their
// data to the Network, and read_lakes also needs the waterbody ids kept in RouteLinkInfo.
// read_channel_files puts values into network order and files into time order, and channel_lateral
// then samples them on the time axis. LakeRouters gives a lake's outlet link a level-pool router
// and its other links one that passes the water on. Bad input is reported as InputError, with
// problems gathered first where reading can go on.
constexpr std::size_t kIdsShown = 20;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kGravity = 9.80665;

// Keeps messages readable for large networks: 25 ids give the first 20 followed by " and 5 more".
std::string id_list(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < kIdsShown; ++i) out += (i ? ", " : "") + ids[i];
  if (ids.size() > kIdsShown) out += " and " + std::to_string(ids.size() - kIdsShown) + " more";
  return out;
}

// Station ids cleaned here are compared as exact strings with those cleaned by the function of the
// same name in nwm_gauges.cpp, so the two must go on removing the same padding.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

// An open netCDF file, closed on scope exit.
struct NcFile {
  int id = -1;
  std::string path;
  // The destructor does not run when a constructor throws, which leaks nothing here because the
  // failed open left no file to close.
  explicit NcFile(const std::string& p) : path(p) {
    if (nc_open(p.c_str(), NC_NOWRITE, &id) != NC_NOERR) {
      id = -1;
      throw InputError({p + ": cannot open as netCDF (is it a netCDF file?)"});
    }
  }
  ~NcFile() {
    if (id >= 0) nc_close(id);
  }
  // A copy would close the same netCDF id twice.
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;
  // An absent variable gives -1 rather than an exception. Callers test for it before they pass the
  // id to the other methods, which hand it straight to the library.
  int var(const char* name) const {
    int v = -1;
    return nc_inq_varid(id, name, &v) == NC_NOERR ? v : -1;
  }
  // Number of values of a variable (product of its dimensions).
  std::size_t size(int v) const {
    int ndims = 0;
    nc_inq_varndims(id, v, &ndims);
    std::vector<int> dims(static_cast<std::size_t>(ndims));
    nc_inq_vardimid(id, v, dims.data());
    // Starting from 1 makes a scalar variable, which has no dimensions, count as one value;
    // file_time relies on this to accept a scalar time.
    std::size_t n = 1;
    for (int d : dims) {
      size_t len = 0;
      nc_inq_dimlen(id, d, &len);
      n *= len;
    }
    return n;
  }
  std::string text_attribute(int v, const char* name) const {
    size_t len = 0;
    nc_type type;
    // An absent attribute and one not stored as characters both give an empty text, which callers
    // take as not given.
    if (nc_inq_att(id, v, name, &type, &len) != NC_NOERR || type != NC_CHAR) return "";
    std::string s(len, '\0');
    nc_get_att_text(id, v, name, s.data());
    return trimmed(s);
  }
  bool number_attribute(int v, const char* name, double& out) const {
    size_t len = 0;
    nc_type type;
    // Returning here leaves `out` untouched, and doubles() depends on that: its defaults of scale
    // 1 and offset 0 stand when the file has no packing attributes.
    if (nc_inq_att(id, v, name, &type, &len) != NC_NOERR || len != 1 || type == NC_CHAR || type == NC_STRING)
      return false;
    return nc_get_att_double(id, v, name, &out) == NC_NOERR;
  }
  // The variable's values as doubles, unpacked (scale_factor, add_offset) with fill and missing values as
  // NaN. Throws when it cannot be read.
  void doubles(int v, const char* name, std::vector<double>& out) const {
    out.resize(size(v));
    if (nc_get_var_double(id, v, out.data()) != NC_NOERR)
      throw InputError({path + ": cannot read the variable " + std::string(name)});
    double fill = 0, missing = 0, scale = 1, offset = 0;
    const bool has_fill = number_attribute(v, "_FillValue", fill);
    const bool has_missing = number_attribute(v, "missing_value", missing);
    number_attribute(v, "scale_factor", scale);
    number_attribute(v, "add_offset", offset);
    // Fill values are compared before unpacking, because they are given in stored units. With a
    // scale_factor of 0.01 a stored 250 becomes 2.5, while a stored fill value becomes NaN instead
    // of a plausible number.
    for (double& x : out) {
      if ((has_fill && x == fill) || (has_missing && x == missing))
        x = kNaN;
      else if (scale != 1.0 || offset != 0.0)
        x = x * scale + offset;
    }
  }
  // Integers are taken as stored, with no unpacking and no check for fill values.
  void ints(int v, const char* name, std::vector<long long>& out) const {
    out.resize(size(v));
    if (nc_get_var_longlong(id, v, out.data()) != NC_NOERR)
      throw InputError({path + ": cannot read the variable " + std::string(name)});
  }
};

// Looks only at the first four bytes: "CDF" starts the classic format, and 0x89 "HDF" starts the
// HDF5 container that netCDF-4 uses. Other HDF5 files pass as well, so is_route_link and
// is_channel_output go on to look for their variables. A file shorter than four bytes is not
// netCDF.
bool is_netcdf(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[4] = {0, 0, 0, 0};
  const auto got = std::fread(head, 1, 4, f);
  std::fclose(f);
  if (got < 4) return false;
  return (head[0] == 'C' && head[1] == 'D' && head[2] == 'F') ||
         (head[0] == 0x89 && head[1] == 'H' && head[2] == 'D' && head[3] == 'F');
}

// "YYYY-MM-DD_HH:MM:SS" and the like, as seconds since 1970.
std::int64_t parse_model_time(std::string text, const std::string& what) {
  for (char& c : text)
    if (c == '_') c = ' ';
  return parse_time(text, what);
}

// Seconds per unit and the origin of "UNIT since DATE".
bool parse_time_units(const std::string& units, double& factor, std::int64_t& origin) {
  // "hours since 2020-01-01 00:00:00" gives a factor of 3600 and that date as the origin. Anything
  // unreadable returns false instead of throwing, which lets file_time fall back on the global
  // attribute; factor may already have been set by then.
  const auto since = units.find(" since ");
  if (since == std::string::npos) return false;
  const std::string unit = units.substr(0, since);
  if (unit == "seconds" || unit == "second" || unit == "s")
    factor = 1;
  else if (unit == "minutes" || unit == "minute" || unit == "min")
    factor = 60;
  else if (unit == "hours" || unit == "hour" || unit == "h")
    factor = 3600;
  else if (unit == "days" || unit == "day" || unit == "d")
    factor = 86400;
  else
    return false;
  // Seven is the length of " since ".
  std::string date = units.substr(since + 7);
  // Drop a numeric zone suffix such as "+00:00" (UTC is the only one these files use).
  if (date.size() > 6 && (date[date.size() - 6] == '+' || date[date.size() - 6] == '-') &&
      date[date.size() - 3] == ':') {
    // Another zone offset is refused, because it is not converted and dropping it would shift the
    // times.
    if (date.substr(date.size() - 6) != "+00:00" && date.substr(date.size() - 6) != "-00:00") return false;
    date.resize(date.size() - 6);
  }
  try {
    origin = parse_model_time(date, "time units");
  } catch (const InputError&) {
    return false;
  }
  return true;
}

// Accepts a directory, a glob pattern or a comma-separated list. `contains` filters the
// directory's files only. A pattern that matches nothing gives an empty result, while listed names
// are returned without a check that they exist.
std::vector<std::string> list_files(const std::string& files_named, const std::string& contains) {
  std::vector<std::string> out;
  std::error_code ec;
  if (std::filesystem::is_directory(files_named, ec)) {
    for (const auto& e : std::filesystem::directory_iterator(files_named, ec))
      if (e.is_regular_file() && e.path().filename().string().find(contains) != std::string::npos)
        out.push_back(e.path().string());
  } else if (files_named.find_first_of("*?[") != std::string::npos) {
    glob_t g{};
    if (::glob(files_named.c_str(), 0, nullptr, &g) == 0)
      for (std::size_t i = 0; i < g.gl_pathc; ++i) out.emplace_back(g.gl_pathv[i]);
    globfree(&g);
  } else {
    std::stringstream in(files_named);
    std::string item;
    while (std::getline(in, item, ','))
      if (!item.empty()) out.push_back(item);
    return out;  // a list keeps its order
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// ---- Route links ----------------------------------------------------------------------------------------

bool is_route_link(const std::string& path) {
  if (!is_netcdf(path)) return false;
  int id = -1, v = -1;
  if (nc_open(path.c_str(), NC_NOWRITE, &id) != NC_NOERR) return false;
  // Both variables are required, and the ids found are not kept; only their presence matters.
  const bool yes = nc_inq_varid(id, "link", &v) == NC_NOERR && nc_inq_varid(id, "to", &v) == NC_NOERR;
  nc_close(id);
  return yes;
}

// A missing file, missing variables, or link and to of different lengths stop the reading at once.
// Bad values and the problems found by Network::build are gathered and thrown together, so one run
// shows them all. `info` may be null and is filled only after the network has been built.
Network read_route_link(const std::string& path, Method method, RouteLinkInfo* info) {
  if (!std::filesystem::exists(path)) throw InputError({path + ": no such file"});
  NcFile f(path);
  std::vector<std::string> problems;
  // The variables the method needs, then those only carried along.
  std::vector<const char*> needed{"link", "to", "Length"};
  if (method == Method::muskingum) {
    needed.insert(needed.end(), {"MusK", "MusX"});
  } else {
    needed.insert(needed.end(), {"n", "So", "ChSlp", "BtmWdth"});
  }
  std::vector<std::string> missing;
  for (const char* name : needed)
    if (f.var(name) < 0) missing.push_back(name);
  if (!missing.empty())
    throw InputError({path + ": missing route-link variables " + id_list(missing) +
                      " (a RouteLink file holds link, to, Length, n, So, ChSlp, BtmWdth, MusK, MusX, ...)"});
  std::vector<long long> link, to;
  f.ints(f.var("link"), "link", link);
  f.ints(f.var("to"), "to", to);
  const std::size_t n = link.size();
  if (n == 0) throw InputError({path + ": the route-link file has no links"});
  if (to.size() != n) throw InputError({path + ": link and to differ in length"});
  // Leaves n values in `out` whether the variable is present, absent or of the wrong length, so
  // the loops below can index each column by link. A wrong length is also reported as a problem.
  auto column = [&](const char* name, std::vector<double>& out, double absent) {
    const int v = f.var(name);
    if (v < 0) {
      out.assign(n, absent);
      return false;
    }
    f.doubles(v, name, out);
    if (out.size() != n) {
      problems.push_back(path + ": " + name + " has " + std::to_string(out.size()) + " values for " +
                         std::to_string(n) + " links");
      out.assign(n, absent);
    }
    return true;
  };
  std::vector<double> length, mannings, slope, side, bottom, musk, musx, qi, lat, lon, ncc, tw, twcc;
  // A column the chosen method does not need may be absent: it becomes NaN and is not reported. Qi
  // falls back to 0 instead.
  column("Length", length, kNaN);
  column("n", mannings, kNaN);
  column("So", slope, kNaN);
  column("ChSlp", side, kNaN);
  column("BtmWdth", bottom, kNaN);
  column("MusK", musk, kNaN);
  column("MusX", musx, kNaN);
  column("Qi", qi, 0.0);
  column("lat", lat, kNaN);
  column("lon", lon, kNaN);
  column("nCC", ncc, kNaN);
  column("TopWdth", tw, kNaN);
  column("TopWdthCC", twcc, kNaN);

  // Values the routers cannot use, named by the file's variable and the links concerned.
  auto check = [&](const char* name, const std::vector<double>& values, bool zero_allowed, const char* want) {
    // Negative, infinite and NaN values fail, and zero fails unless it is allowed. Fill values
    // arrive here as NaN from doubles(), so a gap in a needed column is reported with its link id.
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = values[i];
      if (!std::isfinite(v) || v < 0.0 || (!zero_allowed && v == 0.0))
        ids.push_back(std::to_string(link[i]) + " (" +
                      (std::isnan(v) ? std::string("NaN") : std::to_string(v)) + ")");
    }
    if (!ids.empty())
      problems.push_back(path + ": links whose " + name + " is not " + want + " (" +
                         std::to_string(ids.size()) + "): " + id_list(ids));
  };
  check("Length", length, false, "a positive number of metres");
  if (method == Method::muskingum) {
    check("MusK", musk, false, "a positive number of seconds");
    std::vector<std::string> ids;
    // The negated range test is also true for NaN, so a missing MusX is reported too.
    for (std::size_t i = 0; i < n; ++i)
      if (!(musx[i] >= 0.0 && musx[i] <= 0.5)) ids.push_back(std::to_string(link[i]));
    if (!ids.empty())
      problems.push_back(path + ": links whose MusX is not from 0 to 0.5 (" + std::to_string(ids.size()) +
                         "): " + id_list(ids));
  } else {
    check("n", mannings, false, "positive");
    check("So", slope, false, "positive");
    check("ChSlp", side, true, "zero or positive");
    check("BtmWdth", bottom, true, "zero or positive");
  }
  {
    std::vector<std::string> ids;
    // A NaN Qi is let through here, because it is turned into 0 when `info` is filled; only a
    // negative one is a problem.
    for (std::size_t i = 0; i < n; ++i)
      if (!(qi[i] >= 0.0) && !std::isnan(qi[i])) ids.push_back(std::to_string(link[i]));
    if (!ids.empty())
      problems.push_back(path + ": links whose Qi is negative (" + std::to_string(ids.size()) +
                         "): " + id_list(ids));
  }

  std::vector<ReachRecord> records(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto& r = records[i];
    r.id = std::to_string(link[i]);
    // A `to` of 0 means the link drains to no other, which the record expresses as an empty
    // downstream id.
    r.downstream = to[i] == 0 ? "" : std::to_string(to[i]);
    // Values already reported are replaced by harmless ones, so that the topology is checked too.
    auto usable = [](double v, double fallback) { return std::isfinite(v) && v > 0.0 ? v : fallback; };
    r.length = usable(length[i], 1.0);
    r.slope = usable(slope[i], 1.0e-4);
    r.mannings_n = usable(mannings[i], 0.05);
    r.bottom_width = std::isfinite(bottom[i]) && bottom[i] >= 0 ? bottom[i] : 1.0;
    r.side_slope = std::isfinite(side[i]) && side[i] >= 0 ? side[i] : 1.0;
    // MusK is in seconds and the record wants hours: 7200 becomes 2, and an unusable value falls
    // back to one hour.
    r.k_hours = usable(musk[i], 3600.0) / 3600.0;
    r.x = musx[i] >= 0.0 && musx[i] <= 0.5 ? musx[i] : 0.2;
    r.sub_reaches = 1;
    // The compound channel, for the one-cell method (0 where the file has none).
    auto given = [](double v) { return std::isfinite(v) && v > 0.0 ? v : 0.0; };
    r.top_width = given(tw[i]);
    r.floodplain_width = given(twcc[i]);
    r.floodplain_n = given(ncc[i]);
    r.source = "link " + r.id;
  }
  // The optional lets the network be built inside the try block and still be there after it, once
  // the gathered problems have been thrown.
  std::optional<Network> network;
  try {
    network.emplace(Network::build(std::move(records), method));
  } catch (const InputError& e) {
    // The messages from Network::build do not name the file, so the path is put in front, and
    // those about a downstream id also point to the variable that holds it.
    for (const auto& m : e.problems())
      problems.push_back(path + ": " + m +
                         (m.find("downstream") != std::string::npos ? " (variable to)" : ""));
  }
  if (!problems.empty()) throw InputError(std::move(problems));

  if (info) {
    info->link.assign(link.begin(), link.end());
    info->lat = std::move(lat);
    info->lon = std::move(lon);
    for (auto& q : qi)
      if (std::isnan(q)) q = 0.0;
    info->qi = std::move(qi);
    info->n_cc = std::move(ncc);
    info->top_width = std::move(tw);
    info->top_width_cc = std::move(twcc);
    // Gauge names are optional. They stay empty unless the variable is a two-dimensional character
    // array, and read_gauges skips links with an empty name.
    info->gages.assign(n, "");
    if (const int g = f.var("gages"); g >= 0) {
      int ndims = 0;
      nc_inq_varndims(f.id, g, &ndims);
      nc_type type;
      nc_inq_vartype(f.id, g, &type);
      if (ndims == 2 && type == NC_CHAR) {
        int dims[2];
        nc_inq_vardimid(f.id, g, dims);
        size_t width = 0;
        nc_inq_dimlen(f.id, dims[1], &width);
        std::string all(n * width, ' ');
        if (nc_get_var_text(f.id, g, all.data()) == NC_NOERR)
          for (std::size_t i = 0; i < n; ++i) info->gages[i] = trimmed(all.substr(i * width, width));
      }
    }
    // -1 stands for no lake, and read_lakes takes only ids above zero as lakes. A waterbody
    // variable of the wrong length is ignored.
    info->waterbody.assign(n, -1);
    if (const int w = f.var("NHDWaterbodyComID"); w >= 0) {
      std::vector<long long> wb;
      f.ints(w, "NHDWaterbodyComID", wb);
      if (wb.size() == n) info->waterbody.assign(wb.begin(), wb.end());
    }
  }
  // Dereferencing the optional gives an lvalue, so without the move the whole network would be
  // copied.
  return std::move(*network);
}

// ---- Channel output: lateral inflow ---------------------------------------------------------------------

std::vector<std::string> channel_files(const std::string& files_named) {
  return list_files(files_named, "CHRTOUT");
}

// A directory, a pattern or a comma-separated list is judged by its first file alone. A single
// file needs the variable q_lateral and the dimension feature_id; one that cannot be opened gives
// false, not an error.
bool is_channel_output(const std::string& files_named) {
  std::error_code ec;
  if (std::filesystem::is_directory(files_named, ec) ||
      files_named.find_first_of("*?[,") != std::string::npos) {
    const auto files = channel_files(files_named);
    return !files.empty() && is_channel_output(files.front());
  }
  if (!is_netcdf(files_named)) return false;
  int id = -1, v = -1, d = -1;
  if (nc_open(files_named.c_str(), NC_NOWRITE, &id) != NC_NOERR) return false;
  const bool yes =
      nc_inq_varid(id, "q_lateral", &v) == NC_NOERR && nc_inq_dimid(id, "feature_id", &d) == NC_NOERR;
  nc_close(id);
  return yes;
}

namespace {

std::int64_t file_time(const NcFile& f) {
  // The time variable is preferred, provided it holds exactly one finite value and its units can
  // be read. A value of 1.5 in hours adds 5400 s to the origin. Otherwise the global attribute
  // decides, and a file with neither is an error.
  if (const int t = f.var("time"); t >= 0) {
    double factor = 0, value = 0;
    std::int64_t origin = 0;
    if (f.size(t) == 1 && parse_time_units(f.text_attribute(t, "units"), factor, origin) &&
        nc_get_var_double(f.id, t, &value) == NC_NOERR && std::isfinite(value))
      return origin + static_cast<std::int64_t>(std::llround(value * factor));
  }
  const std::string valid = f.text_attribute(NC_GLOBAL, "model_output_valid_time");
  if (!valid.empty()) return parse_model_time(valid, f.path + ": model_output_valid_time");
  throw InputError(
      {f.path + ": no time (neither a time variable with CF units nor model_output_valid_time)"});
}

}  // namespace

// The times keep the order of `files` and are not sorted; the first file that cannot be read
// throws.
std::vector<std::int64_t> channel_times(const std::vector<std::string>& files) {
  std::vector<std::int64_t> times;
  times.reserve(files.size());
  for (const auto& p : files) {
    NcFile f(p);
    times.push_back(file_time(f));
  }
  return times;
}

namespace {

// One channel file as read: its time, feature ids and unpacked q_lateral (NaN where missing), or what is
// wrong with it.
struct RawChannelFile {
  // Empty means the file was read; otherwise the other fields may be only partly filled.
  std::string problem;
  std::int64_t time = 0;
  std::vector<long long> ids;
  std::vector<double> q;
};

// Problems come back as text rather than as exceptions, because this also runs in child processes,
// from which an exception could not reach the parent.
RawChannelFile read_raw_channel_file(const std::string& path) {
  RawChannelFile r;
  try {
    NcFile f(path);
    const int q = f.var("q_lateral"), fid = f.var("feature_id");
    if (q < 0 || fid < 0) {
      r.problem = path + ": missing the variable " + (q < 0 ? "q_lateral" : "feature_id");
      return r;
    }
    r.time = file_time(f);
    f.ints(fid, "feature_id", r.ids);
    f.doubles(q, "q_lateral", r.q);
    if (r.q.size() != r.ids.size()) r.problem = path + ": q_lateral and feature_id differ in length";
  } catch (const InputError& e) {
    r.problem = e.problems()[0];
  }
  return r;
}

// The files read by several processes at once when there are enough of them: the netCDF library is not
// thread-safe, and most of a small file's cost is the library opening it. Each child reads a share of the
// files into a shared anonymous mapping and leaves with _exit; a file whose feature count is not `expected`
// or that has a problem is marked and read again here, so the messages are those of the plain reading.
std::vector<RawChannelFile> read_raw_channel_files(const std::vector<std::string>& files,
                                                   std::size_t expected) {
  std::vector<RawChannelFile> out(files.size());
  // QUORVALE_READ_PROCESSES sets the number of reading processes (1: read here only).
  const long cores = ::sysconf(_SC_NPROCESSORS_ONLN);
  // One process for each four files, limited by the processors online and by 8: 24 files on 16
  // cores give 6. Fewer than 8 files give less than two processes, so no child is started.
  std::size_t workers =
      std::min<std::size_t>({files.size() / 4, cores > 0 ? static_cast<std::size_t>(cores) : 1, 8});
  // The setting replaces the computed number and is limited only by the number of files. Text that
  // is not a number counts as 1.
  if (const char* env = std::getenv("QUORVALE_READ_PROCESSES"); env && *env)
    workers = std::min<std::size_t>(files.size(), static_cast<std::size_t>(std::max(1L, std::atol(env))));
  std::vector<char> done(files.size(), 0);
  if (workers >= 2 && expected > 0) {
    // Per file: a status word, the time, then expected ids and expected values.
    const std::size_t slot = 2 * sizeof(std::int64_t) + expected * (sizeof(long long) + sizeof(double));
    const std::size_t bytes = slot * files.size();
    void* map = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // A failed mapping is not an error: no file is marked done, and the loop at the end reads them
    // all in this process.
    if (map != MAP_FAILED) {
      auto* base = static_cast<unsigned char*>(map);
      std::vector<pid_t> children;
      for (std::size_t w = 0; w < workers; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
          // Process w takes every workers-th file from w on: of three processes, number 1 reads
          // files 1, 4, 7 and so on. No two of them write to the same slot, so no locking is
          // needed.
          for (std::size_t k = w; k < files.size(); k += workers) {
            auto* at = base + k * slot;
            const auto raw = read_raw_channel_file(files[k]);
            std::int64_t status = raw.problem.empty() && raw.ids.size() == expected ? 1 : 2;
            if (status == 1) {
              std::memcpy(at + sizeof(std::int64_t), &raw.time, sizeof raw.time);
              std::memcpy(at + 2 * sizeof(std::int64_t), raw.ids.data(), expected * sizeof(long long));
              std::memcpy(at + 2 * sizeof(std::int64_t) + expected * sizeof(long long), raw.q.data(),
                          expected * sizeof(double));
            }
            // The status is written after the data. The mapping starts out as zeros, so a file
            // whose child ended before this point keeps status 0 and is read again by the parent.
            std::memcpy(at, &status, sizeof status);
          }
          ::_exit(0);
        }
        // When no further process can be started, the shares of the remaining ones stay unmarked
        // and are read by the parent.
        if (pid < 0) break;
        children.push_back(pid);
      }
      for (pid_t pid : children) {
        int status = 0;
        // A signal can interrupt the wait. Without the retry the slots might be copied while a
        // child is still writing them.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      for (std::size_t k = 0; k < files.size(); ++k) {
        const auto* at = base + k * slot;
        std::int64_t status = 0;
        std::memcpy(&status, at, sizeof status);
        if (status != 1) continue;
        auto& r = out[k];
        std::memcpy(&r.time, at + sizeof(std::int64_t), sizeof r.time);
        r.ids.resize(expected);
        r.q.resize(expected);
        std::memcpy(r.ids.data(), at + 2 * sizeof(std::int64_t), expected * sizeof(long long));
        std::memcpy(r.q.data(), at + 2 * sizeof(std::int64_t) + expected * sizeof(long long),
                    expected * sizeof(double));
        done[k] = 1;
      }
      ::munmap(map, bytes);
    }
  }
  // Reads what the children did not deliver, or all the files when none were started.
  for (std::size_t k = 0; k < files.size(); ++k)
    if (!done[k]) out[k] = read_raw_channel_file(files[k]);
  return out;
}

}  // namespace

// Returns the values as one vector per file, files in time order and values in network order.
// Problems are thrown in two rounds, first those of the files' contents and then those of their
// spacing, because a file that could not be read has no time to compare.
ChannelData read_channel_files(const std::vector<std::string>& files, const Network& network) {
  if (files.empty()) throw InputError({"no channel output files (CHRTOUT) found for the lateral inflow"});
  const std::size_t reaches = network.size();
  std::unordered_map<long long, std::size_t> index;
  index.reserve(reaches * 2);
  for (std::size_t i = 0; i < reaches; ++i) {
    // Ids that are not whole numbers cannot be feature ids: such reaches are reported absent.
    const auto& id = network.reach(i).id;
    long long v = 0;
    // The id must be a number to its last character, so "12a" is left out of the index.
    const auto [p, ec] = std::from_chars(id.data(), id.data() + id.size(), v);
    if (ec == std::errc() && p == id.data() + id.size()) index.emplace(v, i);
  }

  // Each file's values in network order. The feature order of one file is reused for the next when it is
  // the same (it always is in a run's files), so matching costs one comparison per value.
  auto raw_files = read_raw_channel_files(files, reaches);
  std::vector<std::int64_t> times(files.size());
  std::vector<std::vector<double>> by_file(files.size());
  std::vector<std::string> problems;
  std::vector<long long> order_ids;
  std::vector<std::size_t> order;
  std::size_t missing_values = 0;
  for (std::size_t k = 0; k < files.size(); ++k) {
    auto& rf = raw_files[k];
    if (!rf.problem.empty()) {
      problems.push_back(rf.problem);
      continue;
    }
    times[k] = rf.time;
    const auto& ids = rf.ids;
    // The mapping is rebuilt only when the ids differ from those last accepted. order[j] is then
    // the network index for the file's value j.
    if (ids != order_ids) {
      std::vector<std::string> extra, absent;
      std::vector<char> seen(reaches, 0);
      order.assign(ids.size(), 0);
      for (std::size_t j = 0; j < ids.size(); ++j) {
        auto it = index.find(ids[j]);
        // A repeated id is treated like an unknown one; otherwise its second value would silently
        // replace the first.
        if (it == index.end() || seen[it->second]) {
          extra.push_back(std::to_string(ids[j]));
        } else {
          order[j] = it->second;
          seen[it->second] = 1;
        }
      }
      for (std::size_t i = 0; i < reaches; ++i)
        if (!seen[i]) absent.push_back(network.reach(i).id);
      if (!extra.empty())
        problems.push_back(files[k] + ": feature_id values not among the network's links, or repeated (" +
                           std::to_string(extra.size()) + "): " + id_list(extra));
      if (!absent.empty())
        problems.push_back(files[k] + ": network links absent from feature_id (" +
                           std::to_string(absent.size()) + "): " + id_list(absent));
      if (!extra.empty() || !absent.empty()) {
        order_ids.clear();
        continue;
      }
      order_ids = ids;
    }
    const auto& raw = rf.q;
    auto& values = by_file[k];
    values.assign(reaches, 0.0);
    for (std::size_t j = 0; j < raw.size(); ++j) {
      double v = raw[j];
      // Missing inflow counts as zero, so that the routing can run; the count is passed on and
      // channel_lateral puts it in the notes.
      if (!std::isfinite(v)) {
        ++missing_values;
        v = 0.0;
      }
      values[order[j]] = v;
    }
  }
  if (!problems.empty()) throw InputError(std::move(problems));

  // Files in time order, one interval apart.
  std::vector<std::size_t> by_time(files.size());
  // Indices are sorted instead of the data, so that times, files and by_file still belong together
  // under one k.
  for (std::size_t k = 0; k < files.size(); ++k) by_time[k] = k;
  std::sort(by_time.begin(), by_time.end(), [&](auto a, auto b) { return times[a] < times[b]; });
  std::int64_t spacing = 0;
  if (files.size() > 1) {
    // The first gap sets the spacing the others must match. The separate test for a gap of zero or
    // less is needed because two files with the same time would give a spacing of 0 that agrees
    // with itself.
    spacing = times[by_time[1]] - times[by_time[0]];
    for (std::size_t k = 1; k < files.size(); ++k) {
      const auto gap = times[by_time[k]] - times[by_time[k - 1]];
      if (gap != spacing || gap <= 0)
        problems.push_back(files[by_time[k]] + ": its time " + format_time(times[by_time[k]]) + " is " +
                           std::to_string(gap) + " s after the file before (" + files[by_time[k - 1]] +
                           "); the files must be evenly spaced, without repeats or gaps");
    }
  } else {
    spacing = 3600;  // one file: the hour that ends at its time
  }
  if (!problems.empty()) throw InputError(std::move(problems));
  ChannelData data;
  data.spacing = spacing;
  data.missing_values = missing_values;
  for (auto k : by_time) {
    data.files.push_back(files[k]);
    data.times.push_back(times[k]);
    data.values.push_back(std::move(by_file[k]));
  }
  return data;
}

// Needs at least one file and the even, ascending times that read_channel_files ensures, since the
// file for a time is found by division and not by a search.
std::unique_ptr<LateralSource> channel_lateral(const ChannelData& data, const TimeAxis& axis,
                                               LateralTiming timing, std::vector<std::string>* notes) {
  const std::size_t reaches = data.values.empty() ? 0 : data.values.front().size();
  const std::int64_t spacing = data.spacing;
  const auto& files = data.files;
  const std::int64_t first = data.times.front(), last = data.times.back();
  const std::int64_t dt = std::int64_t{axis.interval_minutes} * 60;
  const std::size_t steps = axis.steps;
  const std::int64_t axis_end = axis.start + static_cast<std::int64_t>(steps - 1) * dt;
  // The first file also covers the interval that ends at its time, so hourly files from 01:00 to
  // 06:00 allow an axis from 00:00 to 06:00.
  if (axis.start < first - spacing || axis_end > last)
    throw InputError({"the channel files cover " + format_time(first - spacing) + " to " + format_time(last) +
                      " (each file the hour that ends at its time); the routing runs " +
                      format_time(axis.start) + " to " + format_time(axis_end) +
                      ": give --start and --end inside, or more files"});

  // The values are stored reach by reach, each with a run of `steps` ordinates, so reach r at step
  // t is at r * steps + t.
  std::vector<double> lateral(reaches * steps, 0.0);
  for (std::size_t t = 0; t < steps; ++t) {
    const std::int64_t when = axis.start + static_cast<std::int64_t>(t) * dt;
    std::size_t a = 0, b = 0;
    double w = 0.0;  // weight of file b
    // There is no file before the first, so up to its time both timings use its values unchanged.
    if (when <= first) {
      a = b = 0;
    } else {
      // The file whose period (T - spacing, T] holds `when`.
      const auto k = static_cast<std::size_t>((when - first + spacing - 1) / spacing);
      b = std::min(k, files.size() - 1);
      if (timing == LateralTiming::hold) {
        a = b;
      } else {
        // b is at least 1 here, because `when` is later than the first file. In the example of
        // 5400 s, a is 1 and w is 1800 / 3600 = 0.5; exactly at a file's time w is 1 and only that
        // file counts.
        a = b - 1;
        w = static_cast<double>(when - data.times[a]) / static_cast<double>(spacing);
      }
    }
    const auto& va = data.values[a];
    const auto& vb = data.values[b];
    for (std::size_t r = 0; r < reaches; ++r) lateral[r * steps + t] = (1.0 - w) * va[r] + w * vb[r];
  }
  if (notes) {
    notes->push_back(std::to_string(files.size()) + " channel files, " + format_time(first) + " to " +
                     format_time(last) + ", q_lateral " +
                     (timing == LateralTiming::hold ? "held over the hour ending at each file's time"
                                                    : "interpolated between the files' times"));
    if (data.missing_values)
      notes->push_back(std::to_string(data.missing_values) +
                       " q_lateral values missing in the channel files (taken as 0)");
  }
  return std::make_unique<OwnedArrayLateral>(std::move(lateral), steps);
}

std::unique_ptr<LateralSource> open_channel_lateral(const std::vector<std::string>& files,
                                                    const Network& network, const TimeAxis& axis,
                                                    LateralTiming timing, std::vector<std::string>* notes) {
  return channel_lateral(read_channel_files(files, network), axis, timing, notes);
}

// ---- Restart ----------------------------------------------------------------------------------------------

std::vector<double> read_restart_flows(const std::string& path, const Network& network,
                                       std::int64_t* restart_time) {
  if (!std::filesystem::exists(path)) throw InputError({path + ": no such file"});
  NcFile f(path);
  const int q = f.var("qlink1");
  if (q < 0) throw InputError({path + ": no link flows (variable qlink1) in the restart file"});
  std::vector<double> flow;
  f.doubles(q, "qlink1", flow);
  // The flows are matched to the reaches by position alone, so the counts have to agree before
  // flow[i] can be used for reach i.
  if (flow.size() != network.size())
    throw InputError(
        {path + ": the restart holds " + std::to_string(flow.size()) + " link flows and the network has " +
         std::to_string(network.size()) +
         " links; a restart's flows are in the order of the route-link file it was made with, so "
         "it cannot be matched to this network (route from Qi or the steady start instead)"});
  std::vector<std::string> bad;
  for (std::size_t i = 0; i < flow.size(); ++i) {
    // Round-off below zero is taken as zero; a real negative flow or a missing one is an error.
    if (flow[i] < 0.0 && flow[i] > -1.0e-6) flow[i] = 0.0;
    // The negated test also catches NaN, which is what doubles() makes of a fill value. A flow of
    // -5e-7 has just become 0, while -0.01 is reported.
    if (!(flow[i] >= 0.0)) bad.push_back(network.reach(i).id);
  }
  if (!bad.empty())
    throw InputError({path + ": links whose restart flow is negative or missing (" +
                      std::to_string(bad.size()) + "): " + id_list(bad)});
  if (restart_time) {
    *restart_time = -1;
    // Without this attribute the time stays -1, which the caller must check before using it.
    const std::string t = f.text_attribute(NC_GLOBAL, "Restart_Time");
    if (!t.empty()) *restart_time = parse_model_time(t, path + ": Restart_Time");
  }
  return flow;
}

// The layout of a state depends on the method: one value per sub-reach, a single value for the
// one-cell method, or a profile along the reach. `flow` needs one value per reach in network
// order.
std::vector<ReachState> initial_states(const Network& network, const std::vector<double>& flow,
                                       const RouteOptions& options) {
  std::vector<ReachState> states(network.size());
  // Two points are the least that work, because the profile divides by points - 1.
  const std::size_t points = std::max<std::size_t>(2, options.profile_points);
  for (std::size_t i = 0; i < network.size(); ++i) {
    if (options.method == Method::muskingum) {
      states[i].values.assign(static_cast<std::size_t>(network.reach(i).sub_reaches), flow[i]);
    } else if (options.method == Method::muskingum_cunge_cell) {
      states[i].values.assign(1, flow[i]);  // the cell's outflow at the first ordinate
    } else {
      double upstream = 0.0;
      for (auto u : network.upstream(i)) upstream += flow[static_cast<std::size_t>(u)];
      states[i].values.resize(points);
      // The profile runs in a straight line from the sum of the upstream flows to the reach's own
      // flow: with 6 upstream, 10 in the reach and 5 points it is 6, 7, 8, 9, 10. A reach with
      // nothing upstream starts from 0.
      for (std::size_t k = 0; k < points; ++k)
        states[i].values[k] =
            upstream + (flow[i] - upstream) * static_cast<double>(k) / static_cast<double>(points - 1);
    }
  }
  return states;
}

// ---- Lakes ------------------------------------------------------------------------------------------------

double lake_outflow(const Lake& lake, double h) {
  double q = 0.0;
  // Weir and orifice discharges are added, each only while the water stands above its own
  // elevation, which also keeps negative heads out of the power and the root. A coefficient of
  // 0.4, a length of 10 and a head of 1 give 4 m3/s.
  if (h > lake.weir_elevation)
    q += lake.weir_coefficient * lake.weir_length * std::pow(h - lake.weir_elevation, 1.5);
  if (h > lake.orifice_elevation)
    q += lake.orifice_coefficient * lake.orifice_area *
         std::sqrt(2.0 * kGravity * (h - lake.orifice_elevation));
  return q;
}

// The lake is treated as having vertical sides: 2,000,000 m2 with water 3 m above the orifice
// stores 6,000,000 m3. Water below the orifice is not counted, so storage never becomes negative.
double lake_storage(const Lake& lake, double h) {
  return lake.area * std::max(0.0, h - lake.orifice_elevation);
}

// With the orifice at 100, the maximum at 110 and a fraction of 0.9 the lake starts at 109.
double lake_initial_elevation(const Lake& lake) {
  return lake.orifice_elevation + lake.initial_fraction * (lake.max_elevation - lake.orifice_elevation);
}

// Builds rows of strictly rising elevation from the orifice up, with the storage and outflow of
// each. `step` must be positive, as the number of rows comes from dividing by it.
LakeTable lake_table(const Lake& lake, double step, double top_outflow) {
  LakeTable t;
  auto row = [&](double h) {
    t.elevation.push_back(h);
    t.storage.push_back(lake_storage(lake, h));
    t.outflow.push_back(lake_outflow(lake, h));
  };
  const double bottom = lake.orifice_elevation;
  // The fine rows go a metre past the maximum elevation, where a flood first spills.
  const double top = std::max(lake.max_elevation, bottom) + 1.0;
  const auto rows = static_cast<std::size_t>(std::ceil((top - bottom) / step));
  // A weir strictly inside the fine rows gets a row of its own, since the outflow curve has a
  // break there; one outside them counts as placed from the start.
  bool weir_placed = !(lake.weir_elevation > bottom && lake.weir_elevation < top);
  for (std::size_t k = 0; k <= rows; ++k) {
    const double h = std::min(top, bottom + static_cast<double>(k) * step);
    // With the orifice at 100, the maximum at 102 and a step of 0.5, the fine rows end at 103. A
    // weir at 101.2 is added just before the row for 101.5, while one at 101.5 is covered by the
    // regular row.
    if (!weir_placed && h >= lake.weir_elevation) {
      if (h > lake.weir_elevation) row(lake.weir_elevation);
      weir_placed = true;
    }
    // Rounding can make the last rows meet at the top; the repeat is skipped so that elevations
    // keep rising.
    if (!t.elevation.empty() && h <= t.elevation.back()) continue;
    row(h);
  }
  // Higher still, steps growing by a tenth each row until the outflow passes the top.
  double dh = step;
  // The limit of 400 rows ends the loop for a lake whose outflow does not reach top_outflow. A
  // step of 0.5 goes on with 0.55, then 0.605.
  for (int k = 0; k < 400 && t.outflow.back() < top_outflow; ++k) {
    dh *= 1.1;
    row(t.elevation.back() + dh);
  }
  return t;
}

namespace {

// Links of a lake upstream of its outlet: the lake's water is routed once, at the outlet.
class PassRouter final : public ReachRouter {
 public:
  bool route(std::span<const double> inflow, std::span<const double> lateral, std::span<double> outflow,
             ReachState&, const RouteOptions&, std::string&) const override {
    // Water passes without delay or storage, and the state is left as it was.
    for (std::size_t t = 0; t < outflow.size(); ++t) outflow[t] = inflow[t] + lateral[t];
    return true;
  }
};

// The table is built once from the lake and only read while routing; what changes from chunk to
// chunk is the storage in ReachState. An empty state starts the lake at its initial elevation.
class LevelPoolRouter final : public ReachRouter {
 public:
  explicit LevelPoolRouter(const Lake& lake, double step) : lake_(lake), table_(lake_table(lake, step)) {}
  bool route(std::span<const double> inflow, std::span<const double> lateral, std::span<double> outflow,
             ReachState& state, const RouteOptions& options, std::string& message) const override {
    const std::size_t n = outflow.size();
    std::vector<double> total(n), storage(n);
    for (std::size_t t = 0; t < n; ++t) total[t] = inflow[t] + lateral[t];
    // state: the storage at the chunk's first ordinate.
    const double s0 =
        state.values.empty() ? lake_storage(lake_, lake_initial_elevation(lake_)) : state.values[0];
    char buffer[256];
    // The message text has a fixed length and is padded with blanks, so the buffer starts as
    // spaces and is trimmed before use.
    std::memset(buffer, ' ', sizeof buffer);
    std::int32_t status = 0;
    ROUTEPULSRESERVOIR(options.interval_minutes, table_.storage, table_.outflow, s0, total, outflow, storage,
                       status, Text(buffer, static_cast<std::int32_t>(sizeof buffer)));
    // A status other than zero is not always a failure: its severity is decoded, and anything
    // below an error lets the routing go on.
    if (status != 0) {
      std::int32_t number = 0, severity = 0;
      DECODEERRORCODE(status, Text(), number, severity);
      if (severity >= SEVERITY_ERROR) {
        message = "lake " + std::to_string(lake_.id) + ": " + trimmed(std::string(buffer, sizeof buffer));
        return false;
      }
    }
    // The storage at the last ordinate is handed on through the state; a call without ordinates
    // keeps the storage it started with.
    state.values.assign(1, n ? storage[n - 1] : s0);
    return true;
  }

 private:
  Lake lake_;
  LakeTable table_;
};

}  // namespace

// The lakes are found from the links' waterbody ids and not from the lake file, so a row whose
// lake has no link in the network is ignored. Problems are gathered over all the lakes before
// anything is thrown.
std::vector<Lake> read_lakes(const std::string& path, const Network& network, const RouteLinkInfo& info) {
  if (!std::filesystem::exists(path)) throw InputError({path + ": no such file"});
  NcFile f(path);
  const char* names[] = {"lake_id", "LkArea",   "LkMxE",    "WeirE",    "WeirC",
                         "WeirL",   "OrificeE", "OrificeC", "OrificeA", "ifd"};
  std::vector<std::string> missing;
  for (const char* name : names)
    if (f.var(name) < 0) missing.push_back(name);
  if (!missing.empty()) throw InputError({path + ": missing lake variables " + id_list(missing)});
  std::vector<long long> ids;
  f.ints(f.var("lake_id"), "lake_id", ids);
  std::map<std::string, std::vector<double>> col;
  for (const char* name : names)
    if (std::strcmp(name, "lake_id") != 0) f.doubles(f.var(name), name, col[name]);

  std::unordered_map<long long, std::size_t> row;
  // When a lake id occurs twice, the first row is used.
  for (std::size_t i = 0; i < ids.size(); ++i) row.emplace(ids[i], i);
  // The ordered map makes the result come out by ascending lake id.
  std::map<long long, std::vector<std::size_t>> members;
  for (std::size_t i = 0; i < info.waterbody.size(); ++i)
    if (info.waterbody[i] > 0) members[info.waterbody[i]].push_back(i);

  std::vector<std::string> problems;
  std::vector<Lake> lakes;
  for (const auto& [id, links] : members) {
    auto it = row.find(id);
    if (it == row.end()) {
      problems.push_back(path + ": lake " + std::to_string(id) + " (NHDWaterbodyComID of link " +
                         network.reach(links.front()).id + ") has no row");
      continue;
    }
    const std::size_t k = it->second;
    Lake lake;
    lake.id = id;
    // Square kilometres become square metres: 2.5 gives 2,500,000.
    lake.area = col["LkArea"][k] * 1.0e6;
    lake.max_elevation = col["LkMxE"][k];
    lake.weir_elevation = col["WeirE"][k];
    lake.weir_coefficient = col["WeirC"][k];
    lake.weir_length = col["WeirL"][k];
    lake.orifice_elevation = col["OrificeE"][k];
    lake.orifice_coefficient = col["OrificeC"][k];
    lake.orifice_area = col["OrificeA"][k];
    lake.initial_fraction = col["ifd"][k];
    lake.links = links;
    std::vector<std::string> bad;
    auto need = [&](const char* what, double v, bool positive) {
      if (!std::isfinite(v) || v < 0.0 || (positive && v == 0.0))
        bad.push_back(std::string(what) + " " + std::to_string(v));
    };
    need("LkArea", lake.area, true);
    need("WeirC", lake.weir_coefficient, false);
    need("WeirL", lake.weir_length, false);
    need("OrificeC", lake.orifice_coefficient, false);
    need("OrificeA", lake.orifice_area, false);
    if (!std::isfinite(lake.max_elevation) || !std::isfinite(lake.weir_elevation) ||
        !std::isfinite(lake.orifice_elevation) || !(lake.max_elevation > lake.orifice_elevation))
      bad.push_back("elevations LkMxE " + std::to_string(lake.max_elevation) + ", WeirE " +
                    std::to_string(lake.weir_elevation) + ", OrificeE " +
                    std::to_string(lake.orifice_elevation) + " (LkMxE must be above OrificeE)");
    if (!(lake.initial_fraction >= 0.0 && lake.initial_fraction <= 1.0))
      bad.push_back("ifd " + std::to_string(lake.initial_fraction) + " (from 0 to 1)");
    // A product of zero means that this way out is closed, whichever factor is zero. One may be
    // closed, but not both.
    if (lake.weir_coefficient * lake.weir_length == 0.0 &&
        lake.orifice_coefficient * lake.orifice_area == 0.0)
      bad.push_back("neither a weir nor an orifice (the lake could not release water)");
    std::vector<std::size_t> outlets;
    // A link is an outlet when the next link belongs to another lake or to none, or when there is
    // no next link. For links A to B to C with C draining to a river, only C qualifies.
    for (auto l : links) {
      const auto d = network.downstream(l);
      if (d < 0 || info.waterbody[static_cast<std::size_t>(d)] != id) outlets.push_back(l);
    }
    if (outlets.size() != 1) {
      std::vector<std::string> o;
      for (auto l : outlets) o.push_back(network.reach(l).id);
      bad.push_back(std::to_string(outlets.size()) + " outlet links (" + id_list(o) +
                    "); a lake drains through one link");
    } else {
      lake.outlet = outlets.front();
    }
    if (!bad.empty()) {
      std::string m = path + ": lake " + std::to_string(id) + ": ";
      for (std::size_t b = 0; b < bad.size(); ++b) m += (b ? "; " : "") + bad[b];
      problems.push_back(m);
      continue;
    }
    lakes.push_back(std::move(lake));
  }
  if (!problems.empty()) throw InputError(std::move(problems));
  return lakes;
}

// table_ has one entry per reach, and a reach that belongs to no lake keeps a null pointer. The
// routers themselves are held by owned_.
LakeRouters::LakeRouters(const Network& network, std::vector<Lake> lakes, double table_step)
    : lakes_(std::move(lakes)), table_(network.size(), nullptr) {
  owned_.push_back(std::make_unique<PassRouter>());
  // The pointer stays valid while owned_ grows, because the vector moves its unique_ptrs and not
  // the router they hold.
  const ReachRouter* pass = owned_.front().get();
  for (const auto& lake : lakes_) {
    // Each link of the lake gets the shared pass-through router first, the outlet included; the
    // outlet's entry is then replaced, so the order of these steps matters.
    for (auto l : lake.links) table_[l] = pass;
    owned_.push_back(std::make_unique<LevelPoolRouter>(lake, table_step));
    table_[lake.outlet] = owned_.back().get();
  }
}

LakeRouters::~LakeRouters() = default;

}  // namespace quorvale::model::network
