/*
 * Offers C callers functions that load, check and run an event model and read back its results. A
 * model is loaded first and then passed to the run; the results keep a pointer to it, so it must
 * outlive them for the summary and series calls. Handles made by the load, check and run calls
 * belong to the caller and go back through the matching free function. The status calls put a text
 * into the caller's message buffer, while the plain readers answer a bad index with a null pointer
 * or a fixed number.
 */
#include "quorvale/qvm_event.h"

#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "capi/message.hpp"
#include "event/event.hpp"
#include "event/session.hpp"

namespace ev = quorvale::event;
using quorvale::capi::put_message;

// Wraps the loaded model so that C code sees an opaque pointer. Functions here that take the model
// only read it, through a const pointer.
struct qvm_event_model {
  ev::Model model;
};

// The list behind a check. The texts handed out by the problem readers point into these entries,
// so they last until the list is freed.
struct qvm_event_problems {
  std::vector<ev::Problem> problems;
};

// Session and units are filled by the run and not changed afterwards; the readers return pointers
// into them, valid until the results are freed.
struct qvm_event_results {
  // Borrowed, not owned: freeing the results leaves the model alone, but freeing the model first
  // leaves this pointer dangling.
  const qvm_event_model* model = nullptr;
  ev::Session session;
  std::vector<std::vector<std::string>> units;  // of each element's quantities, in the model's unit system
};

namespace {

// Stands for "no value" in the doubles handed to C, where an optional cannot be passed. A caller
// must test it with isnan, since NaN compares unequal even to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Ends each item with a newline, the last one too, so that further text can be appended directly.
// An empty list gives an empty text.
std::string lines(const std::vector<std::string>& items) {
  std::string all;
  for (const auto& item : items) all += item + "\n";
  return all;
}

// The sign is tested before the cast because -1 as an unsigned size would become a huge number.
// With a size of 3, indexes 0 to 2 pass.
bool in_range(int64_t index, std::size_t size) {
  return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Folds a null handle and an index out of range into one null answer, so the results readers need
// a single test before they touch an element.
const ev::ElementResult* element_result(const qvm_event_results* results, int64_t element) {
  if (results == nullptr || !in_range(element, results->session.result.elements.size())) return nullptr;
  return &results->session.result.elements[static_cast<std::size_t>(element)];
}

// Gives the problem readers the same combined test for a null list and a bad index.
const ev::Problem* problem(const qvm_event_problems* problems, int64_t index) {
  if (problems == nullptr || !in_range(index, problems->problems.size())) return nullptr;
  return &problems->problems[static_cast<std::size_t>(index)];
}

// Looks in the model, not in the results, so names, kinds and links can be read before a run.
const ev::Element* element_of(const qvm_event_model* model, int64_t element) {
  if (model == nullptr || !in_range(element, model->model.elements.size())) return nullptr;
  return &model->model.elements[static_cast<std::size_t>(element)];
}

// The elements whose series are kept for a series choice: as the GeoPackage writer picks them.
bool keeps_series(const ev::Element& e, ev::SeriesChoice choice) {
  // With Outlets, an element is kept when nothing lies downstream of it or when it has an observed
  // series to compare with. With None, both halves are false.
  return choice == ev::SeriesChoice::All ||
         (choice == ev::SeriesChoice::Outlets && (!e.downstream || !e.observed.empty()));
}

// Runs on a thread of its own while the calling thread answers the progress: the runner's threads hand each
// report over and wait for the callback's answer, so that the callback runs on the caller's thread (a
// binding's interpreter or a GUI may need that) and a request to stop takes effect at once.
ev::Session run_with_progress(const ev::Model& model, ev::RunOptions run, qvm_progress_fn progress,
                              void* data) {
  // Guards the flags and counts declared below, which are shared by the runner's threads and the
  // calling thread.
  std::mutex mutex;
  std::condition_variable changed;
  bool pending = false, answered = false, finished = false, stop = false;
  std::size_t done = 0, total = 0;
  // The reporting thread sleeps here until the calling thread has answered. Because stop is set
  // before answered, a cancel check made after this returns already sees the request.
  run.progress = [&](std::size_t d, std::size_t t) {
    std::unique_lock<std::mutex> lock(mutex);
    done = d, total = t, pending = true, answered = false;
    changed.notify_all();
    changed.wait(lock, [&] { return answered; });
  };
  // Takes the same lock as the loop below, so it would block for the whole callback if that loop
  // kept the lock while calling out.
  run.cancel = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return stop;
  };
  ev::Session session;
  std::exception_ptr failure;
  std::thread worker([&] {
    // An exception leaving a thread's function ends the process, so it is caught and carried over
    // to the calling thread.
    try {
      session = ev::run_session(model, run);
    } catch (...) {
      failure = std::current_exception();
    }
    // Setting the flag under the lock keeps the waiting loop from missing it between its test and
    // its sleep. This is also reached after a failure; otherwise the loop would wait forever.
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    changed.notify_all();
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      // The condition is tested again after every wake, so spurious wakes do no harm and a notice
      // sent before the wait is not lost.
      changed.wait(lock, [&] { return pending || finished; });
      if (pending) {
        // Copied while the lock is held, since another report may overwrite the counts once it is
        // released.
        const auto d = static_cast<int64_t>(done), t = static_cast<int64_t>(total);
        lock.unlock();
        const bool asked_to_stop = progress(data, d, t, "elements") != 0;
        lock.lock();
        // Once asked for, a stop stays: a later callback that returns 0 does not withdraw it.
        stop = stop || asked_to_stop;
        pending = false, answered = true;
        changed.notify_all();
      } else if (finished) {
        break;
      }
    }
  }
  // Session and failure are written by the worker without the lock; joining first makes them
  // visible here and safe to read.
  worker.join();
  // Rethrown on the calling thread, so that qvm_event_run can handle running out of memory as it
  // does for a run without progress.
  if (failure) std::rethrow_exception(failure);
  return session;
}

}  // namespace

extern "C" {

// The out pointer is nulled before loading and set only when loading succeeds, so after a failure
// there is nothing to free.
QVM_API qvm_status qvm_event_load(const char* path, qvm_event_model** out, char* message,
                                  size_t message_size) {
  put_message(message, message_size, "");
  if (out == nullptr) {
    put_message(message, message_size, "qvm_event_load: no place for the model was given (out is NULL)");
    return QVM_BAD_INPUT;
  }
  *out = nullptr;
  if (path == nullptr) {
    put_message(message, message_size, "qvm_event_load: no model file was given (path is NULL)");
    return QVM_BAD_INPUT;
  }
  try {
    *out = new qvm_event_model{ev::load_model(path)};
    // The caller now owns the model and releases it with qvm_event_model_free.
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    // This handler has to come before the one for std::exception, the base class, which would
    // otherwise turn lack of memory into bad input.
    put_message(message, message_size, "out of memory while reading the model");
    return QVM_NO_MEMORY;
  } catch (const std::exception& e) {
    put_message(message, message_size, e.what());
  }
  return QVM_BAD_INPUT;
}

QVM_API void qvm_event_model_free(qvm_event_model* model) {
  delete model;
}

// Unlike loading, a check hands out a list on bad input too, so the caller frees it after QVM_OK
// and QVM_BAD_INPUT alike. An empty list goes with QVM_OK. Only a missing out pointer or lack of
// memory leaves no list.
QVM_API qvm_status qvm_event_check(const char* path, qvm_event_problems** out, char* message,
                                   size_t message_size) {
  put_message(message, message_size, "");
  if (out == nullptr) {
    put_message(message, message_size, "qvm_event_check: no place for the problems was given (out is NULL)");
    return QVM_BAD_INPUT;
  }
  *out = nullptr;
  try {
    // Held by a unique_ptr until it is released into out, so an exception while the problems are
    // filled in does not leak it.
    auto list = std::make_unique<qvm_event_problems>();
    if (path == nullptr) {
      list->problems.push_back({"", 0, 0, "", "no model file was given", "no model file was given"});
      put_message(message, message_size, "no model file was given");
      *out = list.release();
      return QVM_BAD_INPUT;
    }
    try {
      (void)ev::load_model(path);
      *out = list.release();
      return QVM_OK;
    } catch (const ev::ModelError& e) {
      // A model error can carry several problems with their places; the general handler further
      // down has only a text and records line and column as 0.
      list->problems = ev::problems_of(e, path);
      put_message(message, message_size, e.what());
    } catch (const std::bad_alloc&) {
      // Passed on to the outer handler, so that lack of memory is not listed as a problem of the
      // model file.
      throw;
    } catch (const std::exception& e) {
      list->problems.push_back({path, 0, 0, "", e.what(), std::string(path) + ": " + e.what()});
      put_message(message, message_size, e.what());
    }
    *out = list.release();
    return QVM_BAD_INPUT;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "out of memory while checking the model");
    return QVM_NO_MEMORY;
  }
}

QVM_API int64_t qvm_event_problem_count(const qvm_event_problems* problems) {
  return problems ? static_cast<int64_t>(problems->problems.size()) : 0;
}
QVM_API const char* qvm_event_problem_file(const qvm_event_problems* problems, int64_t index) {
  const auto* p = problem(problems, index);
  return p ? p->file.c_str() : nullptr;
}
// A bad index gives -1, which differs from the 0 recorded for problems without a known place.
QVM_API int64_t qvm_event_problem_line(const qvm_event_problems* problems, int64_t index) {
  const auto* p = problem(problems, index);
  return p ? p->line : -1;
}
QVM_API int64_t qvm_event_problem_column(const qvm_event_problems* problems, int64_t index) {
  const auto* p = problem(problems, index);
  return p ? p->column : -1;
}
QVM_API const char* qvm_event_problem_key(const qvm_event_problems* problems, int64_t index) {
  const auto* p = problem(problems, index);
  return p ? p->key.c_str() : nullptr;
}
QVM_API const char* qvm_event_problem_message(const qvm_event_problems* problems, int64_t index) {
  const auto* p = problem(problems, index);
  return p ? p->message.c_str() : nullptr;
}
QVM_API void qvm_event_problems_free(qvm_event_problems* problems) {
  delete problems;
}

QVM_API int64_t qvm_event_element_count(const qvm_event_model* model) {
  return model ? static_cast<int64_t>(model->model.elements.size()) : 0;
}
QVM_API const char* qvm_event_element_name(const qvm_event_model* model, int64_t element) {
  const auto* e = element_of(model, element);
  return e ? e->name.c_str() : nullptr;
}
QVM_API const char* qvm_event_element_kind(const qvm_event_model* model, int64_t element) {
  const auto* e = element_of(model, element);
  return e ? ev::kind_name(e->kind) : nullptr;
}
// Three kinds of answer: an index of 0 or more for the next element, -1 for an element with none,
// and -2 for a null model or a bad index.
QVM_API int64_t qvm_event_element_downstream(const qvm_event_model* model, int64_t element) {
  const auto* e = element_of(model, element);
  if (e == nullptr) return -2;
  return e->downstream ? static_cast<int64_t>(*e->downstream) : -1;
}
QVM_API int64_t qvm_event_ordinate_count(const qvm_event_model* model) {
  return model ? static_cast<int64_t>(model->model.control.ordinate_count) : 0;
}
QVM_API int64_t qvm_event_interval_minutes(const qvm_event_model* model) {
  return model ? model->model.control.interval_minutes : 0;
}
QVM_API int64_t qvm_event_start_time(const qvm_event_model* model) {
  return model ? model->model.control.start : 0;
}
QVM_API const char* qvm_event_unit_system(const qvm_event_model* model) {
  if (model == nullptr) return nullptr;
  return model->model.control.units == ev::UnitSystem::SI ? "SI" : "US";
}

// Sets every option that qvm_event_run reads. Callers should start from this and then change
// single fields, because an unset field would hold garbage.
QVM_API void qvm_event_run_options_init(qvm_event_run_options* options) {
  if (options == nullptr) return;
  options->threads = 0;
  options->series = QVM_EVENT_SERIES_ALL;
  options->output = nullptr;
  options->progress = nullptr;
  options->progress_data = nullptr;
}

QVM_API qvm_status qvm_event_run(const qvm_event_model* model, const qvm_event_run_options* options,
                                 qvm_event_results** out, char* message, size_t message_size) {
  put_message(message, message_size, "");
  if (out == nullptr) {
    put_message(message, message_size, "qvm_event_run: no place for the results was given (out is NULL)");
    return QVM_BAD_INPUT;
  }
  *out = nullptr;
  qvm_event_run_options given;
  qvm_event_run_options_init(&given);
  // Null options mean the defaults set just above. Otherwise the caller's struct replaces them
  // whole, so a field left at zero does not fall back to its default.
  if (options != nullptr) given = *options;
  // Collects all the argument problems, one per line, so that a caller with both a bad thread
  // count and a bad series choice learns of both at once.
  std::string problems;
  if (model == nullptr) problems += "qvm_event_run: no model was given (model is NULL)\n";
  if (given.threads < 0 || given.threads > 1024) {
    problems +=
        "qvm_event_run: threads is " + std::to_string(given.threads) + "; give 0 (every core) to 1024\n";
  }
  if (given.series < QVM_EVENT_SERIES_ALL || given.series > QVM_EVENT_SERIES_NONE) {
    problems += "qvm_event_run: series is " + std::to_string(given.series) +
                "; give QVM_EVENT_SERIES_ALL (0), _OUTLETS (1) or _NONE (2)\n";
  }
  if (given.output != nullptr && given.output[0] == '\0') {
    problems += "qvm_event_run: output is an empty text; give a path ending in .gpkg, or NULL for no file\n";
  }
  if (model == nullptr || !problems.empty()) {  // (a null model is among the problems)
    put_message(message, message_size, problems);
    return QVM_BAD_INPUT;
  }
  try {
    auto results = std::make_unique<qvm_event_results>();
    results->model = model;
    ev::RunOptions run;
    run.threads = static_cast<int>(given.threads);
    run.series = given.series == QVM_EVENT_SERIES_NONE      ? ev::SeriesChoice::None
                 : given.series == QVM_EVENT_SERIES_OUTLETS ? ev::SeriesChoice::Outlets
                                                            : ev::SeriesChoice::All;
    const std::string output = given.output ? given.output : "";
    if (given.progress == nullptr) {
      results->session = ev::run_session(model->model, run);
    } else {
      results->session = run_with_progress(model->model, run, given.progress, given.progress_data);
    }
    // Written before the series are dropped below, while the session still holds everything the
    // run produced.
    if (!output.empty()) ev::write_session(model->model, results->session, output, run.series);
    // These references point into the results object on the heap; releasing the unique_ptr hands
    // that object over without moving it, so they stay valid below.
    const std::string& write_error = results->session.write_error;
    ev::Session& s = results->session;
    for (std::size_t i = 0; i < model->model.elements.size(); ++i) {
      if (!keeps_series(model->model.elements[i], run.series)) {
        // Swapping with an empty vector gives the memory back, which clear() need not do. The
        // summary, errors and warnings of the element remain.
        std::vector<ev::Quantity>().swap(s.result.elements[i].quantities);
      }
    }
    // Built after the dropping, so units[i][j] always belongs to quantities[j] of element i, and a
    // dropped element has an empty list.
    results->units.resize(s.result.elements.size());
    for (std::size_t i = 0; i < s.result.elements.size(); ++i) {
      for (const auto& q : s.result.elements[i].quantities) {
        results->units[i].push_back(ev::output_unit(model->model.control.units, q.unit));
      }
    }
    *out = results.release();
    // Tested first, because any_failed also counts elements that were never computed and would
    // report a cancelled run as failed. The results are already in out for all the returns below,
    // so the caller frees them whatever the status.
    if (s.result.cancelled) {
      std::size_t computed = 0;
      for (const auto& r : s.result.elements) computed += r.status == ev::ElementResult::Status::Computed;
      put_message(message, message_size,
                  "cancelled after " + std::to_string(computed) + " of " +
                      std::to_string(model->model.elements.size()) +
                      " elements were computed; no results file was written\n" + lines(s.errors));
      return QVM_CANCELLED;
    }
    if (!write_error.empty()) {
      put_message(message, message_size, write_error + "\n" + lines(s.errors));
      return QVM_FAILED;
    }
    if (s.result.any_failed()) {
      std::string text = lines(s.errors);
      if (!output.empty() && s.written != output) {
        text += output + " was kept as it was; the results of this run are in " + s.written + "\n";
      }
      put_message(message, message_size, text);
      return QVM_FAILED;
    }
    // Warnings decide the status only when nothing failed, so QVM_WARNING means that all elements
    // were computed.
    if (!s.warnings.empty()) {
      put_message(message, message_size, lines(s.warnings));
      return QVM_WARNING;
    }
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "out of memory while running the model");
    return QVM_NO_MEMORY;
  }
}

QVM_API void qvm_event_results_free(qvm_event_results* results) {
  delete results;
}

QVM_API const char* qvm_event_results_written(const qvm_event_results* results) {
  return results ? results->session.written.c_str() : nullptr;
}

QVM_API qvm_status qvm_event_results_summary(const qvm_event_results* results, int64_t element,
                                             qvm_event_summary* summary, char* message, size_t message_size) {
  put_message(message, message_size, "");
  // The lookup covers null results as well, so both cases share one message.
  if (summary == nullptr || element_result(results, element) == nullptr) {
    put_message(message, message_size,
                summary == nullptr ? "qvm_event_results_summary: summary is NULL"
                                   : "qvm_event_results_summary: no results, or element " +
                                         std::to_string(element) + " is out of range");
    return QVM_BAD_INPUT;
  }
  const ev::SummaryRow row =
      ev::summary_row(results->model->model, results->session.result, static_cast<std::size_t>(element));
  auto value = [](const std::optional<double>& v) { return v ? *v : kNaN; };
  // The row gives its status as text; anything other than "computed" or "failed" becomes not
  // computed.
  summary->status = row.status == "computed" ? QVM_EVENT_COMPUTED
                    : row.status == "failed" ? QVM_EVENT_ELEMENT_FAILED
                                             : QVM_EVENT_NOT_COMPUTED;
  summary->drainage_area = value(row.drainage_area);
  summary->peak_flow = value(row.peak_flow);
  // A missing time comes out as 0 and not as NaN like the other values.
  summary->time_of_peak = row.time_of_peak.value_or(0);
  summary->volume = value(row.volume);
  summary->depth = value(row.depth);
  summary->precipitation = value(row.precipitation);
  summary->excess = value(row.excess);
  summary->nash_sutcliffe = value(row.nash_sutcliffe);
  summary->kling_gupta = value(row.kling_gupta);
  summary->peak_error_percent = value(row.peak_error_percent);
  summary->volume_error_percent = value(row.volume_error_percent);
  summary->warning_count = static_cast<int64_t>(row.warning_count);
  return QVM_OK;
}

QVM_API const char* qvm_event_results_error(const qvm_event_results* results, int64_t element) {
  const auto* r = element_result(results, element);
  return r ? r->error.c_str() : nullptr;
}

QVM_API const char* qvm_event_results_warning(const qvm_event_results* results, int64_t element,
                                              int64_t warning) {
  const auto* r = element_result(results, element);
  // The warning's own index is checked separately; qvm_event_summary's warning_count tells how
  // many there are.
  if (r == nullptr || !in_range(warning, r->warnings.size())) return nullptr;
  return r->warnings[static_cast<std::size_t>(warning)].c_str();
}

QVM_API int64_t qvm_event_results_quantity_count(const qvm_event_results* results, int64_t element) {
  const auto* r = element_result(results, element);
  return r ? static_cast<int64_t>(r->quantities.size()) : 0;
}

QVM_API const char* qvm_event_results_quantity_name(const qvm_event_results* results, int64_t element,
                                                    int64_t quantity) {
  const auto* r = element_result(results, element);
  if (r == nullptr || !in_range(quantity, r->quantities.size())) return nullptr;
  return r->quantities[static_cast<std::size_t>(quantity)].name.c_str();
}

QVM_API const char* qvm_event_results_quantity_unit(const qvm_event_results* results, int64_t element,
                                                    int64_t quantity) {
  const auto* r = element_result(results, element);
  if (r == nullptr || !in_range(quantity, r->quantities.size())) return nullptr;
  // The check on the quantities covers this table too, since the run gives both the same shape.
  return results->units[static_cast<std::size_t>(element)][static_cast<std::size_t>(quantity)].c_str();
}

// Copies one named series into the caller's array, which must have exactly as many places as the
// run has ordinates.
QVM_API qvm_status qvm_event_results_series(const qvm_event_results* results, int64_t element,
                                            const char* quantity, double* values, int64_t size, char* message,
                                            size_t message_size) {
  put_message(message, message_size, "");
  const auto* r = element_result(results, element);
  if (r == nullptr || quantity == nullptr || values == nullptr) {
    put_message(message, message_size,
                "qvm_event_results_series: no results, no quantity or no values, or element " +
                    std::to_string(element) + " is out of range");
    return QVM_BAD_INPUT;
  }
  const ev::Model& model = results->model->model;
  const auto n = static_cast<int64_t>(model.control.ordinate_count);
  // A larger array is refused as well as a smaller one, so a caller cannot mistake unfilled places
  // for results.
  if (size != n) {
    put_message(message, message_size,
                "qvm_event_results_series: size is " + std::to_string(size) + "; the run has " +
                    std::to_string(n) + " ordinates");
    return QVM_BAD_INPUT;
  }
  try {
    const auto series =
        ev::element_series(model, results->session.result, static_cast<std::size_t>(element), quantity);
    if (!series) {
      // Lists the names that were kept, so that a misspelt quantity can be told from an element
      // whose series were dropped by the series choice.
      std::string have;
      for (const auto& q : r->quantities) have += (have.empty() ? "" : ", ") + q.name;
      put_message(message, message_size,
                  "element '" + model.elements[static_cast<std::size_t>(element)].name + "' has no series '" +
                      quantity + "' in these results (" + (have.empty() ? "none kept" : "it has: " + have) +
                      ")");
      return QVM_BAD_INPUT;
    }
    // A series shorter than the run is padded: with 5 ordinates and 3 values, the last two places
    // become NaN.
    for (int64_t k = 0; k < n; ++k)
      values[k] = k < static_cast<int64_t>(series->size()) ? (*series)[k] : kNaN;
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "out of memory");
    return QVM_NO_MEMORY;
  }
}

}  // extern "C"
