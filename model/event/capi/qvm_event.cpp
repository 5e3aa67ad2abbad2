#include "quorvale/qvm_event.h"

#include <cstring>
#include <new>
#include <string>

#include "capi/message.hpp"
#include "event/event.hpp"

struct qvm_event_model {
  quorvale::event::Model model;
};

namespace {
using quorvale::capi::put_message;
}  // namespace

extern "C" QVM_API int qvm_event_load(const char* path, qvm_event_model** model, char* message,
                                      size_t message_size) {
  if (model == nullptr) return QVM_EVENT_BAD_INPUT;
  *model = nullptr;
  put_message(message, message_size, "");
  if (path == nullptr) {
    put_message(message, message_size, "no model file was given");
    return QVM_EVENT_BAD_INPUT;
  }
  try {
    auto* handle = new qvm_event_model{quorvale::event::load_model(path)};
    *model = handle;
    return QVM_EVENT_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "out of memory while reading the model");
  } catch (const std::exception& e) {
    put_message(message, message_size, e.what());
  }
  return QVM_EVENT_BAD_INPUT;
}

extern "C" QVM_API size_t qvm_event_element_count(const qvm_event_model* model) {
  return model ? model->model.elements.size() : 0;
}

extern "C" QVM_API int qvm_event_run(const qvm_event_model* model, int threads, const char* gpkg_path,
                                     char* message, size_t message_size) {
  put_message(message, message_size, "");
  if (model == nullptr || gpkg_path == nullptr) {
    put_message(message, message_size, "no model or no results path was given");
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
      if (result.elements[i].status != quorvale::event::ElementResult::Status::Computed) {
        failed += model->model.elements[i].name + ": " + result.elements[i].error + "\n";
      }
    }
    put_message(message, message_size, failed);
    return QVM_EVENT_ELEMENT_FAILED;
  } catch (const std::exception& e) {
    put_message(message, message_size, e.what());
    return QVM_EVENT_BAD_INPUT;
  }
}

extern "C" QVM_API void qvm_event_free(qvm_event_model* model) {
  delete model;
}
