// Router state files (see state_io.hpp for the layout).
#include "state_io.hpp"

#include <netcdf.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "common/output_file.hpp"
#include "mc_cell.hpp"
#include "network_io.hpp"

namespace quorvale::model::network {
namespace {

// Stored as text: text_attribute returns an empty string for a numeric attribute, and read_state
// takes an empty value to mean that the file is not a state file.
constexpr const char* kFormat = "1";

// Turns a netCDF status into an InputError that names the file and the step, so a chain of calls
// stops at the first one that fails.
void check(int status, const std::string& path, const std::string& doing) {
  if (status != NC_NOERR) throw InputError({path + ": " + doing + ": " + nc_strerror(status)});
}

// A missing attribute and one that is not NC_CHAR both come back as an empty string, so callers
// test for emptiness instead of handling a status. Trailing NULs are dropped because a stored
// length may include the terminator, which would make comparisons with plain strings fail.
std::string text_attribute(int ncid, const char* name) {
  size_t len = 0;
  nc_type type;
  if (nc_inq_att(ncid, NC_GLOBAL, name, &type, &len) != NC_NOERR) return {};
  if (type == NC_CHAR) {
    std::string s(len, '\0');
    nc_get_att_text(ncid, NC_GLOBAL, name, s.data());
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return s;
  }
  return {};
}

void put_text(int ncid, const char* name, const std::string& value, const std::string& path) {
  check(nc_put_att_text(ncid, NC_GLOBAL, name, value.size(), value.c_str()), path, "writing attributes");
}

}  // namespace

// Builds the whole file under a temporary name and moves it to `path` only once it is closed, so a
// failed write leaves no half-written file there. `states` must hold one entry per reach, in
// network order; an entry may be empty.
void write_state(const std::string& path, const Network& network, Method method, std::int64_t time,
                 std::int32_t interval_minutes, const std::vector<ReachState>& states) {
  const std::size_t reaches = network.size();
  std::vector<int> counts(reaches);
  std::size_t values = 0;
  for (std::size_t r = 0; r < reaches; ++r) {
    counts[r] = static_cast<int>(states[r].values.size());
    values += states[r].values.size();
  }
  std::vector<double> flat;
  flat.reserve(values);
  // The values lie end to end without separators, and only the counts tell where a reach begins:
  // with counts 2, 0, 3 the third reach starts at offset 2 of 5 values.
  for (const auto& s : states) flat.insert(flat.end(), s.values.begin(), s.values.end());

  const std::string temporary = output::create_temporary(path);
  int ncid = -1;
  try {
    check(nc_create(temporary.c_str(), NC_NETCDF4 | NC_CLOBBER, &ncid), temporary, "creating the state file");
    int reach_dim, value_dim, id_var, count_var, state_var;
    check(nc_def_dim(ncid, "reach", reaches, &reach_dim), path, "defining reach");
    // netCDF reads a dimension length of 0 as unlimited, which the contiguous layout below does
    // not allow. With no values at all the dimension is therefore 1 and its element is never
    // written.
    check(nc_def_dim(ncid, "value", std::max<std::size_t>(values, 1), &value_dim), path, "defining value");
    // Ids as fixed-width characters: HDF5 writes a million variable-length strings in seconds.
    std::size_t width = 1;
    for (std::size_t r = 0; r < reaches; ++r) width = std::max(width, network.reach(r).id.size());
    int id_dims[2] = {reach_dim, -1};
    check(nc_def_dim(ncid, "id_length", width, &id_dims[1]), path, "defining id_length");
    check(nc_def_var(ncid, "reach_id", NC_CHAR, 2, id_dims, &id_var), path, "defining reach_id");
    check(nc_def_var_chunking(ncid, id_var, NC_CONTIGUOUS, nullptr), path, "reach_id layout");
    check(nc_def_var(ncid, "state_count", NC_INT, 1, &reach_dim, &count_var), path, "defining state_count");
    check(nc_def_var(ncid, "state", NC_DOUBLE, 1, &value_dim, &state_var), path, "defining state");
    check(nc_def_var_chunking(ncid, state_var, NC_CONTIGUOUS, nullptr), path, "state layout");
    check(nc_def_var_chunking(ncid, count_var, NC_CONTIGUOUS, nullptr), path, "state_count layout");
    // The numbers are the text lengths without the terminating NUL, so they must change together
    // with the text.
    nc_put_att_text(ncid, id_var, "cf_role", 13, "timeseries_id");
    nc_put_att_text(ncid, state_var, "units", 6, "m3 s-1");
    put_text(ncid, "quorvale_network_state", kFormat, path);
    put_text(ncid, "method", method_name(method), path);
    put_text(ncid, "time", format_time(time), path);
    check(nc_put_att_int(ncid, NC_GLOBAL, "interval_minutes", NC_INT, 1, &interval_minutes), path,
          "writing attributes");
    check(nc_enddef(ncid), path, "defining the state file");
    // One row of `width` characters per reach, padded with NULs: ids "a7" and "b" give width 2 and
    // the bytes a, 7, b, NUL.
    std::vector<char> ids(reaches * width, '\0');
    for (std::size_t r = 0; r < reaches; ++r)
      std::copy(network.reach(r).id.begin(), network.reach(r).id.end(), ids.begin() + r * width);
    check(nc_put_var_text(ncid, id_var, ids.data()), path, "writing reach_id");
    check(nc_put_var_int(ncid, count_var, counts.data()), path, "writing state_count");
    if (values) check(nc_put_var_double(ncid, state_var, flat.data()), path, "writing state");
    // Closing comes before the move and its status is checked, because buffered data may reach the
    // disk only here.
    check(nc_close(ncid), path, "closing the state file");
    // Marks the file as closed, so that the handler below does not close it a second time if the
    // move fails.
    ncid = -1;
    if (const std::error_code ec = output::commit_temporary(temporary, path))
      throw std::runtime_error(path + ": cannot move the finished state file into place: " + ec.message());
  } catch (...) {
    if (ncid >= 0) nc_close(ncid);
    output::remove_temporary(temporary);
    throw;
  }
}

// Returns the states in network order, whatever the order of the rows in the file. The run must
// match the file in method, time and interval, otherwise InputError is thrown before any array is
// read.
std::vector<ReachState> read_state(const std::string& path, const Network& network, Method method,
                                   std::int64_t time, std::int32_t interval_minutes) {
  int ncid = -1;
  check(nc_open(path.c_str(), NC_NOWRITE, &ncid), path, "opening the state file");
  // Closes the file on each way out, including the throws below. It is set up only after nc_open
  // has succeeded, so there is always an open id to close.
  struct Closer {
    int id;
    ~Closer() { nc_close(id); }
  } closer{ncid};
  if (text_attribute(ncid, "quorvale_network_state").empty())
    throw InputError({path + ": not a network state file (written by route-network --write-state)"});
  // Mismatches are gathered rather than thrown one by one, so the user sees all of them in one
  // message.
  std::vector<std::string> problems;
  const std::string file_method = text_attribute(ncid, "method");
  if (file_method != method_name(method))
    problems.push_back(path + ": the state was written by --method " + file_method + ", this run uses " +
                       method_name(method));
  const std::string file_time = text_attribute(ncid, "time");
  if (file_time != format_time(time))
    problems.push_back(path + ": the state stands at " + file_time + "; start the run there (--start " +
                       file_time.substr(0, 19) + ")");
  // Stays 0 if the attribute cannot be read, which then shows up as a mismatch with any non-zero
  // interval.
  int file_interval = 0;
  nc_get_att_int(ncid, NC_GLOBAL, "interval_minutes", &file_interval);
  if (file_interval != interval_minutes)
    problems.push_back(path + ": the state was written at --interval " + std::to_string(file_interval) +
                       ", this run uses " + std::to_string(interval_minutes));
  if (!problems.empty()) throw InputError(std::move(problems));

  int reach_dim, value_dim, id_var, count_var, state_var;
  check(nc_inq_dimid(ncid, "reach", &reach_dim), path, "reach dimension");
  check(nc_inq_dimid(ncid, "value", &value_dim), path, "value dimension");
  check(nc_inq_varid(ncid, "reach_id", &id_var), path, "reach_id");
  check(nc_inq_varid(ncid, "state_count", &count_var), path, "state_count");
  check(nc_inq_varid(ncid, "state", &state_var), path, "state");
  size_t reaches = 0, values = 0;
  nc_inq_dimlen(ncid, reach_dim, &reaches);
  nc_inq_dimlen(ncid, value_dim, &values);
  if (reaches != network.size())
    throw InputError({path + ": the state has " + std::to_string(reaches) + " reaches, the network " +
                      std::to_string(network.size())});
  std::vector<std::string> ids(reaches);
  {
    nc_type id_type;
    int id_nd = 0, id_dims[2];
    nc_inq_var(ncid, id_var, nullptr, &id_type, &id_nd, id_dims, nullptr);
    // Two layouts are accepted: the character matrix that write_state produces, and
    // variable-length strings.
    if (id_type == NC_CHAR && id_nd == 2) {
      size_t width = 0;
      nc_inq_dimlen(ncid, id_dims[1], &width);
      std::vector<char> buf(reaches * width);
      check(nc_get_var_text(ncid, id_var, buf.data()), path, "reading reach_id");
      // An id that fills its whole row has no NUL after it, so the search for the end is bounded
      // by the width.
      for (size_t i = 0; i < reaches; ++i)
        ids[i].assign(buf.data() + i * width, strnlen(buf.data() + i * width, width));
    } else if (id_type == NC_STRING) {
      std::vector<char*> p(reaches);
      check(nc_get_var_string(ncid, id_var, p.data()), path, "reading reach_id");
      for (size_t i = 0; i < reaches; ++i) ids[i] = p[i] ? p[i] : "";
      // netCDF allocated these strings; they are released once copied into `ids`.
      nc_free_string(reaches, p.data());
    } else {
      throw InputError({path + ": reach_id is neither text nor strings"});
    }
  }
  std::vector<int> counts(reaches);
  check(nc_get_var_int(ncid, count_var, counts.data()), path, "reading state_count");
  std::vector<double> flat(values);
  check(nc_get_var_double(ncid, state_var, flat.data()), path, "reading state");

  // Position of each file row in the network: the same order is the common case, checked first.
  std::vector<std::size_t> at(reaches);
  bool same_order = true;
  for (std::size_t i = 0; i < reaches && same_order; ++i) same_order = network.reach(i).id == ids[i];
  std::vector<std::string> unknown;
  if (same_order) {
    for (std::size_t i = 0; i < reaches; ++i) at[i] = i;
  } else {
    std::unordered_map<std::string, std::size_t> index;
    index.reserve(reaches * 2);
    for (std::size_t i = 0; i < reaches; ++i) index.emplace(network.reach(i).id, i);
    for (std::size_t i = 0; i < reaches; ++i) {
      auto it = index.find(ids[i]);
      if (it == index.end()) {
        // Only the first 20 are kept, to bound the message. `at[i]` stays 0 for an unknown id, but
        // the throw below comes before `at` is used.
        if (unknown.size() < 20) unknown.push_back(ids[i]);
      } else {
        at[i] = it->second;
      }
    }
  }
  if (!unknown.empty()) {
    std::string list;
    for (const auto& u : unknown) list += (list.empty() ? "" : ", ") + u;
    throw InputError({path + ": reaches of the state that are not in the network: " + list});
  }
  std::vector<ReachState> states(reaches);
  std::vector<std::string> wrong;
  // Runs through `flat` in file order, while `at` decides which reach receives the values.
  std::size_t offset = 0;
  for (std::size_t i = 0; i < reaches; ++i) {
    // A negative count is taken as 0; cast directly to an unsigned type it would become a huge
    // length.
    const auto count = static_cast<std::size_t>(std::max(counts[i], 0));
    const auto& reach = network.reach(at[i]);
    // Muskingum keeps one value per sub-reach. Without this check route_reach would silently
    // replace a state of another size with the first inflow.
    const std::size_t expected =
        method == Method::muskingum ? static_cast<std::size_t>(reach.sub_reaches) : cell::kStateValues;
    // The second condition keeps the slice below inside `flat` when the counts add up to more than
    // the file holds.
    if (count != expected || offset + count > values) {
      if (wrong.size() < 20) wrong.push_back(reach.id);
      // The rejected values are still stepped over, so the reaches after this one are checked and
      // read at their own offsets.
      offset += count;
      continue;
    }
    states[at[i]].values.assign(flat.begin() + static_cast<std::ptrdiff_t>(offset),
                                flat.begin() + static_cast<std::ptrdiff_t>(offset + count));
    offset += count;
  }
  if (!wrong.empty()) {
    std::string list;
    for (const auto& u : wrong) list += (list.empty() ? "" : ", ") + u;
    throw InputError(
        {path + ": reaches whose state does not fit the network (sub-reaches changed?): " + list});
  }
  return states;
}

}  // namespace quorvale::model::network
