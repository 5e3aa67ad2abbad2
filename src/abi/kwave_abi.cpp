// Exported entry points of kinematic-wave channel routing and the kinematic-wave runoff transform.
#include <cstdint>
#include <string_view>

#include "abi/abi.hpp"
#include "kwave/kwave.hpp"

using quorvale::caller_array;

namespace {

bool logical(const int32_t* value) { return (*value & 1) != 0; }

std::string_view input_text(const char* text, int32_t length) {
  return text != nullptr && length > 0 ? std::string_view(text, static_cast<std::size_t>(length))
                                       : std::string_view();
}

}  // namespace

extern "C" QUORVALE_API void QUORVALE_CALL ROUTEKINEMATICWAVE(
    const int32_t* interval_minutes, const double* reach_length, const double* slope, const double* mannings_n,
    const char* shape_code, int32_t shape_code_length, const double* width, const double* side_slope,
    const int32_t* minimum_steps, const int32_t* initial_count, const int32_t* profile_grid,
    const double* initial_profile, double* end_profile, const int32_t* ordinate_count, const double* inflow,
    const double* lateral_inflow, double* outflow, double* smallest_step_seconds, double* distance_step,
    double* peak_outflow, double* time_of_peak_minutes, double* largest_celerity, double* initial_storage,
    double* final_storage, double* inflow_volume, double* outflow_volume, int32_t* status_code, char* message,
    int32_t message_length) {
  QV_ENTRY(quorvale::ROUTEKINEMATICWAVE(
      *interval_minutes, *reach_length, *slope, *mannings_n, input_text(shape_code, shape_code_length), *width,
      *side_slope, *minimum_steps, *initial_count, logical(profile_grid), caller_array(initial_profile, *initial_count),
      caller_array(end_profile, *initial_count), *ordinate_count, caller_array(inflow, *ordinate_count),
      caller_array(lateral_inflow, *ordinate_count), caller_array(outflow, *ordinate_count), *smallest_step_seconds,
      *distance_step, *peak_outflow, *time_of_peak_minutes, *largest_celerity, *initial_storage, *final_storage,
      *inflow_volume, *outflow_volume, *status_code, quorvale::Text(message, message_length)));
}
QV_DECORATED_ALIAS(ROUTEKINEMATICWAVE)
