// Router state files: every reach's state at one time, to continue a run exactly from it.
//
// A netCDF-4 file (uncompressed, so that a million reaches are written and read in well under a second):
//   dimensions: reach = R ; value = V ; id_length = W ;
//   char reach_id(reach, id_length) ;  the network's reach ids, in its table order (strings also read)
//   int state_count(reach) ;      values of each reach (Muskingum: its sub-reaches; cell: 4)
//   double state(value) ;         the reaches' values one after another (Muskingum: sub-reach outflows,
//                                 m3 s-1; cell: outflow, m3 s-1, then the last step's C, 2X, 1/(2-2X+C))
//   global: quorvale_network_state = "1", method = "muskingum" | "muskingum-cunge-cell",
//           time = "YYYY-MM-DDTHH:MM:SSZ" (where the state stands), interval_minutes.
#pragma once

#include <string>
#include <vector>

#include "network.hpp"

namespace quorvale::model::network {

// Writes the file under a temporary name and renames it when complete.
void write_state(const std::string& path, const Network& network, Method method, std::int64_t time,
                 std::int32_t interval_minutes, const std::vector<ReachState>& states);

// Reads a state file for `network`, checking that it was written by `method` at `interval_minutes` for the
// same reach ids (any order) and that it stands at `time`. Throws InputError naming what differs.
std::vector<ReachState> read_state(const std::string& path, const Network& network, Method method,
                                   std::int64_t time, std::int32_t interval_minutes);

}  // namespace quorvale::model::network
