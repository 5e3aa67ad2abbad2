// Validation and topological order of the reach table.
#include "network.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <unordered_map>

#include "common/downstream_tree.hpp"

namespace quorvale::model::network {
namespace {

// Lists of ids in messages stop after this many, with a count of the rest: a broken table of a million
// reaches must still give a readable report.
constexpr std::size_t kIdsShown = 20;

// For 23 ids the text holds the first 20 and ends with " and 3 more".
std::string id_list(const std::vector<std::string>& ids) {
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < kIdsShown; ++i) {
    if (i) out += ", ";
    out += ids[i];
  }
  if (ids.size() > kIdsShown) out += " and " + std::to_string(ids.size() - kIdsShown) + " more";
  return out;
}

// An empty downstream id and "0" both mean that the reach drains out of the network.
bool is_outlet_id(const std::string& id) {
  return id.empty() || id == "0";
}

// The number in brackets is the full count, even where the list after it is cut short.
std::string join_problem(std::string_view head, const std::vector<std::string>& ids) {
  return std::string(head) + " (" + std::to_string(ids.size()) + "): " + id_list(ids);
}

}  // namespace

// The base class is initialised before problems_, so the message is joined from the parameter, one
// problem per line, before the list is moved into the member.
InputError::InputError(std::vector<std::string> problems)
    : std::runtime_error([&] {
        std::string what;
        for (const auto& p : problems) what += (what.empty() ? "" : "\n") + p;
        return what;
      }()),
      problems_(std::move(problems)) {}

// Muskingum-Cunge leaves the switch and shares the last return with values outside the
// enumeration. Without a default label, a compiler can warn when a new method lacks its case.
const char* method_name(Method method) noexcept {
  switch (method) {
    case Method::muskingum:
      return "muskingum";
    case Method::muskingum_cunge_cell:
      return "muskingum-cunge-cell";
    case Method::muskingum_cunge:
      break;
  }
  return "muskingum-cunge";
}

// Inverts method_name by comparing against its results, so the spellings live in one place. A new
// method must be added to this list as well. On false, the output argument is left untouched.
bool method_from_name(const std::string& name, Method& method) noexcept {
  for (auto m : {Method::muskingum_cunge, Method::muskingum, Method::muskingum_cunge_cell})
    if (name == method_name(m)) {
      method = m;
      return true;
    }
  return false;
}

// Gives the reach's position in the table, or -1 if no reach has the id.
std::int64_t Network::find(const std::string& id) const {
  // Linear search is enough for the few look-ups callers make; the builder uses a hash map.
  for (std::size_t i = 0; i < reaches_.size(); ++i)
    if (reaches_[i].id == id) return static_cast<std::int64_t>(i);
  return -1;
}

// Checks the whole table before giving up: problems are gathered across all steps and thrown
// together, so one run shows everything to correct. An empty table is the exception and throws at
// once.
Network Network::build(std::vector<ReachRecord> records, Method method) {
  std::vector<std::string> problems;
  const std::size_t n = records.size();
  if (n == 0) throw InputError({"the reach table has no reaches"});

  std::unordered_map<std::string, std::int64_t> index;
  index.reserve(n * 2);
  std::vector<std::string> no_id, duplicates, two_downstream;
  std::map<std::string, std::vector<std::string>> downstream_of_duplicate;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = records[i];
    if (r.id.empty() || r.id == "0") {
      // A reach without an id is named by its source, or by its row counted from 1.
      no_id.push_back(r.source.empty() ? "row " + std::to_string(i + 1) : r.source);
      continue;
    }
    // The first row with an id keeps its place in the index; later rows with that id do not
    // replace it and are sorted into the two kinds of duplicate below.
    auto [it, inserted] = index.emplace(r.id, static_cast<std::int64_t>(i));
    if (!inserted) {
      const auto& first = records[static_cast<std::size_t>(it->second)];
      if (first.downstream != r.downstream) {
        auto& seen = downstream_of_duplicate[r.id];
        // The first conflict also records the target of the first row, so rows A to B, A to C and
        // A to D are reported once, as "A -> B and C and D".
        if (seen.empty()) {
          two_downstream.push_back(r.id);
          seen.push_back(is_outlet_id(first.downstream) ? "(outlet)" : first.downstream);
        }
        seen.push_back(is_outlet_id(r.downstream) ? "(outlet)" : r.downstream);
      } else if (std::find(duplicates.begin(), duplicates.end(), r.id) == duplicates.end()) {
        duplicates.push_back(r.id);
      }
    }
  }
  if (!no_id.empty())
    problems.push_back(join_problem("reaches without an id (give every reach an id other than 0)", no_id));
  if (!two_downstream.empty()) {
    std::vector<std::string> described;
    for (const auto& id : two_downstream) {
      std::string d = id + " -> ";
      const auto& targets = downstream_of_duplicate[id];
      for (std::size_t k = 0; k < targets.size(); ++k) d += (k ? " and " : "") + targets[k];
      described.push_back(d);
    }
    problems.push_back(
        join_problem("reaches with two downstream ids (a reach drains to one reach only; split it "
                     "or correct the downstream id)",
                     described));
  }
  if (!duplicates.empty())
    problems.push_back(join_problem("reach ids listed more than once (keep one row per reach)", duplicates));

  // Holds table indices; -1 marks an outlet, and also a link found faulty below, so that the later
  // steps can still run.
  std::vector<std::int64_t> downstream(n, -1);
  std::vector<std::string> unknown, self_loops;
  for (std::size_t i = 0; i < n; ++i) {
    const auto& r = records[i];
    if (is_outlet_id(r.downstream)) continue;
    auto it = index.find(r.downstream);
    if (it == index.end()) {
      unknown.push_back(r.id + " -> " + r.downstream);
    } else if (it->second == static_cast<std::int64_t>(i)) {
      // The link stays -1, so the reach is not reported a second time as a cycle.
      self_loops.push_back(r.id);
    } else {
      downstream[i] = it->second;
    }
  }
  if (!unknown.empty())
    problems.push_back(
        join_problem("downstream ids that are not in the table (correct them, or leave the field "
                     "empty or 0 at an outlet)",
                     unknown));
  if (!self_loops.empty()) problems.push_back(join_problem("reaches that drain into themselves", self_loops));

  // Applies one rule to all records and adds at most one problem, listing the ids that break it.
  auto bad = [&](std::string_view what, auto&& test) {
    std::vector<std::string> ids;
    for (const auto& r : records)
      if (test(r)) ids.push_back(r.id);
    if (!ids.empty()) problems.push_back(join_problem(what, ids));
  };
  // The finiteness test matters for infinity, which would pass the comparison; NaN fails both.
  auto positive = [](double v) { return std::isfinite(v) && v > 0.0; };
  bad("reaches whose length is not a positive number of metres",
      [&](const ReachRecord& r) { return !positive(r.length); });
  if (method == Method::muskingum_cunge_cell) {
    bad("reaches with a circular conduit (muskingum-cunge-cell routes trapezoids; use muskingum-cunge)",
        [&](const ReachRecord& r) { return r.shape.rfind("CIRC", 0) == 0; });
    bad("reaches whose top width, floodplain width or floodplain n is negative or not a number",
        [&](const ReachRecord& r) {
          // Written as negated comparisons so that NaN is caught too: a plain "less than 0" is
          // false for it.
          return !(r.top_width >= 0.0) || !(r.floodplain_width >= 0.0) || !(r.floodplain_n >= 0.0);
        });
    bad("reaches with a floodplain n whose top width does not exceed the bottom width on sloping sides "
        "(the bankfull depth is where the trapezoid reaches the top width)",
        [&](const ReachRecord& r) {
          // make_cell_reach would quietly route such a reach without its floodplain, so it is
          // refused here. A top width of 0 passes and means no compound channel. With bottom width
          // 10, top width 30 and side slope 2, the bankfull depth is (30 - 10) / (2 * 2) = 5.
          return r.floodplain_n > 0.0 && r.top_width > 0.0 &&
                 !(r.top_width > r.bottom_width && r.side_slope > 0.0);
        });
  }
  if (method == Method::muskingum_cunge || method == Method::muskingum_cunge_cell) {
    bad("reaches whose slope is not positive", [&](const ReachRecord& r) { return !positive(r.slope); });
    bad("reaches whose Manning's n is not positive",
        [&](const ReachRecord& r) { return !positive(r.mannings_n); });
    bad("reaches whose bottom width (or conduit diameter) is negative, or zero for a conduit",
        [&](const ReachRecord& r) {
          // Searching backwards from position 0 can match only at the start, so this tests for the
          // prefix.
          const bool conduit = r.shape.rfind("CIRC", 0) == 0;
          return !std::isfinite(r.bottom_width) || r.bottom_width < 0.0 || (conduit && r.bottom_width <= 0.0);
        });
    bad("reaches whose side slope is negative",
        [&](const ReachRecord& r) { return !std::isfinite(r.side_slope) || r.side_slope < 0.0; });
    bad("trapezoidal reaches with neither bottom width nor side slope (no section to flow in)",
        [&](const ReachRecord& r) {
          // A zero bottom width alone is allowed: with a positive side slope the section is a
          // triangle.
          return r.shape.rfind("CIRC", 0) != 0 && r.bottom_width == 0.0 && r.side_slope == 0.0;
        });
  } else {
    bad("reaches without a positive Muskingum K (hours)",
        [&](const ReachRecord& r) { return !positive(r.k_hours); });
    // Both limits are allowed.
    bad("reaches whose Muskingum x is not between 0 and 0.5",
        [&](const ReachRecord& r) { return !std::isfinite(r.x) || r.x < 0.0 || r.x > 0.5; });
    bad("reaches with fewer than one Muskingum sub-reach",
        [&](const ReachRecord& r) { return r.sub_reaches < 1; });
  }

  // The upstream lists, in table order.
  std::vector<std::int64_t> upstream_count(n, 0);
  for (std::size_t i = 0; i < n; ++i)
    if (downstream[i] >= 0) ++upstream_count[static_cast<std::size_t>(downstream[i])];
  // Packs the lists into one array: those draining into reach i lie from upstream_start[i] up to,
  // but not including, upstream_start[i + 1]. For downstream {2, 2, -1} the counts are {0, 0, 2},
  // the starts {0, 0, 0, 2} and the lists {0, 1}.
  std::vector<std::int64_t> upstream_start(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) upstream_start[i + 1] = upstream_start[i] + upstream_count[i];
  std::vector<std::int64_t> upstream(static_cast<std::size_t>(upstream_start[n]));
  {
    // A copy of the starts serves as write positions, as the originals are kept for the network.
    // Rows are visited in ascending order, which keeps each list in table order.
    std::vector<std::int64_t> fill(upstream_start.begin(), upstream_start.end() - 1);
    for (std::size_t i = 0; i < n; ++i)
      if (downstream[i] >= 0)
        upstream[static_cast<std::size_t>(fill[static_cast<std::size_t>(downstream[i])]++)] =
            static_cast<std::int64_t>(i);
  }
  // Topological order: what is left over lies on or below a cycle.
  std::vector<std::int64_t> order;
  {
    const common::TreeOrder tree = common::downstream_order(downstream, common::ReadyOrder::breadth_first);
    order.assign(tree.order.begin(), tree.order.end());
    if (!tree.cycles.empty()) {
      std::vector<std::string> cycles;
      for (const auto& cycle : tree.cycles) {
        std::string c;
        // The first id is repeated at the end to close the loop, as in "A -> B -> A".
        for (const std::size_t k : cycle) c += records[k].id + " -> ";
        cycles.push_back(c + records[cycle.front()].id);
      }
      problems.push_back(
          join_problem("cycles of downstream ids (water must reach an outlet; break each cycle)", cycles));
    }
  }

  // The network is filled only once no problem remains, so a built network has resolved links and
  // no cycles.
  if (!problems.empty()) throw InputError(std::move(problems));
  Network net;
  net.reaches_ = std::move(records);
  net.downstream_ = std::move(downstream);
  net.upstream_start_ = std::move(upstream_start);
  net.upstream_ = std::move(upstream);
  net.order_ = std::move(order);
  return net;
}

// Builds a new network from the chosen reaches, in table order whatever the order of the indices;
// repeated ones count once. The result passes through build again, so it is checked for the given
// method, and an empty choice throws.
Network Network::subset(std::span<const std::int64_t> indices, Method method) const {
  std::vector<std::int64_t> sorted(indices.begin(), indices.end());
  std::sort(sorted.begin(), sorted.end());
  sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
  std::vector<char> inside(reaches_.size(), 0);
  // The bounds-checked access throws on an index outside the table, a negative one included, since
  // the cast makes it huge. The unchecked accesses below rely on this.
  for (auto i : sorted) inside.at(static_cast<std::size_t>(i)) = 1;
  std::vector<ReachRecord> records;
  records.reserve(sorted.size());
  for (auto i : sorted) {
    ReachRecord r = reaches_[static_cast<std::size_t>(i)];
    const auto d = downstream_[static_cast<std::size_t>(i)];
    // A link that leaves the choice is cut and the reach becomes an outlet; build would otherwise
    // reject the id as unknown. Choosing A and C from A to B to C gives two separate outlets.
    if (d < 0 || !inside[static_cast<std::size_t>(d)]) r.downstream.clear();
    records.push_back(std::move(r));
  }
  return build(std::move(records), method);
}

// Values lie reach by reach, steps_ for each: with 100 steps, reach 2 from step 10 starts at 210.
// The size of out sets how many are copied. Nothing is checked, so the caller must stay within the
// reach's steps or the copy runs into the next reach.
void ArrayLateral::read(std::size_t reach, std::size_t first_step, std::span<double> out) const {
  std::copy_n(values_.data() + reach * steps_ + first_step, out.size(), out.data());
}

// Stores a stretch of outflow in the same layout as ArrayLateral reads, so a reach may arrive in
// several pieces, placed by their first step.
void ArraySink::reach_done(std::size_t reach, std::size_t first_step, std::span<const double> outflow) {
  std::copy(outflow.begin(), outflow.end(), outflow_.data() + reach * steps_ + first_step);
}

}  // namespace quorvale::model::network
