// The C API of network routing (libquorvale-model): opaque handles over the C++ network, every exception
// turned into a status and a text.
#include <cstring>
#include <new>

#include "capi/message.hpp"
#include "network.hpp"
#include "network_io.hpp"
#include "quorvale/qvm_network.h"

// Each call here checks its arguments, turns the C pointers and integers into spans and net types,
// and hands the work to the C++ network code. A handle starts in qvm_network_read or
// qvm_network_subset, is only read by the routing, summary and query calls, and ends in
// qvm_network_free. The source stored beside the network is filled by reading alone; a subset's
// handle holds a default one. Routing and the summary share the reach-major layout, so reach r
// starts at value r * steps.
struct qvm_network {
  quorvale::model::network::Network network;
  quorvale::model::network::NetworkSource source;  // where it was read (for the summary's geometry)
};

namespace {

namespace net = quorvale::model::network;

using quorvale::capi::put_message;

// Thrown from the router's progress callback when the caller asks to stop.
struct Cancelled {};

// Any number other than the two tested for, not just 0, selects muskingum_cunge; nothing is
// rejected here.
net::Method method_of(std::int32_t method) {
  if (method == QVM_NETWORK_MUSKINGUM_CUNGE_CELL) return net::Method::muskingum_cunge_cell;
  return method == QVM_NETWORK_MUSKINGUM ? net::Method::muskingum : net::Method::muskingum_cunge;
}

}  // namespace

extern "C" {

QVM_API qvm_status qvm_network_read(const char* path, const char* layer, const char* columns, int32_t method,
                                    qvm_network** network, char* message, size_t message_size) {
  // Clears the text first, so that a message from an earlier call is not read as this one's.
  put_message(message, message_size, "");
  if (network == nullptr) {
    put_message(message, message_size, "qvm_network_read: no place for the network (network is NULL)");
    return QVM_BAD_INPUT;
  }
  *network = nullptr;
  // The handle is assigned only once it is fully built, so an exception on the way leaves *network
  // NULL as set above.
  try {
    net::Columns c;
    if (columns) c.apply(columns);
    net::NetworkSource source;
    auto read = net::read_network(path ? path : "", layer ? layer : "", c, method_of(method), &source);
    *network = new qvm_network{std::move(read), std::move(source)};
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "qvm_network_read: out of memory");
    return QVM_NO_MEMORY;
  } catch (const std::exception& e) {
    put_message(message, message_size, e.what());
  } catch (...) {
    put_message(message, message_size, "qvm_network_read: unknown failure");
  }
  return QVM_BAD_INPUT;
}

QVM_API qvm_status qvm_network_subset(const qvm_network* network, const int64_t* indices, int64_t count,
                                      int32_t method, qvm_network** subset, char* message,
                                      size_t message_size) {
  put_message(message, message_size, "");
  if (subset == nullptr) {
    put_message(message, message_size, "qvm_network_subset: no place for the subset (subset is NULL)");
    return QVM_BAD_INPUT;
  }
  *subset = nullptr;
  try {
    // A count of 0 may come with NULL indices. A negative count has to be refused before the cast
    // to size_t below, which would turn it into a huge length.
    if (!network || (count > 0 && !indices) || count < 0)
      throw std::invalid_argument("qvm_network_subset: no network or indices");
    // Checks the whole list before the subset is built: with 3 reaches, 0 to 2 pass and 3 is
    // refused. Repeated indices are not filtered out here.
    for (int64_t i = 0; i < count; ++i)
      if (indices[i] < 0 || static_cast<std::size_t>(indices[i]) >= network->network.size())
        throw std::out_of_range("reach index " + std::to_string(indices[i]) + " is not in the network");
    *subset = new qvm_network{
        network->network.subset({indices, static_cast<std::size_t>(count)}, method_of(method))};
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "qvm_network_subset: out of memory");
    return QVM_NO_MEMORY;
  } catch (const std::exception& e) {
    put_message(message, message_size, e.what());
  }
  return QVM_BAD_INPUT;
}

QVM_API void qvm_network_free(qvm_network* network) {
  // NULL is accepted, since delete ignores it. Texts obtained from qvm_network_reach_id end with
  // the handle.
  delete network;
}

QVM_API int64_t qvm_network_size(const qvm_network* network) {
  return network ? static_cast<int64_t>(network->network.size()) : 0;
}

QVM_API const char* qvm_network_reach_id(const qvm_network* network, int64_t reach) {
  if (!network || reach < 0 || static_cast<std::size_t>(reach) >= network->network.size()) return nullptr;
  return network->network.reach(static_cast<std::size_t>(reach)).id.c_str();
}

QVM_API int64_t qvm_network_downstream(const qvm_network* network, int64_t reach) {
  if (!network || reach < 0 || static_cast<std::size_t>(reach) >= network->network.size()) return -2;
  return network->network.downstream(static_cast<std::size_t>(reach));
}

QVM_API int64_t qvm_network_sub_reaches(const qvm_network* network, int64_t reach) {
  if (!network || reach < 0 || static_cast<std::size_t>(reach) >= network->network.size()) return 0;
  return network->network.reach(static_cast<std::size_t>(reach)).sub_reaches;
}

QVM_API qvm_status qvm_network_route(const qvm_network* network, int32_t method, int32_t interval_minutes,
                                     int64_t steps, const double* lateral, const uint8_t* given_mask,
                                     const double* given_outflow, int32_t threads, int64_t chunk_steps,
                                     int32_t profile_points, double* outflow, qvm_progress_fn progress,
                                     void* user_data, char* message, size_t message_size) {
  put_message(message, message_size, "");
  try {
    // The array lengths cannot be checked: lateral and outflow must each hold size * steps values,
    // and so must given_outflow when a mask is passed. Without a mask, given_outflow is ignored.
    if (!network || !lateral || !outflow || steps < 1 || interval_minutes < 1 || chunk_steps < 0 ||
        profile_points < 0 || (given_mask && !given_outflow))
      throw net::InputError(
          {"qvm_network_route: a network, lateral and outflow arrays, steps >= 1, an interval "
           ">= 1 minute and non-negative chunk and profile sizes are needed"});
    const auto& n = network->network;
    const auto s = static_cast<std::size_t>(steps);
    net::RouteOptions o;
    o.method = method_of(method);
    o.interval_minutes = interval_minutes;
    o.steps = s;
    o.threads = threads;
    o.chunk_steps = static_cast<std::size_t>(chunk_steps);
    o.profile_points = profile_points > 0 ? static_cast<std::size_t>(profile_points) : 5;
    std::vector<std::span<const double>> given;
    // One span per reach; reaches not masked keep an empty span. With 24 steps, reach 2 views
    // values 48 to 71 of given_outflow. The vector is declared outside this block because the
    // options keep a pointer to it until route returns.
    if (given_mask) {
      given.resize(n.size());
      for (std::size_t r = 0; r < n.size(); ++r)
        if (given_mask[r]) given[r] = {given_outflow + r * s, s};
      o.given = &given;
    }
    if (progress) {
      // The share is cut down to whole thousandths, so 0.4567 is passed as 456 of 1000. Throwing
      // is how a non-zero answer gets out of net::route.
      o.progress = [progress, user_data](double share) {
        if (progress(user_data, static_cast<int64_t>(share * 1000.0), 1000, "routing") != 0)
          throw Cancelled{};
      };
    }
    // Both spans view the caller's arrays, so no copy of the flows is made here.
    net::ArrayLateral source({lateral, n.size() * s}, s);
    net::ArraySink sink({outflow, n.size() * s}, s);
    net::route(n, source, sink, o);
    return QVM_OK;
  } catch (const Cancelled&) {
    put_message(message, message_size, "qvm_network_route: cancelled; the outflow is incomplete");
    // Ahead of the general handler, so that rejected input gives QVM_BAD_INPUT and other routing
    // errors give QVM_FAILED.
    return QVM_CANCELLED;
  } catch (const net::InputError& e) {
    put_message(message, message_size, e.what());
    return QVM_BAD_INPUT;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "qvm_network_route: out of memory");
    return QVM_NO_MEMORY;
  } catch (const std::exception& e) {
    put_message(message, message_size, e.what());
    return QVM_FAILED;
  }
}

QVM_API qvm_status qvm_network_write_summary(const qvm_network* network, const char* path, const char* layer,
                                             int64_t start_seconds, int32_t interval_minutes, int64_t steps,
                                             const double* outflow, char* message, size_t message_size) {
  put_message(message, message_size, "");
  try {
    if (!network || !path || !outflow || steps < 1 || interval_minutes < 1)
      throw std::invalid_argument(
          "qvm_network_write_summary: give a network, a path, the outflow and at least one step");
    const std::size_t n = network->network.size(), t = static_cast<std::size_t>(steps);
    std::vector<net::ReachSummary> summary(n);
    // Each reach's whole series goes in with one call: with 24 steps, reach 1 takes values 24 to
    // 47.
    for (std::size_t r = 0; r < n; ++r) net::add_to_summary(summary[r], 0, {outflow + r * t, t});
    net::TimeAxis axis{start_seconds, interval_minutes, t};
    net::write_summary(path, layer && *layer ? layer : "network_summary", network->network, summary, axis,
                       network->source);
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "qvm_network_write_summary: out of memory");
    return QVM_NO_MEMORY;
  } catch (const std::exception& e) {
    put_message(message, message_size, e.what());
  }
  // Every std::exception other than bad_alloc ends here, so an error thrown while writing the file
  // also returns QVM_BAD_INPUT, not QVM_FAILED.
  return QVM_BAD_INPUT;
}

}  // extern "C"
