// Fuzz targets of the frame: decoding any status code into a name text of any length.
#include "harness.hpp"

QV_FUZZ_TARGET(decode_error_code) {
  const int32_t status = in.integer();
  const int32_t name_length = in.count(64);
  qvfuzz::TextBuffer name(name_length);
  int32_t message = 0, severity = 0;
  DECODEERRORCODE(&status, name.data(), name.length(), &message, &severity);
  name.check();
  if (message < 0 || message > 63 || severity < 0 || severity > 7) std::abort();
}

QV_FUZZ_TARGET(quorvale_entry) {
  QUORVALE();
}
