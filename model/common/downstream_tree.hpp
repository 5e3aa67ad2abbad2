// The downstream tree of the event model's elements and of a river network's reaches: an order in which
// every element comes after all that drain into it, and the cycles that keep the rest out of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvale::common {

// Which of the elements ready at once comes first.
enum class ReadyOrder {
  first_in_table,  // the one that comes first in the table (or file): the order reads as the file does
  breadth_first,   // the headwaters in table order, then each element as its last upstream one is placed
};

struct TreeOrder {
  // Every element that lies neither on a cycle nor below one, each after all that drain into it.
  std::vector<std::size_t> order;
  // Each cycle once, as its elements in the direction of flow from its first element in table order;
  // the cycles in the table order of their first elements.
  std::vector<std::vector<std::size_t>> cycles;
};

// downstream[i]: the index of the element element i drains into, or -1 at an outlet (every other value
// must be an index below downstream.size()).
TreeOrder downstream_order(std::span<const std::int64_t> downstream, ReadyOrder ready);

}  // namespace quorvale::common
