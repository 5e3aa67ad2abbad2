/*
 * Puts a C interface over the event model: a caller loads a model file into an opaque handle, runs
 * it and then frees it. Exceptions derived from std::exception become a return code and a text in
 * the caller's buffer. A run writes its results file before it reports failed elements, so that
 * code still comes with results on disk.
 */
#include "quorvale/qvm_event.h"

#include <cstring>
#include <new>
#include <string>

#include "event/event.hpp"

struct qvm_event_model {
  quorvale::event::Model model;
};

namespace {
// Copies at most size - 1 bytes and closes with a zero, so longer text is cut: "abcdef" into 4
// bytes gives "abc". A null or empty buffer is left alone.
void put(const std::string& text, char* message, size_t size) {
  if (message == nullptr || size == 0) return;
  const size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(message, text.data(), n);
  message[n] = '\0';
}
}  // namespace

extern "C" QVM_API int qvm_event_load(const char* path, qvm_event_model** model, char* message,
                                      size_t message_size) {
  if (model == nullptr) return QVM_EVENT_BAD_INPUT;
  *model = nullptr;
  put("", message, message_size);
  if (path == nullptr) {
    put("no model file was given", message, message_size);
    return QVM_EVENT_BAD_INPUT;
  }
  try {
    // If load_model throws, the language releases the memory from new, and *model keeps the null
    // set above.
    auto* handle = new qvm_event_model{quorvale::event::load_model(path)};
    *model = handle;
    return QVM_EVENT_OK;
  } catch (const std::bad_alloc&) {
    put("out of memory while reading the model", message, message_size);
  } catch (const std::exception& e) {
    put(e.what(), message, message_size);
  }
  return QVM_EVENT_BAD_INPUT;
}

extern "C" QVM_API size_t qvm_event_element_count(const qvm_event_model* model) {
  return model ? model->model.elements.size() : 0;
}

extern "C" QVM_API int qvm_event_run(const qvm_event_model* model, int threads, const char* gpkg_path,
                                     char* message, size_t message_size) {
  put("", message, message_size);
  if (model == nullptr || gpkg_path == nullptr) {
    put("no model or no results path was given", message, message_size);
    return QVM_EVENT_BAD_INPUT;
  }
  try {
    quorvale::event::RunOptions options;
    options.threads = threads;
    const auto result = quorvale::event::run_model(model->model, options);
    const std::string written = quorvale::event::write_run_geopackage(model->model, result, gpkg_path);
    if (!result.any_failed()) return QVM_EVENT_OK;
    std::string failed =
        written != gpkg_path
            ? gpkg_path + std::string(" was kept; the results were written to ") + written + "\n"
            : std::string();
    for (size_t i = 0; i < result.elements.size(); ++i) {
      // The results are matched to the model's elements by index, so both lists must have the same
      // order.
      if (result.elements[i].status != quorvale::event::ElementResult::Status::Computed) {
        failed += model->model.elements[i].name + ": " + result.elements[i].error + "\n";
      }
    }
    put(failed, message, message_size);
    return QVM_EVENT_ELEMENT_FAILED;
  } catch (const std::exception& e) {
    put(e.what(), message, message_size);
    return QVM_EVENT_BAD_INPUT;
  }
}

extern "C" QVM_API void qvm_event_free(qvm_event_model* model) {
  delete model;
}
