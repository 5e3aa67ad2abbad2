#include "ServerModule.hpp"

#include <atomic>

namespace quorvale::plugin {
namespace {

// The one piece of state a component server keeps for its whole file: how many of its objects and locks
// are alive. Counted atomically because the host may ask from any thread whether it may unload.
std::atomic<long> live_objects{0};
std::atomic<long> server_locks{0};

}  // namespace

void object_created() {
  live_objects.fetch_add(1);
}
void object_destroyed() {
  live_objects.fetch_sub(1);
}
void lock_server(bool lock) {
  if (lock)
    server_locks.fetch_add(1);
  else
    server_locks.fetch_sub(1);
}
bool server_can_unload() {
  return live_objects.load() == 0 && server_locks.load() == 0;
}

}  // namespace quorvale::plugin
