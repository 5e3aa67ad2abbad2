// The downstream order and the cycle report, on small trees drawn by hand.
#include "common/downstream_tree.hpp"

#include <gtest/gtest.h>

namespace c = quorvale::common;
using Order = std::vector<std::size_t>;

namespace {

// 0 -> 2, 1 -> 2, 2 -> 4, 3 -> 4, 4 outlet; 5 -> 3 (a tributary listed after its receiver).
const std::vector<std::int64_t> kTree = {2, 2, 4, 4, -1, 3};

TEST(DownstreamTree, EachElementAfterAllThatDrainIntoIt) {
  const auto file = c::downstream_order(kTree, c::ReadyOrder::first_in_table);
  // Ready at first: 0, 1, 5 (no upstream). Smallest first: 0, 1 (now 2 is ready and smallest), 2, 5, 3, 4.
  EXPECT_EQ(file.order, (Order{0, 1, 2, 5, 3, 4}));
  EXPECT_TRUE(file.cycles.empty());
  const auto breadth = c::downstream_order(kTree, c::ReadyOrder::breadth_first);
  // Headwaters in table order 0, 1, 5; then 2 (after 1), 3 (after 5), then 4.
  EXPECT_EQ(breadth.order, (Order{0, 1, 5, 2, 3, 4}));
  EXPECT_TRUE(breadth.cycles.empty());
}

TEST(DownstreamTree, CyclesNamedOnceFromTheirFirstElement) {
  // 0 -> 1 -> 2 -> 0 (a cycle), 3 -> 1 (drains into it), 4 -> 5 -> 4 (another), 6 outlet, 7 -> 6.
  const std::vector<std::int64_t> d = {1, 2, 0, 1, 5, 4, -1, 6};
  for (const auto ready : {c::ReadyOrder::first_in_table, c::ReadyOrder::breadth_first}) {
    const auto tree = c::downstream_order(d, ready);
    // 3 lies above the cycle and is placed; 7 then 6 drain to the outlet.
    EXPECT_EQ(tree.order, (Order{3, 7, 6}));
    ASSERT_EQ(tree.cycles.size(), 2u);
    EXPECT_EQ(tree.cycles[0], (Order{0, 1, 2}));
    EXPECT_EQ(tree.cycles[1], (Order{4, 5}));
  }
  // 0 drains into the cycle 3 -> 4 -> 2 -> 3, which is named from its first element, 2.
  const std::vector<std::int64_t> late = {3, -1, 3, 4, 2, -1};
  const std::vector<std::int64_t> below = {3, -1, 3, 4, 5, -1};  // no cycle: 0 -> 3 -> 4 -> 5, 2 -> 3
  const auto tree = c::downstream_order(late, c::ReadyOrder::breadth_first);
  EXPECT_EQ(tree.order, (Order{0, 1, 5}));
  EXPECT_EQ(c::downstream_order(below, c::ReadyOrder::breadth_first).order, (Order{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(tree.cycles.size(), 1u);
  EXPECT_EQ(tree.cycles[0], (Order{2, 3, 4}));
  // An element draining into itself is a cycle of one.
  const std::vector<std::int64_t> self = {0};
  EXPECT_EQ(c::downstream_order(self, c::ReadyOrder::first_in_table).cycles, (std::vector<Order>{{0}}));
}

}  // namespace
