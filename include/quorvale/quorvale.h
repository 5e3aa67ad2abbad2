/*
 * libquorvale: flood-hydrology routines with a plain C interface.
 *
 * Calling rules, common to every routine:
 *  - Every argument is passed by reference. Arrays are caller-owned and contiguous; element 1 of the
 *    routine's description is element [0] here. Two-dimensional arrays are stored column by column.
 *  - Every pointer must point to storage of the stated size: a null pointer is the caller's error and
 *    is not checked, for inputs and numeric outputs alike (the status code, final outflows, a decoded
 *    message number and severity, the conversion flag, the deck copy's result).
 *  - A text argument is a char pointer followed at once by its length (int32_t, by value). Texts are not
 *    zero-terminated: assignment cuts or blank-pads to the length; comparisons ignore trailing blanks.
 *  - A logical is an int32_t whose lowest bit is the truth.
 *  - Reporting routines end with a status code and a message text. A status code packs
 *    routine number x 512 + message number x 8 + severity; 0 means nothing was reported, severity 2 a
 *    warning (results computed), severity 4 an error (results not computed, set to QUORVALE_UNDEFINED).
 *    DECODEERRORCODE turns it back into the routine's name. When the status code is 0 the message text
 *    is left as the caller gave it.
 *  - Results that cannot be computed hold QUORVALE_UNDEFINED (-1.0E38), compared by exact equality.
 *  - Every routine is also exported as _NAME@N, N = 4 x its argument words.
 *  - The library keeps no state between calls and may be called from several threads at once.
 */
#ifndef QUORVALE_QUORVALE_H
#define QUORVALE_QUORVALE_H

#include <stdint.h>

/* Version of the library. The build takes its version from these three lines, so they are the one
 * place to change it. */
#define QUORVALE_VERSION_MAJOR 0
#define QUORVALE_VERSION_MINOR 1
#define QUORVALE_VERSION_PATCH 0

#if defined(__i386__) || defined(_M_IX86)
#if defined(_MSC_VER)
#define QUORVALE_CALL __stdcall
#else
#define QUORVALE_CALL __attribute__((stdcall))
#endif
#else
#define QUORVALE_CALL
#endif

#if defined(_WIN32)
#define QUORVALE_API
#else
#define QUORVALE_API __attribute__((visibility("default")))
#endif

/* The undefined value: an ordinate or result that has no value. */
#define QUORVALE_UNDEFINED (-1.0E38)
/* The undefined integer. */
#define QUORVALE_UNDEFINED_INT (-2147483647 - 1)
/* The two missing-value codes of the missing-value convention. */
#define QUORVALE_MISSING_901 (-901.0)
#define QUORVALE_MISSING_902 (-902.0)

/* Severities of a status code. */
#define QUORVALE_SEVERITY_WARNING 2
#define QUORVALE_SEVERITY_ERROR 4

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Frame ------------------------------------------------------------------------------------------ */

/* Unpack a status code: the routine's 32-character name (or "Unknown Subroutine"), its message number
 * (bits 3-8) and its severity (bits 0-2). */
QUORVALE_API void QUORVALE_CALL DECODEERRORCODE(const int32_t* status_code, char* routine_name,
                                                int32_t routine_name_length, int32_t* message_number,
                                                int32_t* severity);

/* Does nothing; the library's own name. */
QUORVALE_API void QUORVALE_CALL QUORVALE(void);

/* ---- Tables, interpolation and time series ---------------------------------------------------------- */

/* Straight-line look-up of value_count x values in a table of table_count (x, y) pairs, table x
 * non-decreasing; no value outside the table. An undefined x gives an undefined y without a message.
 * Errors (severity 4, that y undefined, the other values still looked up; the last one met is reported):
 * 11 below the table, 12 above it, 13 a repeated x with two different y, 14 value_count < 1 (nothing
 * written), 15 table_count < 1, or one pair and another x. */
QUORVALE_API void QUORVALE_CALL INTERPOLATELINEAR(const int32_t* table_count, const double* table_x,
                                                  const double* table_y, const int32_t* value_count,
                                                  const double* x_values, double* y_values,
                                                  int32_t* status_code, char* message,
                                                  int32_t message_length);

/* As INTERPOLATELINEAR, but a value outside the table lies on the first or last segment extended.
 * Errors: 13 a repeated x (whatever its y), or beyond a vertical end segment; 14, 15 as above. */
QUORVALE_API void QUORVALE_CALL INTERPOLATELINEAREXTRAP(const int32_t* table_count, const double* table_x,
                                                        const double* table_y, const int32_t* value_count,
                                                        const double* x_values, double* y_values,
                                                        int32_t* status_code, char* message,
                                                        int32_t message_length);

/* Look-up of one x on the straight line between the natural logarithms of the table's pairs.
 * Errors (severity 4, y undefined): 11 below the table, 12 above it, 13 a repeated x with two different
 * y, 14 a zero or negative value among x and the segment's pairs, 15 fewer than two pairs (one pair still
 * answers its own x). */
QUORVALE_API void QUORVALE_CALL INTERPOLATELOGLOG(const int32_t* table_count, const double* table_x,
                                                  const double* table_y, const double* x, double* y,
                                                  int32_t* status_code, char* message,
                                                  int32_t message_length);

/* Regular series from point_count irregular points: times in minutes after the start of base_day, values
 * by the data type "INST-VAL", "INST-CUM" (linear in time), "PER-CUM" (amounts per period, spread evenly
 * and summed) or "PER-AVER" (time-weighted average); the keyword is read on its first 8 characters
 * (blank-padded). Regular ordinate k stands at start_day, start_time (minutes after midnight) +
 * (k - 1) x interval minutes. Fills capacity ordinates and sets count to capacity; ordinates outside the
 * observed span are undefined; a period amount at a repeated time goes whole into the regular period
 * holding that time. Errors (severity 4; count 1, regular value 1 undefined): 11 unrecognised data type,
 * 12 interval 0 or less. With capacity < 1 nothing is written and count is 0. */
QUORVALE_API void QUORVALE_CALL IRREGULARTOREGULAR(
    const char* data_type, int32_t data_type_length, const int32_t* base_day, const int32_t* point_count,
    const int32_t* times, const double* values, const int32_t* interval, const int32_t* start_day,
    const int32_t* start_time, const int32_t* capacity, int32_t* count, double* regular_values,
    int32_t* status_code, char* message, int32_t message_length);

/* Resample a regular series of old_count ordinates at old_interval into new_count ordinates at
 * new_interval (same unit) by linear interpolation in time. The first and last new ordinates are the old
 * first and last; a new time beyond the old series holds the last old value; an undefined neighbour gives
 * an undefined ordinate. Reports nothing. */
QUORVALE_API void QUORVALE_CALL CHANGETIMEINTERVAL(const double* old_interval, const double* new_interval,
                                                   const int32_t* old_count, const int32_t* new_count,
                                                   const double* old_series, double* new_series);

/* Akima slope at each of point_count points (x strictly increasing), for AKIMAINTERPOLATE. Fewer than three
 * points: nothing is computed, status 0. Errors (severity 4, slopes not written): 12 two neighbouring x not
 * strictly increasing, 13 no memory for the work array. */
QUORVALE_API void QUORVALE_CALL AKIMACOEFFICIENTS(const int32_t* point_count, const double* x,
                                                  const double* y, double* slopes, int32_t* status_code,
                                                  char* message, int32_t message_length);

/* Value at abscissa of the piecewise cubic through the points with the slopes of AKIMACOEFFICIENTS; two
 * points give the straight line. Warning 1 (severity 2): abscissa outside the table, the end segment's
 * curve extended. Errors (severity 4, the value not written): 11 fewer than two points; 12 the segment
 * holding the abscissa has no length or runs backwards. */
QUORVALE_API void QUORVALE_CALL AKIMAINTERPOLATE(const int32_t* point_count, const double* x, const double* y,
                                                 const double* slopes, const double* abscissa, double* value,
                                                 int32_t* status_code, char* message, int32_t message_length);

/* ---- Design storms ---------------------------------------------------------------------------------- */

/* Frequency-based hypothetical storm: a hyetograph from point depths of one exceedance frequency at the
 * standard durations 5, 15, 60 minutes, 2, 3, 6, 12, 24 hours, 2, 4, 7 and 10 days, reduced for the storm
 * area and the annual series, its increments arranged by the alternating-block rule around the peak.
 * FREQBASEDHYPSTORM fits a least-squares parabola to ln(depth) against ln(duration); FREQBASEDHYPSTORM1
 * interpolates log-log between the reduced depths (with a point at 1 minute).
 *  interval_minutes   in   minutes per ordinate
 *  return_period      in   years; 10, 5 and 2 scale the depths by 0.99, 0.96 and 0.88
 *  storm_area         in   km2, >= 0
 *  depth_count        in   n, at most 12 depths are read
 *  depths             in   [n] mm by standard duration; leading values <= 0 are durations not given, the
 *                          others must not decrease
 *  peak_position      in   percent of the storm length, 0 to 100
 *  array_size         in   length of the hyetograph array
 *  ordinate_count     out  ordinates produced, min(storm periods + 1, array_size)
 *  hyetograph         out  [array_size] mm per interval; [0] = 0 is the storm start
 * Status (routine FreqBasedHypStorm or FreqBasedHypStorm1): message 11 (error) no positive depth,
 * 12 (error) a depth decreases, 13 (error) storm area < 0: one ordinate, QUORVALE_UNDEFINED; message 1
 * (warning) the storm is truncated to the array. */
QUORVALE_API void QUORVALE_CALL FREQBASEDHYPSTORM(
    const int32_t* interval_minutes, const int32_t* return_period, const double* storm_area,
    const int32_t* depth_count, const double* depths, const int32_t* peak_position, const int32_t* array_size,
    int32_t* ordinate_count, double* hyetograph, int32_t* status_code, char* message, int32_t message_length);
QUORVALE_API void QUORVALE_CALL FREQBASEDHYPSTORM1(
    const int32_t* interval_minutes, const int32_t* return_period, const double* storm_area,
    const int32_t* depth_count, const double* depths, const int32_t* peak_position, const int32_t* array_size,
    int32_t* ordinate_count, double* hyetograph, int32_t* status_code, char* message, int32_t message_length);

/* Standard project storm: the 96-hour hyetograph of 16 six-hour blocks from an index precipitation.
 *  interval_minutes     in   360, 180, 120, 60, 30, 20, 15, 12, 10, 6 or 5
 *  index_precipitation  in   mm, at least 6 inches
 *  index_multiplier     in   factor on the index precipitation (1 keeps it)
 *  basin_area           in   km2
 *  concentrated         in   logical; true selects the more concentrated third-block distribution
 *  array_size           in   length of the hyetograph array, at least 5760 / interval + 1
 *  ordinate_count       out  5760 / interval + 1
 *  hyetograph           out  [array_size] mm per interval; [0] = 0 is the storm start
 * Status (routine StandardProjectStorm, errors): message 11 array too short, 12 invalid interval, 13 index
 * precipitation below 6 inches: two ordinates, 0 and QUORVALE_UNDEFINED. */
QUORVALE_API void QUORVALE_CALL STANDARDPROJECTSTORM(
    const int32_t* interval_minutes, const double* index_precipitation, const double* index_multiplier,
    const double* basin_area, const int32_t* concentrated, const int32_t* array_size, int32_t* ordinate_count,
    double* hyetograph, int32_t* status_code, char* message, int32_t message_length);

/* ---- Losses and baseflow ---------------------------------------------------------------------------- */

/* Loss routines turn incremental precipitation depths into incremental excess depths, interval by interval.
 * An undefined precipitation gives an undefined excess and leaves the running quantity as it was. The excess
 * array must not be the precipitation array. The running quantity (remaining initial loss, cumulative
 * precipitation, cumulative infiltration) may be passed in and out through the same variable; passing each
 * call's outgoing value into the next call processes a long storm in consecutive blocks. Initial-constant
 * and curve-number excess is then the same as from one call; Green-Ampt does not carry a ponded state, so a
 * block that begins inside a ponded period re-enters ponding from the cumulative infiltration alone. */

/* Blend the pervious-area excess with the precipitation on the impervious fraction r:
 * excess = r x precipitation + (1 - r) x excess, where the precipitation is defined.
 *  impervious_ratio  in      r, 0 to 1
 *  interval_count    in      n
 *  precipitation     in      [n] incremental depth per interval
 *  excess            in/out  [n] in: pervious-area excess; out: subbasin excess (same depth unit)
 * Status: message 15 (error, routine ImperviousAreaExcess) r outside 0 to 1: all excess undefined. */
QUORVALE_API void QUORVALE_CALL IMPERVIOUSAREAEXCESS(const double* impervious_ratio,
                                                     const int32_t* interval_count,
                                                     const double* precipitation, double* excess,
                                                     int32_t* status_code, char* message,
                                                     int32_t message_length);

/* Initial and constant loss, then the impervious blend. Depths in any one unit, the rate in that unit per hour.
 *  interval_minutes        in   minutes per interval
 *  initial_loss            in   initial loss still to fill at the start
 *  remaining_initial_loss  out  initial loss still unfilled after the last interval
 *  constant_loss_rate      in   depth per hour
 *  impervious_ratio        in   0 to 1
 *  interval_count          in   n
 *  precipitation           in   [n] incremental depth per interval
 *  excess                  out  [n] incremental excess per interval, never negative where defined
 * Status: only what IMPERVIOUSAREAEXCESS reports (message 15, routine ImperviousAreaExcess). */
QUORVALE_API void QUORVALE_CALL LOSSINITIALCONSTANT(
    const int32_t* interval_minutes, const double* initial_loss, double* remaining_initial_loss,
    const double* constant_loss_rate, const double* impervious_ratio, const int32_t* interval_count,
    const double* precipitation, double* excess, int32_t* status_code, char* message, int32_t message_length);

/* SCS curve-number excess in millimetres, then the impervious blend. Cumulative excess
 * Q(P) = (P - Ia)^2 / ((P - Ia) + S) above Ia, S = (25400 - 254 CN) / CN mm.
 *  curve_number                  in   CN, above 0 and up to 100
 *  initial_abstraction           in   Ia, mm (as given; not derived from S)
 *  cumulative_precipitation_in   in   mm fallen before the first interval
 *  cumulative_precipitation_out  out  mm fallen after the last interval (the input when CN is rejected)
 *  impervious_ratio              in   0 to 1
 *  interval_count                in   n
 *  precipitation                 in   [n] incremental depth per interval, mm
 *  excess                        out  [n] incremental excess per interval, mm
 * Status: message 11 (error, routine LossSCSCurveNumber) CN out of range: all excess undefined;
 * message 15 (error, routine ImperviousAreaExcess) invalid impervious ratio. */
QUORVALE_API void QUORVALE_CALL LOSSSCSCURVENUMBER(
    const double* curve_number, const double* initial_abstraction, const double* cumulative_precipitation_in,
    double* cumulative_precipitation_out, const double* impervious_ratio, const int32_t* interval_count,
    const double* precipitation, double* excess, int32_t* status_code, char* message, int32_t message_length);

/* Initial loss followed by Green-Ampt infiltration under variable rain, then the impervious blend. Depths in
 * any one unit, the conductivity in that unit per hour.
 *  interval_minutes             in   minutes per interval
 *  initial_loss                 in   initial loss still to fill at the start
 *  remaining_initial_loss       out  initial loss still unfilled after the last interval
 *  moisture_deficit             in   volume fraction; 0 or less: initial and constant loss at rate K
 *  wetting_front_suction        in   psi, depth
 *  hydraulic_conductivity       in   K, depth per hour
 *  cumulative_infiltration_in   in   infiltration before the first interval
 *  cumulative_infiltration_out  out  infiltration after the last interval (pervious area); with a deficit of
 *                                    0 or less, the input plus the depth the constant rate took in this call
 *  impervious_ratio             in   0 to 1
 *  interval_count               in   n
 *  precipitation                in   [n] incremental depth per interval
 *  excess                       out  [n] incremental excess per interval
 * A ponded state does not carry over between calls: every call starts unponded.
 * Status: message 11 (error, routine LossGreenAmpt) psi x deficit <= 0 or K <= 0 with a positive deficit: all
 * excess undefined, the remaining loss and cumulative infiltration returned as given; message 15 (error,
 * routine ImperviousAreaExcess) invalid impervious ratio. */
QUORVALE_API void QUORVALE_CALL LOSSGREENAMPT(
    const int32_t* interval_minutes, const double* initial_loss, double* remaining_initial_loss,
    const double* moisture_deficit, const double* wetting_front_suction, const double* hydraulic_conductivity,
    const double* cumulative_infiltration_in, double* cumulative_infiltration_out,
    const double* impervious_ratio, const int32_t* interval_count, const double* precipitation,
    double* excess, int32_t* status_code, char* message, int32_t message_length);

/* Add a recession baseflow to a direct-runoff hydrograph. The baseflow decays by r = k^(-interval / 1440)
 * per interval; once the total falls below the threshold, the total follows the recession from the previous
 * total. Any flow unit. No status: an undefined direct-runoff ordinate makes it and every later ordinate of
 * the call undefined in both outputs.
 *  interval_minutes    in      minutes between ordinates
 *  recession_constant  in      k, ratio of a flow to the flow one day later
 *  baseflow_at_start   in      baseflow at ordinate 1
 *  baseflow_at_end     out     baseflow at the last ordinate
 *  threshold_ratio     in      above 0: threshold = ratio x running peak; 0 or less: threshold_flow
 *  running_peak        in/out  peak of the total flow (ratio mode), carried between calls
 *  threshold_flow      in      fixed threshold (flow mode)
 *  ordinate_count      in      n
 *  direct_runoff       in      [n]
 *  baseflow            out     [n]
 *  total_flow          out     [n] baseflow + direct runoff, or the recession flow
 * Ordinate 1 of a call is the start of the series (no decay, no threshold test). To continue a hydrograph
 * in the next call, begin that call with this call's last ordinate, its baseflow at end and running peak. */
QUORVALE_API void QUORVALE_CALL BASEFLOWRECESSION(const int32_t* interval_minutes,
                                                  const double* recession_constant,
                                                  const double* baseflow_at_start, double* baseflow_at_end,
                                                  const double* threshold_ratio, double* running_peak,
                                                  const double* threshold_flow, const int32_t* ordinate_count,
                                                  const double* direct_runoff, double* baseflow,
                                                  double* total_flow);

/* Volume of a hydrograph as a depth over its basin (trapezoidal rule), its peak and the time of the peak.
 *  interval_minutes  in   minutes between ordinates
 *  basin_area        in   km2, above 0
 *  ordinate_count    in   n, at least 2
 *  flows             in   [n] m3/s
 *  depth             out  mm
 *  peak_flow         out  m3/s, the largest flow
 *  time_of_peak      out  minutes from the first ordinate to the first of equal largest flows
 *                         (QUORVALE_UNDEFINED_INT if that does not fit 32 bits)
 * Status (routine HydrographDepth; depth and peak undefined, time of peak QUORVALE_UNDEFINED_INT):
 * message 11 fewer than 2 ordinates; message 13 area 0 or negative; message 12 an undefined flow. */
QUORVALE_API void QUORVALE_CALL HYDROGRAPHDEPTH(const int32_t* interval_minutes, const double* basin_area,
                                                const int32_t* ordinate_count, const double* flows,
                                                double* depth, double* peak_flow, int32_t* time_of_peak,
                                                int32_t* status_code, char* message, int32_t message_length);

/* ---- Unit hydrographs ------------------------------------------------------------------------------- */

/* Unit hydrographs are in m3/s per mm of excess; ordinate [i] is the response i intervals after the start of
 * the excess interval. A complete unit hydrograph sums to Qu = area_km2 / (3.6 x interval in hours). */

/* Direct runoff from incremental excess by convolution, in blocks that share one ordinate: the first
 * ordinate of the next block is the last of this one, and carry_over_out[0] equals runoff[nx - 1].
 *  unit_ordinate_count  in   nu >= 1
 *  unit_hydrograph      in   [nu] ordinates, flow per unit depth of excess
 *  carry_over_in        in   [nu] runoff owed to this block by earlier excess; zeros for the first block
 *  carry_over_out       out  [nu] runoff owed to the next block; may be carry_over_in itself
 *  excess_count         in   nx >= 1
 *  excess               in   [nx] incremental excess; excess[k] belongs to the interval ending at ordinate k,
 *                            so excess[0] acts only through the carry-over of the previous block
 *  runoff               out  [nx] direct runoff; must not overlap excess
 * An undefined excess value makes every runoff and carry-over value it reaches undefined. No status; with
 * nu < 1 or nx < 1 nothing is read or written. */
QUORVALE_API void QUORVALE_CALL CONVOLUTEUNITGRAPH(const int32_t* unit_ordinate_count,
                                                   const double* unit_hydrograph, const double* carry_over_in,
                                                   double* carry_over_out, const int32_t* excess_count,
                                                   const double* excess, double* runoff);

/* Clark unit hydrograph: a time-area curve translated to the outlet and attenuated by a linear reservoir.
 *  interval_minutes       in   minutes, > 0
 *  time_of_concentration  in   Tc, hours (raised to one interval when shorter)
 *  storage_coefficient    in   R, hours (raised to half an interval when shorter)
 *  basin_area             in   km2, > 0
 *  basin_shape            in   1: synthetic time-area curve; 0 or less: the caller's table
 *  table_point_count      in   n, points of the time-area table
 *  time_area              in   [n] cumulative area at equal steps from 0 to Tc, any unit
 *  array_size             in   s, length of unit_hydrograph
 *  ordinate_count         out  ordinates produced; one 0 follows the last when there is room
 *  unit_hydrograph        out  [s] ordinates, scaled to hold exactly 1 mm
 * Status (routine "UnitgraphClark"): warnings 1 (Tc raised), 2 (R raised), 9 (volume below 0.97 mm before
 * scaling); errors 11 (invalid interval, area, Tc or R, or a volume that cannot be scaled), 12 (array
 * shorter than the time-area curve), 13 (no time-area table), and routine "SynTimeAccumBasinArea" message
 * 12 for a basin shape above 1. On an error: one ordinate, undefined. */
QUORVALE_API void QUORVALE_CALL UNITGRAPHCLARK(const int32_t* interval_minutes,
                                               const double* time_of_concentration,
                                               const double* storage_coefficient, const double* basin_area,
                                               const int32_t* basin_shape, const int32_t* table_point_count,
                                               const double* time_area, const int32_t* array_size,
                                               int32_t* ordinate_count, double* unit_hydrograph,
                                               int32_t* status_code, char* message, int32_t message_length);

/* SCS unit hydrograph scaled from the SCS dimensionless unit hydrograph by the subbasin lag.
 *  interval_minutes  in   minutes, > 0
 *  lag               in   hours
 *  basin_area        in   km2, > 0
 *  array_size        in   s, length of unit_hydrograph
 *  ordinate_count    out  ordinates produced
 *  unit_hydrograph   out  [s] ordinates, scaled to hold exactly 1 mm
 * Status (routine "UnitgraphSCS"): warnings 4 (interval above 0.29 x lag), 5 (truncated to the array), 9
 * (volume below 0.97 mm before scaling); error 11 (invalid interval, lag or area, or a volume that cannot be
 * scaled): one ordinate, undefined. */
QUORVALE_API void QUORVALE_CALL UNITGRAPHSCS(const int32_t* interval_minutes, const double* lag,
                                             const double* basin_area, const int32_t* array_size,
                                             int32_t* ordinate_count, double* unit_hydrograph,
                                             int32_t* status_code, char* message, int32_t message_length);

/* Snyder unit hydrograph: a Clark unit hydrograph whose Tc and R are fitted (at most 30 passes) until it
 * shows Snyder's lag and Cp within one per cent.
 *  interval_minutes       in   minutes, > 0
 *  snyder_lag             in   Snyder's standard lag, hours
 *  snyder_cp              in   peaking coefficient, > 0
 *  basin_area             in   km2, > 0
 *  basin_shape, table_point_count, time_area   in   the time-area curve, as for UNITGRAPHCLARK
 *  array_size             in   s, length of unit_hydrograph
 *  ordinate_count         out  ordinates produced
 *  unit_hydrograph        out  [s] ordinates of the last Clark pass, scaled to hold exactly 1 mm
 *  time_of_concentration  out  fitted Clark Tc, hours
 *  storage_coefficient    out  fitted Clark R, hours
 * Status (routine "UnitgraphSnyder"): warning 6 (no agreement after 30 passes), else the warnings and errors
 * of the last Clark pass under this routine's number; error 14 (Cp <= 0: one undefined ordinate, Tc and R
 * not written). */
QUORVALE_API void QUORVALE_CALL UNITGRAPHSNYDER(const int32_t* interval_minutes, const double* snyder_lag,
                                                const double* snyder_cp, const double* basin_area,
                                                const int32_t* basin_shape, const int32_t* table_point_count,
                                                const double* time_area, const int32_t* array_size,
                                                int32_t* ordinate_count, double* unit_hydrograph,
                                                double* time_of_concentration, double* storage_coefficient,
                                                int32_t* status_code, char* message, int32_t message_length);

/* Estimated number of ordinates for a unit hydrograph of the given type.
 *  interval_minutes  in   minutes, > 0
 *  unitgraph_type    in   "CLARK", "SNYDER" or "SCS" (upper case; trailing blanks ignored)
 *  first_parameter   in   CLARK: Tc, hours; SNYDER: lag, hours; SCS: lag, hours
 *  second_parameter  in   CLARK: R, hours; SNYDER: Cp; SCS: not used
 *  ordinate_count    out  estimated length; QUORVALE_UNDEFINED_INT on an error
 * Status (routine "UnitgraphSize"): errors 11 (unknown type), 12 (CLARK with R <= 0), 13 (interval <= 0 or
 * parameters from which no length can be estimated). */
QUORVALE_API void QUORVALE_CALL UNITGRAPHSIZE(const int32_t* interval_minutes, const char* unitgraph_type,
                                              int32_t unitgraph_type_length, const double* first_parameter,
                                              const double* second_parameter, int32_t* ordinate_count,
                                              int32_t* status_code, char* message, int32_t message_length);

/* ---- Channel hydraulics ----------------------------------------------------------------------------- */

/* An eight-point cross-section is stations[8], elevations[8] and mannings_n[3] (left overbank, main
 * channel, right overbank); points 3 and 6 ([2] and [5]) are the bank points. Stations move away from point
 * 1 without turning back (either direction; equal stations are a vertical wall). Depths are measured above
 * the invert, the lowest elevation. Manning's formula has a unit coefficient of 1: K = A R^(2/3) / n,
 * Q = K sqrt(S), so lengths in metres give flows in m3/s. */

/* Flow area, conveyance K and top width at a water-surface elevation.
 * Status: message 12 (error) stations out of order, all outputs undefined; message 11 (error) a wet
 * subsection has n <= 0, conveyance undefined. */
QUORVALE_API void QUORVALE_CALL CONVEYANCE8POINT(const double* water_surface_elevation,
                                                 const double* stations, const double* elevations,
                                                 const double* mannings_n, double* flow_area,
                                                 double* conveyance, double* top_width, int32_t* status_code,
                                                 char* message, int32_t message_length);

/* Normal flow, flow area, top width and wave celerity dQ/dA at a depth above the invert (depth <= 0 gives
 * zeros). Status: message 13 (error) slope < 0; a conveyance failure is reported as CONVEYANCE8POINT's. */
QUORVALE_API void QUORVALE_CALL CHANNELFLOW8POINT(const double* slope, const double* stations,
                                                  const double* elevations, const double* mannings_n,
                                                  const double* depth, double* flow, double* flow_area,
                                                  double* top_width, double* celerity, int32_t* status_code,
                                                  char* message, int32_t message_length);

/* Normal depth above the invert for a flow (flow <= 0 gives zeros), with flow area, top width and wave
 * celerity. first_depth_estimate <= 0 lets the routine choose. Status: message 13 (error) slope <= 0;
 * message 11 (error) an n <= 0; message 1 (warning) not converged in 20 passes, last estimate returned. */
QUORVALE_API void QUORVALE_CALL CHANNELDEPTH8POINT(const double* slope, const double* stations,
                                                   const double* elevations, const double* mannings_n,
                                                   const double* flow, const double* first_depth_estimate,
                                                   double* depth, double* flow_area, double* top_width,
                                                   double* celerity, int32_t* status_code, char* message,
                                                   int32_t message_length);

/* Normal depth of a part-full circular conduit of a diameter, with flow area (Q = alpha A^1.25), top width
 * and wave celerity. Status: message 11, 12, 13 (error) n, diameter, slope <= 0; message 2 (warning) area
 * above 0.65 D^2, depth held at 0.771 D; message 1 (warning) not converged in 20 steps. */
QUORVALE_API void QUORVALE_CALL CHANNELDEPTHCIRCLE(const double* slope, const double* mannings_n,
                                                   const double* diameter, const double* flow, double* depth,
                                                   double* flow_area, double* top_width, double* celerity,
                                                   int32_t* status_code, char* message,
                                                   int32_t message_length);

/* Normal depth of a trapezoid (bottom width, side slope z horizontal per unit rise; z = 0 a rectangle),
 * with flow area, top width and wave celerity; first_depth_estimate <= 0 lets the routine choose. Flow <= 0
 * gives zeros and a top width equal to the bottom width. Status: message 11 (error) n <= 0; 12 z < 0;
 * 13 slope <= 0; message 1 (warning) not converged in 20 steps. */
QUORVALE_API void QUORVALE_CALL CHANNELDEPTHPRISM(const double* slope, const double* mannings_n,
                                                  const double* bottom_width, const double* side_slope,
                                                  const double* flow, const double* first_depth_estimate,
                                                  double* depth, double* flow_area, double* top_width,
                                                  double* celerity, int32_t* status_code, char* message,
                                                  int32_t message_length);

/* Capacities (storage below each elevation, length^3) of a reservoir from its surface areas at point_count
 * elevations, lowest first, by the conic-frustum formula; capacities[0] = 0. point_count < 1 writes
 * nothing. Status: message 11 a negative area, capacities undefined at rising points from there on. */
QUORVALE_API void QUORVALE_CALL RESERVOIRCAPACITY(const int32_t* point_count, const double* elevations,
                                                  const double* surface_areas, double* capacities,
                                                  int32_t* status_code, char* message,
                                                  int32_t message_length);

/* ---- Routing ---------------------------------------------------------------------------------------- */

/* Route a hydrograph through a reach by the Muskingum method, split into sub_reach_count equal
 * sub-reaches of storage constant k_hours / sub_reach_count each.
 *  interval_minutes   in   minutes between ordinates, > 0
 *  k_hours            in   storage constant of the whole reach, hours, > 0
 *  x                  in   weighting factor, 0 to 0.5
 *  sub_reach_count    in   N >= 1
 *  initial_outflows   in   [N] outflow of each sub-reach at the first ordinate (flow unit of the inflow)
 *  final_outflows     out  [N] outflow of each sub-reach at the last ordinate
 *  ordinate_count     in   n
 *  inflow             in   [n] upstream hydrograph
 *  outflow            out  [n] routed hydrograph; may be the inflow array itself (routing in place)
 * Status: message 12 (error) invalid K, x, N or interval; message 1 (warning) unstable coefficients. */
QUORVALE_API void QUORVALE_CALL ROUTEMUSKINGUM(const int32_t* interval_minutes, const double* k_hours,
                                               const double* x, const int32_t* sub_reach_count,
                                               const double* initial_outflows, double* final_outflows,
                                               const int32_t* ordinate_count, const double* inflow,
                                               double* outflow, int32_t* status_code, char* message,
                                               int32_t message_length);

/* Route a hydrograph through a channel reach by the modified Puls (storage-indication) method, in
 * sub_reach_count equal sub-reaches each holding 1 / sub_reach_count of the table's storage.
 *  interval_minutes   in   minutes between ordinates
 *  table_rows         in   NT, rows of the storage-outflow table (lowest level first)
 *  table_storage      in   [NT] storage of the whole reach, flow unit x seconds (m3 with m3/s)
 *  table_outflow      in   [NT] outflow at each row
 *  sub_reach_count    in   NS
 *  initial_outflows   in   [NS] outflow of each sub-reach at the first ordinate
 *  final_outflows     out  [NS] outflow of each sub-reach at the last ordinate
 *  period_count       in   NP
 *  inflow             in   [NP] upstream hydrograph
 *  outflow            out  [NP] routed hydrograph; may be the inflow array itself
 * Status: message 11 (error) no memory, all outputs undefined; message 12 (error) a table look-up failed
 * (a value outside the table), routing goes on. */
QUORVALE_API void QUORVALE_CALL ROUTEPULSCHANNEL(const int32_t* interval_minutes, const int32_t* table_rows,
                                                 const double* table_storage, const double* table_outflow,
                                                 const int32_t* sub_reach_count,
                                                 const double* initial_outflows, double* final_outflows,
                                                 const int32_t* period_count, const double* inflow,
                                                 double* outflow, int32_t* status_code, char* message,
                                                 int32_t message_length);

/* Route a hydrograph through a reservoir by the modified Puls method from an initial storage (in the
 * table's storage unit, flow unit x seconds), returning the outflow and storage hydrographs ([NP] each;
 * either may be the inflow array). Status as ROUTEPULSCHANNEL, and message 13 (error) an interval of 0 or
 * less, every outflow and storage ordinate undefined. */
QUORVALE_API void QUORVALE_CALL ROUTEPULSRESERVOIR(const int32_t* interval_minutes, const int32_t* table_rows,
                                                   const double* table_storage, const double* table_outflow,
                                                   const double* initial_storage, const int32_t* period_count,
                                                   const double* inflow, double* outflow, double* storage,
                                                   int32_t* status_code, char* message,
                                                   int32_t message_length);

/* ---- Kinematic wave --------------------------------------------------------------------------------- */

/* Route a hydrograph through one channel reach by the kinematic wave, Q = alpha A^m (SI units, Manning's
 * coefficient 1), with lateral inflow along the reach. The three hydrographs are regular series on one
 * interval, ordinate [0] at time 0; the routed period ends at (ordinate_count - 1) x interval.
 *  interval_minutes    in   data interval, minutes, > 0
 *  reach_length        in   m, > 0
 *  slope, mannings_n   in   bed slope and Manning's n, > 0
 *  shape_code          in   first 4 characters: "CIRC" circular conduit (width = diameter), "DEEP" deep
 *                           rectangle (with side_slope <= 0), any other a trapezoid, a triangle (width <= 0)
 *                           or a wide rectangle (side_slope <= 0)
 *  width               in   bottom width or diameter, m
 *  side_slope          in   horizontal per vertical
 *  minimum_steps       in   smallest number of distance steps
 *  initial_count       in   nInit >= 1, values of the initial-flow profile
 *  profile_grid        in   logical: the grid nodes are the profile positions (nInit > 1)
 *  initial_profile     in   [nInit] discharges along the reach, upstream to downstream, m3/s, >= 0
 *  end_profile         out  [nInit] discharges at the same positions at the end of the period
 *  ordinate_count      in   nIn
 *  inflow              in   [nIn] upstream inflow, m3/s, >= 0
 *  lateral_inflow      in   [nIn] lateral inflow, m3/s per metre of reach
 *  outflow             out  [nIn] outflow, m3/s
 *  smallest_step_seconds, distance_step (m), peak_outflow (m3/s), time_of_peak_minutes, largest_celerity
 *  (m/s), initial_storage, final_storage, inflow_volume, outflow_volume (m3)   out
 * Status (routine 36): warnings 1 no flow to route (outflow 0), 2 to 5 time-step or check warnings of the
 * router; errors 11 no memory, 12 interval <= 0, 13 no flow reaches the grid, 14 too many routing steps,
 * 15 slope, n, diameter, width, length or nInit zero or negative, 16 a negative discharge (the undefined
 * value included) in the initial profile or the inflow, no output written. */
QUORVALE_API void QUORVALE_CALL ROUTEKINEMATICWAVE(
    const int32_t* interval_minutes, const double* reach_length, const double* slope,
    const double* mannings_n, const char* shape_code, int32_t shape_code_length, const double* width,
    const double* side_slope, const int32_t* minimum_steps, const int32_t* initial_count,
    const int32_t* profile_grid, const double* initial_profile, double* end_profile,
    const int32_t* ordinate_count, const double* inflow, const double* lateral_inflow, double* outflow,
    double* smallest_step_seconds, double* distance_step, double* peak_outflow, double* time_of_peak_minutes,
    double* largest_celerity, double* initial_storage, double* final_storage, double* inflow_volume,
    double* outflow_volume, int32_t* status_code, char* message, int32_t message_length);

/* Kinematic-wave runoff transform of a subbasin: two overland flow planes drain into a collector channel,
 * an optional second collector follows, and the last channel (the main channel) carries the runoff, and an
 * optional upstream hydrograph, to the outlet.
 *  interval_minutes    in      data interval, minutes, > 0
 *  subbasin_area       in      km2, > 0
 *  element_count       in      nElem, 3 to 5: planes 1 and 2, channels 3 to nElem
 *  element_table       in/out  [80] 5 elements x 16 rows, element fastest (entry (e, r) at [5(r-1) + e-1]);
 *                              rows 1-7 inputs (length m, slope, Manning's n, plane share % / channel
 *                              drainage area km2, smallest number of steps, width m, side slope), rows 8-16
 *                              results (last plane outflow, alpha, m, smallest step min, distance step m,
 *                              peak m3/s, time of peak min, runoff depth mm, largest celerity m/s)
 *  shape_codes         in      five 4-character codes packed together (20 characters); the length word is
 *                              not read
 *  muskingum_cunge     in      logical: channels by Muskingum-Cunge instead of the kinematic wave
 *  stations, elevations, section_mannings_n   in   [8], [8], [3] eight-point section of the main channel,
 *                              used with muskingum_cunge and the main channel's code "8PNT"
 *  excess_count        in      nEx
 *  excess_plane_1, excess_plane_2   in   [nEx] rainfall excess, mm per interval
 *  combined_excess     out     [nEx] share-weighted excess, mm per interval ([0] not written)
 *  upstream_switch     in      logical: upstream_hydrograph enters the main channel
 *  upstream_area       in      km2 drained by the upstream hydrograph
 *  total_area          out     km2
 *  initial_counts      in      [5] nInit of each element, >= 1 for elements 1 to nElem
 *  profile_grid        in      logical: grid nodes at the profile positions
 *  initial_profiles    in      [5 x M] profiles, element fastest, M >= the largest nInit of elements 1..nElem;
 *                              >= 0
 *  end_profiles        out     [5 x M] the same at the end of the period
 *  ordinate_count      in      nIn
 *  upstream_hydrograph in      [nIn] m3/s, >= 0 when it enters
 *  outflow             out     [nIn] m3/s at the outlet
 *  summary             out     [4] interval (min), peak outflow (m3/s), time of peak (min), runoff depth (mm)
 *  volumes             out     [5] upstream, excess and outflow volumes, storage change (m3), continuity
 *                              error (%)
 * Status (routine 34): warnings 1 no excess or no flow in a channel, 2 to 5 router warnings, 6 combined
 * plane hydrograph truncated; errors 11 no memory, 12 interval <= 0, 13 excess undefined or no runoff,
 * 14 too many routing steps, 15 invalid plane or channel data, element count or nInit, 16 subbasin area
 * <= 0, 17 a negative flow (the undefined value included) in a profile of an element in use or in the
 * upstream hydrograph when it enters (outflow and end profiles as for the other errors); or the error of a
 * Muskingum-Cunge channel. */
QUORVALE_API void QUORVALE_CALL KWAVERUNOFFTRANSFORM(
    const int32_t* interval_minutes, const double* subbasin_area, const int32_t* element_count,
    double* element_table, const char* shape_codes, int32_t shape_codes_length,
    const int32_t* muskingum_cunge, const double* stations, const double* elevations,
    const double* section_mannings_n, const int32_t* excess_count, const double* excess_plane_1,
    const double* excess_plane_2, double* combined_excess, const int32_t* upstream_switch,
    const double* upstream_area, double* total_area, const int32_t* initial_counts,
    const int32_t* profile_grid, const double* initial_profiles, double* end_profiles,
    const int32_t* ordinate_count, const double* upstream_hydrograph, double* outflow, double* summary,
    double* volumes, int32_t* status_code, char* message, int32_t message_length);

/* ---- Units and geodesy ------------------------------------------------------------------------------ */

/* Convert values in place between a metric and an English unit named by codes such as "MM", "INCHES",
 * "SQ_KM", "SQ_MI", "M3", "AC_FT", "DEG_C", "DEG_F" (upper case; trailing blanks ignored). Each routine
 * converts in one direction only: from_unit is the English code for the ...ENGLISH...TOMETRIC routines and
 * the metric code for the ...METRIC...TOENGLISH routines.
 *  values        in/out [n] values, converted in place (single-precision routines compute in double and
 *                       round to single)
 *  value_count   in     n; n <= 0 converts nothing
 *  from_unit     in     code of the unit the values are in
 *  to_unit       in     code of the unit wanted
 *  converted     out    1 when the pair is listed (values converted), 0 when it is not (values untouched)
 * Values at or above 3.402823E38 (single) or 1.79769313486231E308 (double) are left unchanged. No status
 * code. */
QUORVALE_API void QUORVALE_CALL CONVERTENGLISHSINGLETOMETRIC(float* values, const int32_t* value_count,
                                                             const char* from_unit, int32_t from_unit_length,
                                                             const char* to_unit, int32_t to_unit_length,
                                                             int32_t* converted);
QUORVALE_API void QUORVALE_CALL CONVERTMETRICSINGLETOENGLISH(float* values, const int32_t* value_count,
                                                             const char* from_unit, int32_t from_unit_length,
                                                             const char* to_unit, int32_t to_unit_length,
                                                             int32_t* converted);
QUORVALE_API void QUORVALE_CALL CONVERTENGLISHDOUBLETOMETRIC(double* values, const int32_t* value_count,
                                                             const char* from_unit, int32_t from_unit_length,
                                                             const char* to_unit, int32_t to_unit_length,
                                                             int32_t* converted);
QUORVALE_API void QUORVALE_CALL CONVERTMETRICDOUBLETOENGLISH(double* values, const int32_t* value_count,
                                                             const char* from_unit, int32_t from_unit_length,
                                                             const char* to_unit, int32_t to_unit_length,
                                                             int32_t* converted);

/* Angle packed as DDDMMSS (degrees x 10000 + minutes x 100 + seconds; a negative value is a negative
 * angle, every field with its sign) to radians.
 *  packed_angle   in   DDDMMSS
 *  angle          out  radians */
QUORVALE_API void QUORVALE_CALL DMSTORADIAN(const int32_t* packed_angle, double* angle);

/* Great-circle distance between two points on a sphere of radius 6370 km.
 *  latitude1, longitude1    in   point 1, radians (north and east positive)
 *  latitude2, longitude2    in   point 2, radians
 *  distance                 out  kilometres; 0 for identical points
 * No status code. */
QUORVALE_API void QUORVALE_CALL EARTHDISTANCE(const double* latitude1, const double* longitude1,
                                              const double* latitude2, const double* longitude2,
                                              double* distance);

/* ---- Input deck ------------------------------------------------------------------------------------- */

/* Copy the card-image input deck in the file input_file_name to a numbered listing in the file
 * output_file_name (created, or replaced when it exists). Trailing blanks of a name are not part of it.
 * Free-format cards are cut into 8-column fields, continuation cards merged, control cards left out.
 * Each listing line is 89 characters and a line feed: line number (5), code of the card whose line
 * follows (2), the card's own code (2), ten 8-column fields (80); the last line is blank with code "ZZ".
 *  input_file_name   in   text   path of the deck: 80-column cards, code in columns 1-2
 *  output_file_name  in   text   path of the listing; must not name the deck itself
 *  result_code       out         0 copied to the end ("ZZ" card or end of file); -1 nothing copied (empty
 *                                deck, or control cards only; the listing is left empty); -2 the input
 *                                could not be opened or read; -3 the output could not be created or
 *                                written. A listing that could not be completed (-2, -3) is removed.
 * No status code or message text. */
QUORVALE_API void QUORVALE_CALL COPYIN(const char* input_file_name, int32_t input_file_name_length,
                                       const char* output_file_name, int32_t output_file_name_length,
                                       int32_t* result_code);

#ifdef __cplusplus
}
#endif

#endif /* QUORVALE_QUORVALE_H */
