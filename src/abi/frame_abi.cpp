// Exported entry points of the frame.
#include "abi/abi.hpp"
#include "frame/frame.hpp"

extern "C" QUORVALE_API void QUORVALE_CALL DECODEERRORCODE(const int32_t* status_code, char* routine_name,
                                                           int32_t routine_name_length,
                                                           int32_t* message_number, int32_t* severity) {
  // status_code, message_number and severity are dereferenced, so each must be a valid pointer.
  // The name buffer and its length travel together as one Text.
  QV_ENTRY(quorvale::DECODEERRORCODE(*status_code, quorvale::Text(routine_name, routine_name_length),
                                     *message_number, *severity));
}
QV_DECORATED_ALIAS(DECODEERRORCODE)

extern "C" QUORVALE_API void QUORVALE_CALL QUORVALE(void) {}
// No arguments means 0 words, so the final alias is _QUORVALE@0.
QV_DECORATED_ALIAS(QUORVALE)
