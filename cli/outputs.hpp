// The outputs of a command, checked before any work (common/output_file.hpp has the rules).
#pragma once

#include <iostream>
#include <string>

#include "commands.hpp"
#include "common/output_file.hpp"

namespace quorvale::cli {

// Ends the command with exit 1 when an output may not be written, after printing every problem with
// `prefix` ("route-network: "). Otherwise removes the stale temporaries beside the outputs, saying so, and
// has a signal that ends the command remove the temporaries it is writing.
inline void check_outputs(const output::Plan& plan, const std::string& prefix) {
  const auto problems = plan.problems();
  if (!problems.empty()) {
    for (const auto& p : problems) std::cerr << prefix << "error: " << p << "\n";
    std::cerr << prefix << "nothing was computed.\n";
    throw CLI::RuntimeError(kExitBadInput);
  }
  for (const auto& note : plan.remove_stale_temporaries()) std::cerr << prefix << "note: " << note << "\n";
  output::remove_temporaries_on_signals();
}

}  // namespace quorvale::cli
