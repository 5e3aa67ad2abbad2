/*
 * Orders elements so that each comes after everything that drains into it, and reports the cycles
 * that make this impossible for some. It counts the direct upstream neighbours of each element,
 * then releases an element once that count falls to zero. Elements never released are walked
 * downstream to collect their cycles.
 */
#include "common/downstream_tree.hpp"

#include <algorithm>
#include <functional>
#include <queue>

namespace quorvale::common {

TreeOrder downstream_order(std::span<const std::int64_t> downstream, ReadyOrder ready) {
  const std::size_t n = downstream.size();
  std::vector<std::size_t> waiting(n, 0);
  // A negative entry means nothing lies downstream; any other is used directly as an index and
  // must be below n.
  for (const std::int64_t d : downstream)
    if (d >= 0) ++waiting[static_cast<std::size_t>(d)];
  TreeOrder tree;
  tree.order.reserve(n);
  if (ready == ReadyOrder::breadth_first) {
    for (std::size_t i = 0; i < n; ++i)
      if (waiting[i] == 0) tree.order.push_back(i);
    for (std::size_t head = 0; head < tree.order.size(); ++head) {
      const std::int64_t d = downstream[tree.order[head]];
      if (d >= 0 && --waiting[static_cast<std::size_t>(d)] == 0)
        tree.order.push_back(static_cast<std::size_t>(d));
    }
  } else {
    // The smallest ready index goes first: downstream {1, -1, -1} gives 0, 1, 2 here, but 0, 2, 1
    // breadth first.
    std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> next;
    for (std::size_t i = 0; i < n; ++i)
      if (waiting[i] == 0) next.push(i);
    while (!next.empty()) {
      const std::size_t i = next.top();
      next.pop();
      tree.order.push_back(i);
      const std::int64_t d = downstream[i];
      if (d >= 0 && --waiting[static_cast<std::size_t>(d)] == 0) next.push(static_cast<std::size_t>(d));
    }
  }
  if (tree.order.size() == n) return tree;

  // What is left lies on a cycle or drains into one. Walk down from each such element until the walk
  // meets itself (a cycle) or what an earlier walk saw.
  std::vector<char> seen(n, 0);
  for (const std::size_t i : tree.order) seen[i] = 1;
  std::vector<std::int64_t> on_path(n, -1);
  std::vector<std::size_t> path;
  for (std::size_t i = 0; i < n; ++i) {
    if (seen[i]) continue;
    path.clear();
    std::int64_t r = static_cast<std::int64_t>(i);
    while (r >= 0 && !seen[static_cast<std::size_t>(r)] && on_path[static_cast<std::size_t>(r)] < 0) {
      on_path[static_cast<std::size_t>(r)] = static_cast<std::int64_t>(path.size());
      path.push_back(static_cast<std::size_t>(r));
      r = downstream[static_cast<std::size_t>(r)];
    }
    if (r >= 0 && on_path[static_cast<std::size_t>(r)] >= 0) {
      // on_path holds the position at which the walk first reached r, so the cycle runs from there
      // to the path's end.
      std::vector<std::size_t> cycle(path.begin() + on_path[static_cast<std::size_t>(r)], path.end());
      std::rotate(cycle.begin(), std::min_element(cycle.begin(), cycle.end()), cycle.end());
      tree.cycles.push_back(std::move(cycle));
    }
    // Marking the path seen keeps a later start from reporting the same cycle twice.
    for (const std::size_t p : path) {
      seen[p] = 1;
      on_path[p] = -1;
    }
  }
  std::sort(tree.cycles.begin(), tree.cycles.end(),
            [](const auto& a, const auto& b) { return a.front() < b.front(); });
  return tree;
}

}  // namespace quorvale::common
