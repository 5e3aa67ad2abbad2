/*
 * Offers the ensemble library to C callers through two opaque handles. Loading builds an ensemble
 * handle with its drawn sample and an empty result frame; a results handle starts as a copy of
 * that frame with one slot per member. Running or setting members fills the slots, and the getters
 * and the writer read them. A results handle points back to its ensemble, which must therefore be
 * freed last. Members are numbered from 1, elements and hydrographs from 0.
 */
#include "quorvale/qvm_ensemble.h"

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "capi/message.hpp"
#include "ensemble/ensemble.hpp"

namespace en = quorvale::ensemble;
using quorvale::capi::put_message;

struct qvm_ensemble {
  en::Ensemble ensemble;
  en::Sample sample;
  en::RunResult frame;  // element names and grid, no members
};

// The owner is borrowed, not owned: reading hydrographs and writing files go through it, so
// freeing the ensemble first would leave the pointer dangling.
struct qvm_ensemble_results {
  const qvm_ensemble* owner = nullptr;
  en::RunResult result;
};

namespace {

// Every access to a member slot by number k from a caller passes this test before k - 1 is used as
// an index; it also covers NULL results.
bool member_in(const qvm_ensemble_results* r, int64_t k) {
  return r != nullptr && k >= 1 && k <= static_cast<int64_t>(r->result.members.size());
}

}  // namespace

extern "C" {

QVM_API qvm_status qvm_ensemble_load(const char* path, qvm_ensemble** out, char* message,
                                     size_t message_size) {
  put_message(message, message_size, "");
  if (out == nullptr || path == nullptr) {
    put_message(message, message_size, "qvm_ensemble_load: path or out is NULL");
    return QVM_BAD_INPUT;
  }
  *out = nullptr;
  try {
    // Owned here until release, so an exception on the way frees the half-built handle and the
    // caller's pointer stays NULL.
    auto e = std::make_unique<qvm_ensemble>();
    e->ensemble = en::load_ensemble(path);
    // Drawn once at load, so all runs and writes with this handle use the same sample.
    e->sample = en::draw(e->ensemble);
    e->frame = en::empty_result(e->ensemble);
    e->frame.members.clear();
    *out = e.release();
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    // This handler must stand before the one for std::exception, from which bad_alloc derives, or
    // lack of memory would be reported as bad input.
    put_message(message, message_size, "out of memory while reading the ensemble");
    return QVM_NO_MEMORY;
  } catch (const std::exception& ex) {
    put_message(message, message_size, ex.what());
    return QVM_BAD_INPUT;
  }
}

QVM_API void qvm_ensemble_free(qvm_ensemble* ensemble) {
  // Deleting NULL does nothing, so a failed load can be followed by this call.
  delete ensemble;
}

QVM_API int64_t qvm_ensemble_member_count(const qvm_ensemble* e) {
  return e ? e->ensemble.members : 0;
}
QVM_API int64_t qvm_ensemble_element_count(const qvm_ensemble* e) {
  return e ? static_cast<int64_t>(e->frame.elements.size()) : 0;
}
// The text belongs to the ensemble handle and is valid until that is freed; NULL marks an index
// out of range.
QVM_API const char* qvm_ensemble_element_name(const qvm_ensemble* e, int64_t i) {
  if (e == nullptr || i < 0 || i >= static_cast<int64_t>(e->frame.elements.size())) return nullptr;
  return e->frame.elements[static_cast<std::size_t>(i)].c_str();
}
QVM_API int64_t qvm_ensemble_hydrograph_count(const qvm_ensemble* e) {
  return e ? static_cast<int64_t>(e->ensemble.hydrographs.size()) : 0;
}
QVM_API const char* qvm_ensemble_hydrograph_element(const qvm_ensemble* e, int64_t i) {
  if (e == nullptr || i < 0 || i >= static_cast<int64_t>(e->ensemble.hydrographs.size())) return nullptr;
  return e->ensemble.hydrographs[static_cast<std::size_t>(i)].c_str();
}
QVM_API int64_t qvm_ensemble_ordinate_count(const qvm_ensemble* e) {
  return e ? e->frame.ordinates : 0;
}
QVM_API int64_t qvm_ensemble_start_time(const qvm_ensemble* e) {
  return e ? e->frame.start : 0;
}
QVM_API int64_t qvm_ensemble_interval_minutes(const qvm_ensemble* e) {
  return e ? e->frame.interval_minutes : 0;
}

QVM_API qvm_status qvm_ensemble_results_new(const qvm_ensemble* e, qvm_ensemble_results** out, char* message,
                                            size_t message_size) {
  put_message(message, message_size, "");
  if (e == nullptr || out == nullptr) {
    put_message(message, message_size, "qvm_ensemble_results_new: ensemble or out is NULL");
    return QVM_BAD_INPUT;
  }
  try {
    auto r = std::make_unique<qvm_ensemble_results>();
    r->owner = e;
    r->result = e->frame;
    // One slot for each member of the ensemble, even when only some are run later, so member k is
    // at k - 1 in every results handle.
    r->result.members.resize(static_cast<std::size_t>(e->ensemble.members));
    *out = r.release();
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "out of memory");
    return QVM_NO_MEMORY;
  }
}

QVM_API void qvm_ensemble_results_free(qvm_ensemble_results* results) {
  delete results;
}

// Runs members first to last on a worker thread while the calling thread waits for counts and
// passes them to the callback. Finished members are moved into the results only after the worker
// has ended, so an exception from the run leaves the results as they were.
QVM_API qvm_status qvm_ensemble_run(const qvm_ensemble* e, int64_t first, int64_t last, int64_t threads,
                                    qvm_progress_fn progress, void* progress_data,
                                    qvm_ensemble_results* results, char* message, size_t message_size) {
  put_message(message, message_size, "");
  // The slots and element arrays are sized for one ensemble, so results made for another would be
  // indexed wrongly.
  if (e == nullptr || results == nullptr || results->owner != e) {
    put_message(message, message_size,
                "qvm_ensemble_run: no ensemble, or results not made for this ensemble");
    return QVM_BAD_INPUT;
  }
  const int64_t n = e->ensemble.members;
  // Zero for both means all members; in an ensemble without members this gives 1 to 0, which the
  // next test refuses.
  if (first == 0 && last == 0) first = 1, last = n;
  if (first < 1 || last > n || first > last || threads < 0 || threads > 1024) {
    put_message(message, message_size,
                "qvm_ensemble_run: members " + std::to_string(first) + " to " + std::to_string(last) +
                    " on " + std::to_string(threads) +
                    " threads; give 1 <= first <= last <= " + std::to_string(n) + " and 0 to 1024 threads");
    return QVM_BAD_INPUT;
  }
  try {
    // Set on this thread and read by the run through the pointer in the options, hence atomic.
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::condition_variable changed;
    // The mutex guards done and finished, which the worker side writes and the loop below reads.
    int64_t done = 0, total = last - first + 1;
    bool finished = false;
    en::RunOptions options;
    options.threads = static_cast<int>(threads);
    options.first = first, options.last = last;
    options.stop = &stop;
    // Only stores the newest count and wakes the caller's thread, so a slow callback does not hold
    // up the members.
    options.progress = [&](int64_t d, int64_t) {
      std::lock_guard<std::mutex> lock(mutex);
      done = d;
      changed.notify_all();
    };
    en::RunResult run;
    std::exception_ptr failure;
    std::thread worker([&] {
      try {
        run = en::run_ensemble(e->ensemble, e->sample, options);
      } catch (...) {
        // An exception leaving a thread's function would end the whole process, so it is carried
        // over and rethrown after the join.
        failure = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(mutex);
      finished = true;
      changed.notify_all();
    });
    {
      // The callback runs here, on the caller's thread; the members go on meanwhile.
      std::unique_lock<std::mutex> lock(mutex);
      int64_t told = 0;
      while (true) {
        // Testing the condition under the lock covers spurious wake-ups and a notice sent before
        // the wait began.
        changed.wait(lock, [&] { return finished || done != told; });
        // A new count is handled before the finish, so the last one is still told when both arrive
        // together. After a stop the callback is not called again.
        if (done != told && progress != nullptr && !stop) {
          told = done;
          // Unlocked during the callback so that progress can be stored meanwhile. Counts may be
          // skipped: if 3 is being told while done reaches 7, the next call tells 7.
          lock.unlock();
          const bool halt = progress(progress_data, told, total, "members") != 0;
          lock.lock();
          if (halt) stop = true;
        } else if (finished) {
          break;
        } else {
          // Without a callback, or after a stop, the count is marked as told; otherwise the wait
          // would return at once each time and the loop would spin.
          told = done;
        }
      }
    }
    // After the join nothing else touches run or failure, so they are read without the lock.
    worker.join();
    if (failure) std::rethrow_exception(failure);
    std::string failed;
    for (int64_t k = first; k <= last; ++k) {
      auto& m = run.members[static_cast<std::size_t>(k - 1)];
      if (m.status == en::MemberResult::Status::Failed)
        failed += "member " + std::to_string(k) + ": " + m.error + "\n";
      // Slots of members not run keep what they held, so runs of 1 to 10 and then 11 to 20 can
      // fill the same results. The error text is collected above, before the move takes it away.
      if (m.status != en::MemberResult::Status::NotRun)
        results->result.members[static_cast<std::size_t>(k - 1)] = std::move(m);
    }
    // A stop outranks failed members, whose errors are then appended to the message. It also
    // counts when the callback asks for it at the very last count.
    if (stop) {
      put_message(message, message_size, "stopped; the members done are kept\n" + failed);
      return QVM_CANCELLED;
    }
    if (!failed.empty()) {
      put_message(message, message_size, failed);
      return QVM_FAILED;
    }
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "out of memory while running the ensemble");
    return QVM_NO_MEMORY;
  } catch (const std::exception& ex) {
    put_message(message, message_size, ex.what());
    return QVM_FAILED;
  }
}

QVM_API int32_t qvm_ensemble_member_status(const qvm_ensemble_results* r, int64_t k) {
  // Status -1 means there is no such member or no results.
  if (!member_in(r, k)) return -1;
  switch (r->result.members[static_cast<std::size_t>(k - 1)].status) {
    case en::MemberResult::Status::Computed:
      return QVM_ENSEMBLE_COMPUTED;
    case en::MemberResult::Status::Failed:
      return QVM_ENSEMBLE_FAILED;
    default:
      return QVM_ENSEMBLE_NOT_RUN;
  }
}

// The text lives in the member's slot, so the pointer ends with the results handle or when a run
// or a set replaces that member.
QVM_API const char* qvm_ensemble_member_error(const qvm_ensemble_results* r, int64_t k) {
  return member_in(r, k) ? r->result.members[static_cast<std::size_t>(k - 1)].error.c_str() : nullptr;
}

// The caller provides the space: one value per element in peak, time_of_peak and volume, and
// hydrographs times ordinates in the optional hydrographs array.
QVM_API qvm_status qvm_ensemble_member_get(const qvm_ensemble_results* r, int64_t k, double* peak,
                                           int64_t* time_of_peak, double* volume, double* hydrographs,
                                           double* seconds, char* message, size_t message_size) {
  put_message(message, message_size, "");
  if (!member_in(r, k) || peak == nullptr || time_of_peak == nullptr || volume == nullptr) {
    put_message(message, message_size,
                "qvm_ensemble_member_get: no results, a NULL array or member out of range");
    return QVM_BAD_INPUT;
  }
  const auto& m = r->result.members[static_cast<std::size_t>(k - 1)];
  const std::size_t n = r->result.elements.size();
  const auto ordinates = static_cast<std::size_t>(r->result.ordinates);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < n; ++i) {
    // A member without values has empty arrays. Its peaks and volumes are given as NaN, but its
    // times as 0, since an integer has no NaN; the status tells such a 0 from a real time.
    const bool has = i < m.peak.size();
    peak[i] = has ? m.peak[i] : nan;
    volume[i] = has ? m.volume[i] : nan;
    time_of_peak[i] = has ? m.time_of_peak[i] : 0;
  }
  if (hydrographs != nullptr) {
    for (std::size_t h = 0; h < r->owner->ensemble.hydrographs.size(); ++h) {
      for (std::size_t t = 0; t < ordinates; ++t) {
        // One hydrograph after another: with 24 ordinates, ordinate 3 of hydrograph 1 is at 1 * 24
        // + 3 = 27.
        hydrographs[h * ordinates + t] = h < m.hydrographs.size() ? m.hydrographs[h][t] : nan;
      }
    }
  }
  if (seconds != nullptr) *seconds = m.seconds;
  return QVM_OK;
}

// The counterpart of the getter, with the same array sizes and layout; it replaces the whole slot,
// whatever it held.
QVM_API qvm_status qvm_ensemble_member_set(qvm_ensemble_results* r, int64_t k, int32_t status,
                                           const char* error, const double* peak, const int64_t* time_of_peak,
                                           const double* volume, const double* hydrographs, double seconds,
                                           char* message, size_t message_size) {
  put_message(message, message_size, "");
  if (!member_in(r, k) || status < QVM_ENSEMBLE_NOT_RUN || status > QVM_ENSEMBLE_FAILED ||
      (status == QVM_ENSEMBLE_COMPUTED &&
       (peak == nullptr || time_of_peak == nullptr || volume == nullptr))) {
    put_message(message, message_size,
                "qvm_ensemble_member_set: no results, member out of range, a bad status or "
                "a NULL array for a computed member");
    return QVM_BAD_INPUT;
  }
  try {
    // Built apart and moved in at the end, so running out of memory leaves the old member
    // unchanged.
    en::MemberResult m;
    m.status = status == QVM_ENSEMBLE_COMPUTED ? en::MemberResult::Status::Computed
               : status == QVM_ENSEMBLE_FAILED ? en::MemberResult::Status::Failed
                                               : en::MemberResult::Status::NotRun;
    m.error = error ? error : "";
    m.seconds = seconds;
    const std::size_t n = r->result.elements.size();
    // The three arrays are taken together or not at all, and for a failed member too; hydrographs
    // are taken for a computed member only.
    if (peak && time_of_peak && volume) {
      m.peak.assign(peak, peak + n);
      m.time_of_peak.assign(time_of_peak, time_of_peak + n);
      m.volume.assign(volume, volume + n);
    }
    const auto ordinates = static_cast<std::size_t>(r->result.ordinates);
    if (hydrographs != nullptr && status == QVM_ENSEMBLE_COMPUTED) {
      for (std::size_t h = 0; h < r->owner->ensemble.hydrographs.size(); ++h) {
        m.hydrographs.emplace_back(hydrographs + h * ordinates, hydrographs + (h + 1) * ordinates);
      }
    }
    r->result.members[static_cast<std::size_t>(k - 1)] = std::move(m);
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "out of memory");
    return QVM_NO_MEMORY;
  }
}

QVM_API qvm_status qvm_ensemble_write(const qvm_ensemble_results* r, const char* gpkg_path,
                                      const char* netcdf_path, char* message, size_t message_size) {
  put_message(message, message_size, "");
  if (r == nullptr || gpkg_path == nullptr || gpkg_path[0] == '\0') {
    put_message(message, message_size, "qvm_ensemble_write: no results or no GeoPackage path");
    return QVM_BAD_INPUT;
  }
  try {
    en::write_ensemble_geopackage(r->owner->ensemble, r->owner->sample, r->result, gpkg_path);
    // The netCDF file is optional: NULL or an empty path skips it. It comes second, so if it fails
    // the GeoPackage step has already completed.
    if (netcdf_path != nullptr && netcdf_path[0] != '\0') {
      en::write_ensemble_netcdf(r->owner->ensemble, r->owner->sample, r->result, netcdf_path);
    }
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "out of memory while writing the results");
    return QVM_NO_MEMORY;
  } catch (const std::exception& ex) {
    put_message(message, message_size, ex.what());
    return QVM_FAILED;
  }
}

}  // extern "C"
