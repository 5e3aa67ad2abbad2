! libquorvale: Fortran interfaces of libquorvale, flood-hydrology routines with a plain C interface.
!
!   use libquorvale
!   call ROUTEMUSKINGUM(interval, k, x, n_sub, q0, q_end, n, inflow, outflow, status, message, len(message))
!
! Every routine is the library's own, called directly through ISO_C_BINDING: arguments are passed by
! reference with the C kinds (integer(c_int32_t), real(c_double), real(c_float)); a text is a character
! array followed by its length, an integer(c_int32_t) passed by value (pass len(text)). A logical is an
! integer(c_int32_t) whose lowest bit is the truth (1 for true). Arrays are the caller's, element 1 first,
! two-dimensional ones column by column, sized as the routine's counts say.
!
! A reporting routine ends with a status code and a message: 0 nothing reported, severity 2 (mod(code, 8))
! a warning with the results computed, severity 4 an error with the results set to QUORVALE_UNDEFINED.
! DECODEERRORCODE gives the routine's name and message number. The message is left as given when the
! status code is 0. The library keeps no state and may be called from several threads (or OpenMP) at once.
module libquorvale
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_double, c_float, c_char
  implicit none
  private :: c_int32_t, c_double, c_float, c_char

  ! The undefined value, compared by exact equality, and the undefined integer.
  real(c_double), parameter :: QUORVALE_UNDEFINED = -1.0e38_c_double
  integer(c_int32_t), parameter :: QUORVALE_UNDEFINED_INT = -huge(0_c_int32_t) - 1_c_int32_t
  ! The two missing-value codes of the missing-value convention.
  real(c_double), parameter :: QUORVALE_MISSING_901 = -901.0_c_double
  real(c_double), parameter :: QUORVALE_MISSING_902 = -902.0_c_double
  ! Severities of a status code.
  integer(c_int32_t), parameter :: QUORVALE_SEVERITY_WARNING = 2
  integer(c_int32_t), parameter :: QUORVALE_SEVERITY_ERROR = 4
  ! Length of the routine name DECODEERRORCODE writes.
  integer, parameter :: QUORVALE_ROUTINE_NAME_LENGTH = 32

  ! The argument names and their meaning, unit and range are those of include/quorvale/quorvale.h.
  interface
    ! ---- Frame
    subroutine DECODEERRORCODE(status_code, routine_name, routine_name_length, message_number, &
        severity) &
        bind(C, name="DECODEERRORCODE")
      import :: c_int32_t, c_char
      integer(c_int32_t), intent(in) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: routine_name
      integer(c_int32_t), value, intent(in) :: routine_name_length
      integer(c_int32_t), intent(inout) :: message_number
      integer(c_int32_t), intent(inout) :: severity
    end subroutine DECODEERRORCODE
    subroutine QUORVALE() &
        bind(C, name="QUORVALE")
    end subroutine QUORVALE

    ! ---- Tables, interpolation and time series
    subroutine INTERPOLATELINEAR(table_count, table_x, table_y, value_count, x_values, y_values, &
        status_code, message, message_length) &
        bind(C, name="INTERPOLATELINEAR")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: table_count
      real(c_double), dimension(*), intent(in) :: table_x
      real(c_double), dimension(*), intent(in) :: table_y
      integer(c_int32_t), intent(in) :: value_count
      real(c_double), dimension(*), intent(in) :: x_values
      real(c_double), dimension(*), intent(inout) :: y_values
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine INTERPOLATELINEAR
    subroutine INTERPOLATELINEAREXTRAP(table_count, table_x, table_y, value_count, x_values, &
        y_values, status_code, message, message_length) &
        bind(C, name="INTERPOLATELINEAREXTRAP")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: table_count
      real(c_double), dimension(*), intent(in) :: table_x
      real(c_double), dimension(*), intent(in) :: table_y
      integer(c_int32_t), intent(in) :: value_count
      real(c_double), dimension(*), intent(in) :: x_values
      real(c_double), dimension(*), intent(inout) :: y_values
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine INTERPOLATELINEAREXTRAP
    subroutine INTERPOLATELOGLOG(table_count, table_x, table_y, x, y, status_code, message, &
        message_length) &
        bind(C, name="INTERPOLATELOGLOG")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: table_count
      real(c_double), dimension(*), intent(in) :: table_x
      real(c_double), dimension(*), intent(in) :: table_y
      real(c_double), intent(in) :: x
      real(c_double), intent(inout) :: y
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine INTERPOLATELOGLOG
    subroutine IRREGULARTOREGULAR(data_type, data_type_length, base_day, point_count, times, &
        values, interval, start_day, start_time, capacity, count, regular_values, status_code, &
        message, message_length) &
        bind(C, name="IRREGULARTOREGULAR")
      import :: c_int32_t, c_double, c_char
      character(kind=c_char), dimension(*), intent(in) :: data_type
      integer(c_int32_t), value, intent(in) :: data_type_length
      integer(c_int32_t), intent(in) :: base_day
      integer(c_int32_t), intent(in) :: point_count
      integer(c_int32_t), dimension(*), intent(in) :: times
      real(c_double), dimension(*), intent(in) :: values
      integer(c_int32_t), intent(in) :: interval
      integer(c_int32_t), intent(in) :: start_day
      integer(c_int32_t), intent(in) :: start_time
      integer(c_int32_t), intent(in) :: capacity
      integer(c_int32_t), intent(inout) :: count
      real(c_double), dimension(*), intent(inout) :: regular_values
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine IRREGULARTOREGULAR
    subroutine CHANGETIMEINTERVAL(old_interval, new_interval, old_count, new_count, old_series, &
        new_series) &
        bind(C, name="CHANGETIMEINTERVAL")
      import :: c_int32_t, c_double
      real(c_double), intent(in) :: old_interval
      real(c_double), intent(in) :: new_interval
      integer(c_int32_t), intent(in) :: old_count
      integer(c_int32_t), intent(in) :: new_count
      real(c_double), dimension(*), intent(in) :: old_series
      real(c_double), dimension(*), intent(inout) :: new_series
    end subroutine CHANGETIMEINTERVAL
    subroutine AKIMACOEFFICIENTS(point_count, x, y, slopes, status_code, message, message_length) &
        bind(C, name="AKIMACOEFFICIENTS")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: point_count
      real(c_double), dimension(*), intent(in) :: x
      real(c_double), dimension(*), intent(in) :: y
      real(c_double), dimension(*), intent(inout) :: slopes
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine AKIMACOEFFICIENTS
    subroutine AKIMAINTERPOLATE(point_count, x, y, slopes, abscissa, value, status_code, message, &
        message_length) &
        bind(C, name="AKIMAINTERPOLATE")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: point_count
      real(c_double), dimension(*), intent(in) :: x
      real(c_double), dimension(*), intent(in) :: y
      real(c_double), dimension(*), intent(in) :: slopes
      real(c_double), intent(in) :: abscissa
      real(c_double), intent(inout) :: value
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine AKIMAINTERPOLATE

    ! ---- Design storms
    subroutine FREQBASEDHYPSTORM(interval_minutes, return_period, storm_area, depth_count, depths, &
        peak_position, array_size, ordinate_count, hyetograph, status_code, message, message_length) &
        bind(C, name="FREQBASEDHYPSTORM")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      integer(c_int32_t), intent(in) :: return_period
      real(c_double), intent(in) :: storm_area
      integer(c_int32_t), intent(in) :: depth_count
      real(c_double), dimension(*), intent(in) :: depths
      integer(c_int32_t), intent(in) :: peak_position
      integer(c_int32_t), intent(in) :: array_size
      integer(c_int32_t), intent(inout) :: ordinate_count
      real(c_double), dimension(*), intent(inout) :: hyetograph
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine FREQBASEDHYPSTORM
    subroutine FREQBASEDHYPSTORM1(interval_minutes, return_period, storm_area, depth_count, depths, &
        peak_position, array_size, ordinate_count, hyetograph, status_code, message, message_length) &
        bind(C, name="FREQBASEDHYPSTORM1")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      integer(c_int32_t), intent(in) :: return_period
      real(c_double), intent(in) :: storm_area
      integer(c_int32_t), intent(in) :: depth_count
      real(c_double), dimension(*), intent(in) :: depths
      integer(c_int32_t), intent(in) :: peak_position
      integer(c_int32_t), intent(in) :: array_size
      integer(c_int32_t), intent(inout) :: ordinate_count
      real(c_double), dimension(*), intent(inout) :: hyetograph
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine FREQBASEDHYPSTORM1
    subroutine STANDARDPROJECTSTORM(interval_minutes, index_precipitation, index_multiplier, &
        basin_area, concentrated, array_size, ordinate_count, hyetograph, status_code, message, &
        message_length) &
        bind(C, name="STANDARDPROJECTSTORM")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: index_precipitation
      real(c_double), intent(in) :: index_multiplier
      real(c_double), intent(in) :: basin_area
      integer(c_int32_t), intent(in) :: concentrated
      integer(c_int32_t), intent(in) :: array_size
      integer(c_int32_t), intent(inout) :: ordinate_count
      real(c_double), dimension(*), intent(inout) :: hyetograph
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine STANDARDPROJECTSTORM

    ! ---- Losses and baseflow
    subroutine IMPERVIOUSAREAEXCESS(impervious_ratio, interval_count, precipitation, excess, &
        status_code, message, message_length) &
        bind(C, name="IMPERVIOUSAREAEXCESS")
      import :: c_int32_t, c_double, c_char
      real(c_double), intent(in) :: impervious_ratio
      integer(c_int32_t), intent(in) :: interval_count
      real(c_double), dimension(*), intent(in) :: precipitation
      real(c_double), dimension(*), intent(inout) :: excess
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine IMPERVIOUSAREAEXCESS
    subroutine LOSSINITIALCONSTANT(interval_minutes, initial_loss, remaining_initial_loss, &
        constant_loss_rate, impervious_ratio, interval_count, precipitation, excess, status_code, &
        message, message_length) &
        bind(C, name="LOSSINITIALCONSTANT")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: initial_loss
      real(c_double), intent(inout) :: remaining_initial_loss
      real(c_double), intent(in) :: constant_loss_rate
      real(c_double), intent(in) :: impervious_ratio
      integer(c_int32_t), intent(in) :: interval_count
      real(c_double), dimension(*), intent(in) :: precipitation
      real(c_double), dimension(*), intent(inout) :: excess
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine LOSSINITIALCONSTANT
    subroutine LOSSSCSCURVENUMBER(curve_number, initial_abstraction, cumulative_precipitation_in, &
        cumulative_precipitation_out, impervious_ratio, interval_count, precipitation, excess, &
        status_code, message, message_length) &
        bind(C, name="LOSSSCSCURVENUMBER")
      import :: c_int32_t, c_double, c_char
      real(c_double), intent(in) :: curve_number
      real(c_double), intent(in) :: initial_abstraction
      real(c_double), intent(in) :: cumulative_precipitation_in
      real(c_double), intent(inout) :: cumulative_precipitation_out
      real(c_double), intent(in) :: impervious_ratio
      integer(c_int32_t), intent(in) :: interval_count
      real(c_double), dimension(*), intent(in) :: precipitation
      real(c_double), dimension(*), intent(inout) :: excess
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine LOSSSCSCURVENUMBER
    subroutine LOSSGREENAMPT(interval_minutes, initial_loss, remaining_initial_loss, &
        moisture_deficit, wetting_front_suction, hydraulic_conductivity, &
        cumulative_infiltration_in, cumulative_infiltration_out, impervious_ratio, interval_count, &
        precipitation, excess, status_code, message, message_length) &
        bind(C, name="LOSSGREENAMPT")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: initial_loss
      real(c_double), intent(inout) :: remaining_initial_loss
      real(c_double), intent(in) :: moisture_deficit
      real(c_double), intent(in) :: wetting_front_suction
      real(c_double), intent(in) :: hydraulic_conductivity
      real(c_double), intent(in) :: cumulative_infiltration_in
      real(c_double), intent(inout) :: cumulative_infiltration_out
      real(c_double), intent(in) :: impervious_ratio
      integer(c_int32_t), intent(in) :: interval_count
      real(c_double), dimension(*), intent(in) :: precipitation
      real(c_double), dimension(*), intent(inout) :: excess
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine LOSSGREENAMPT
    subroutine BASEFLOWRECESSION(interval_minutes, recession_constant, baseflow_at_start, &
        baseflow_at_end, threshold_ratio, running_peak, threshold_flow, ordinate_count, &
        direct_runoff, baseflow, total_flow) &
        bind(C, name="BASEFLOWRECESSION")
      import :: c_int32_t, c_double
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: recession_constant
      real(c_double), intent(in) :: baseflow_at_start
      real(c_double), intent(inout) :: baseflow_at_end
      real(c_double), intent(in) :: threshold_ratio
      real(c_double), intent(inout) :: running_peak
      real(c_double), intent(in) :: threshold_flow
      integer(c_int32_t), intent(in) :: ordinate_count
      real(c_double), dimension(*), intent(in) :: direct_runoff
      real(c_double), dimension(*), intent(inout) :: baseflow
      real(c_double), dimension(*), intent(inout) :: total_flow
    end subroutine BASEFLOWRECESSION
    subroutine HYDROGRAPHDEPTH(interval_minutes, basin_area, ordinate_count, flows, depth, &
        peak_flow, time_of_peak, status_code, message, message_length) &
        bind(C, name="HYDROGRAPHDEPTH")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: basin_area
      integer(c_int32_t), intent(in) :: ordinate_count
      real(c_double), dimension(*), intent(in) :: flows
      real(c_double), intent(inout) :: depth
      real(c_double), intent(inout) :: peak_flow
      integer(c_int32_t), intent(inout) :: time_of_peak
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine HYDROGRAPHDEPTH

    ! ---- Unit hydrographs
    subroutine CONVOLUTEUNITGRAPH(unit_ordinate_count, unit_hydrograph, carry_over_in, &
        carry_over_out, excess_count, excess, runoff) &
        bind(C, name="CONVOLUTEUNITGRAPH")
      import :: c_int32_t, c_double
      integer(c_int32_t), intent(in) :: unit_ordinate_count
      real(c_double), dimension(*), intent(in) :: unit_hydrograph
      real(c_double), dimension(*), intent(in) :: carry_over_in
      real(c_double), dimension(*), intent(inout) :: carry_over_out
      integer(c_int32_t), intent(in) :: excess_count
      real(c_double), dimension(*), intent(in) :: excess
      real(c_double), dimension(*), intent(inout) :: runoff
    end subroutine CONVOLUTEUNITGRAPH
    subroutine UNITGRAPHCLARK(interval_minutes, time_of_concentration, storage_coefficient, &
        basin_area, basin_shape, table_point_count, time_area, array_size, ordinate_count, &
        unit_hydrograph, status_code, message, message_length) &
        bind(C, name="UNITGRAPHCLARK")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: time_of_concentration
      real(c_double), intent(in) :: storage_coefficient
      real(c_double), intent(in) :: basin_area
      integer(c_int32_t), intent(in) :: basin_shape
      integer(c_int32_t), intent(in) :: table_point_count
      real(c_double), dimension(*), intent(in) :: time_area
      integer(c_int32_t), intent(in) :: array_size
      integer(c_int32_t), intent(inout) :: ordinate_count
      real(c_double), dimension(*), intent(inout) :: unit_hydrograph
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine UNITGRAPHCLARK
    subroutine UNITGRAPHSCS(interval_minutes, lag, basin_area, array_size, ordinate_count, &
        unit_hydrograph, status_code, message, message_length) &
        bind(C, name="UNITGRAPHSCS")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: lag
      real(c_double), intent(in) :: basin_area
      integer(c_int32_t), intent(in) :: array_size
      integer(c_int32_t), intent(inout) :: ordinate_count
      real(c_double), dimension(*), intent(inout) :: unit_hydrograph
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine UNITGRAPHSCS
    subroutine UNITGRAPHSNYDER(interval_minutes, snyder_lag, snyder_cp, basin_area, basin_shape, &
        table_point_count, time_area, array_size, ordinate_count, unit_hydrograph, &
        time_of_concentration, storage_coefficient, status_code, message, message_length) &
        bind(C, name="UNITGRAPHSNYDER")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: snyder_lag
      real(c_double), intent(in) :: snyder_cp
      real(c_double), intent(in) :: basin_area
      integer(c_int32_t), intent(in) :: basin_shape
      integer(c_int32_t), intent(in) :: table_point_count
      real(c_double), dimension(*), intent(in) :: time_area
      integer(c_int32_t), intent(in) :: array_size
      integer(c_int32_t), intent(inout) :: ordinate_count
      real(c_double), dimension(*), intent(inout) :: unit_hydrograph
      real(c_double), intent(inout) :: time_of_concentration
      real(c_double), intent(inout) :: storage_coefficient
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine UNITGRAPHSNYDER
    subroutine UNITGRAPHSIZE(interval_minutes, unitgraph_type, unitgraph_type_length, &
        first_parameter, second_parameter, ordinate_count, status_code, message, message_length) &
        bind(C, name="UNITGRAPHSIZE")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      character(kind=c_char), dimension(*), intent(in) :: unitgraph_type
      integer(c_int32_t), value, intent(in) :: unitgraph_type_length
      real(c_double), intent(in) :: first_parameter
      real(c_double), intent(in) :: second_parameter
      integer(c_int32_t), intent(inout) :: ordinate_count
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine UNITGRAPHSIZE

    ! ---- Channel hydraulics
    subroutine CONVEYANCE8POINT(water_surface_elevation, stations, elevations, mannings_n, &
        flow_area, conveyance, top_width, status_code, message, message_length) &
        bind(C, name="CONVEYANCE8POINT")
      import :: c_int32_t, c_double, c_char
      real(c_double), intent(in) :: water_surface_elevation
      real(c_double), dimension(*), intent(in) :: stations
      real(c_double), dimension(*), intent(in) :: elevations
      real(c_double), dimension(*), intent(in) :: mannings_n
      real(c_double), intent(inout) :: flow_area
      real(c_double), intent(inout) :: conveyance
      real(c_double), intent(inout) :: top_width
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine CONVEYANCE8POINT
    subroutine CHANNELFLOW8POINT(slope, stations, elevations, mannings_n, depth, flow, flow_area, &
        top_width, celerity, status_code, message, message_length) &
        bind(C, name="CHANNELFLOW8POINT")
      import :: c_int32_t, c_double, c_char
      real(c_double), intent(in) :: slope
      real(c_double), dimension(*), intent(in) :: stations
      real(c_double), dimension(*), intent(in) :: elevations
      real(c_double), dimension(*), intent(in) :: mannings_n
      real(c_double), intent(in) :: depth
      real(c_double), intent(inout) :: flow
      real(c_double), intent(inout) :: flow_area
      real(c_double), intent(inout) :: top_width
      real(c_double), intent(inout) :: celerity
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine CHANNELFLOW8POINT
    subroutine CHANNELDEPTH8POINT(slope, stations, elevations, mannings_n, flow, &
        first_depth_estimate, depth, flow_area, top_width, celerity, status_code, message, &
        message_length) &
        bind(C, name="CHANNELDEPTH8POINT")
      import :: c_int32_t, c_double, c_char
      real(c_double), intent(in) :: slope
      real(c_double), dimension(*), intent(in) :: stations
      real(c_double), dimension(*), intent(in) :: elevations
      real(c_double), dimension(*), intent(in) :: mannings_n
      real(c_double), intent(in) :: flow
      real(c_double), intent(in) :: first_depth_estimate
      real(c_double), intent(inout) :: depth
      real(c_double), intent(inout) :: flow_area
      real(c_double), intent(inout) :: top_width
      real(c_double), intent(inout) :: celerity
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine CHANNELDEPTH8POINT
    subroutine CHANNELDEPTHCIRCLE(slope, mannings_n, diameter, flow, depth, flow_area, top_width, &
        celerity, status_code, message, message_length) &
        bind(C, name="CHANNELDEPTHCIRCLE")
      import :: c_int32_t, c_double, c_char
      real(c_double), intent(in) :: slope
      real(c_double), intent(in) :: mannings_n
      real(c_double), intent(in) :: diameter
      real(c_double), intent(in) :: flow
      real(c_double), intent(inout) :: depth
      real(c_double), intent(inout) :: flow_area
      real(c_double), intent(inout) :: top_width
      real(c_double), intent(inout) :: celerity
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine CHANNELDEPTHCIRCLE
    subroutine CHANNELDEPTHPRISM(slope, mannings_n, bottom_width, side_slope, flow, &
        first_depth_estimate, depth, flow_area, top_width, celerity, status_code, message, &
        message_length) &
        bind(C, name="CHANNELDEPTHPRISM")
      import :: c_int32_t, c_double, c_char
      real(c_double), intent(in) :: slope
      real(c_double), intent(in) :: mannings_n
      real(c_double), intent(in) :: bottom_width
      real(c_double), intent(in) :: side_slope
      real(c_double), intent(in) :: flow
      real(c_double), intent(in) :: first_depth_estimate
      real(c_double), intent(inout) :: depth
      real(c_double), intent(inout) :: flow_area
      real(c_double), intent(inout) :: top_width
      real(c_double), intent(inout) :: celerity
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine CHANNELDEPTHPRISM
    subroutine RESERVOIRCAPACITY(point_count, elevations, surface_areas, capacities, status_code, &
        message, message_length) &
        bind(C, name="RESERVOIRCAPACITY")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: point_count
      real(c_double), dimension(*), intent(in) :: elevations
      real(c_double), dimension(*), intent(in) :: surface_areas
      real(c_double), dimension(*), intent(inout) :: capacities
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine RESERVOIRCAPACITY

    ! ---- Routing
    subroutine ROUTEMUSKINGUM(interval_minutes, k_hours, x, sub_reach_count, initial_outflows, &
        final_outflows, ordinate_count, inflow, outflow, status_code, message, message_length) &
        bind(C, name="ROUTEMUSKINGUM")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: k_hours
      real(c_double), intent(in) :: x
      integer(c_int32_t), intent(in) :: sub_reach_count
      real(c_double), dimension(*), intent(in) :: initial_outflows
      real(c_double), dimension(*), intent(inout) :: final_outflows
      integer(c_int32_t), intent(in) :: ordinate_count
      real(c_double), dimension(*), intent(in) :: inflow
      real(c_double), dimension(*), intent(inout) :: outflow
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine ROUTEMUSKINGUM
    subroutine ROUTEPULSCHANNEL(interval_minutes, table_rows, table_storage, table_outflow, &
        sub_reach_count, initial_outflows, final_outflows, period_count, inflow, outflow, &
        status_code, message, message_length) &
        bind(C, name="ROUTEPULSCHANNEL")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      integer(c_int32_t), intent(in) :: table_rows
      real(c_double), dimension(*), intent(in) :: table_storage
      real(c_double), dimension(*), intent(in) :: table_outflow
      integer(c_int32_t), intent(in) :: sub_reach_count
      real(c_double), dimension(*), intent(in) :: initial_outflows
      real(c_double), dimension(*), intent(inout) :: final_outflows
      integer(c_int32_t), intent(in) :: period_count
      real(c_double), dimension(*), intent(in) :: inflow
      real(c_double), dimension(*), intent(inout) :: outflow
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine ROUTEPULSCHANNEL
    subroutine ROUTEPULSRESERVOIR(interval_minutes, table_rows, table_storage, table_outflow, &
        initial_storage, period_count, inflow, outflow, storage, status_code, message, &
        message_length) &
        bind(C, name="ROUTEPULSRESERVOIR")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      integer(c_int32_t), intent(in) :: table_rows
      real(c_double), dimension(*), intent(in) :: table_storage
      real(c_double), dimension(*), intent(in) :: table_outflow
      real(c_double), intent(in) :: initial_storage
      integer(c_int32_t), intent(in) :: period_count
      real(c_double), dimension(*), intent(in) :: inflow
      real(c_double), dimension(*), intent(inout) :: outflow
      real(c_double), dimension(*), intent(inout) :: storage
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine ROUTEPULSRESERVOIR

    ! ---- Kinematic wave
    subroutine ROUTEKINEMATICWAVE(interval_minutes, reach_length, slope, mannings_n, shape_code, &
        shape_code_length, width, side_slope, minimum_steps, initial_count, profile_grid, &
        initial_profile, end_profile, ordinate_count, inflow, lateral_inflow, outflow, &
        smallest_step_seconds, distance_step, peak_outflow, time_of_peak_minutes, largest_celerity, &
        initial_storage, final_storage, inflow_volume, outflow_volume, status_code, message, &
        message_length) &
        bind(C, name="ROUTEKINEMATICWAVE")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: reach_length
      real(c_double), intent(in) :: slope
      real(c_double), intent(in) :: mannings_n
      character(kind=c_char), dimension(*), intent(in) :: shape_code
      integer(c_int32_t), value, intent(in) :: shape_code_length
      real(c_double), intent(in) :: width
      real(c_double), intent(in) :: side_slope
      integer(c_int32_t), intent(in) :: minimum_steps
      integer(c_int32_t), intent(in) :: initial_count
      integer(c_int32_t), intent(in) :: profile_grid
      real(c_double), dimension(*), intent(in) :: initial_profile
      real(c_double), dimension(*), intent(inout) :: end_profile
      integer(c_int32_t), intent(in) :: ordinate_count
      real(c_double), dimension(*), intent(in) :: inflow
      real(c_double), dimension(*), intent(in) :: lateral_inflow
      real(c_double), dimension(*), intent(inout) :: outflow
      real(c_double), intent(inout) :: smallest_step_seconds
      real(c_double), intent(inout) :: distance_step
      real(c_double), intent(inout) :: peak_outflow
      real(c_double), intent(inout) :: time_of_peak_minutes
      real(c_double), intent(inout) :: largest_celerity
      real(c_double), intent(inout) :: initial_storage
      real(c_double), intent(inout) :: final_storage
      real(c_double), intent(inout) :: inflow_volume
      real(c_double), intent(inout) :: outflow_volume
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine ROUTEKINEMATICWAVE
    subroutine KWAVERUNOFFTRANSFORM(interval_minutes, subbasin_area, element_count, element_table, &
        shape_codes, shape_codes_length, muskingum_cunge, stations, elevations, section_mannings_n, &
        excess_count, excess_plane_1, excess_plane_2, combined_excess, upstream_switch, &
        upstream_area, total_area, initial_counts, profile_grid, initial_profiles, end_profiles, &
        ordinate_count, upstream_hydrograph, outflow, summary, volumes, status_code, message, &
        message_length) &
        bind(C, name="KWAVERUNOFFTRANSFORM")
      import :: c_int32_t, c_double, c_char
      integer(c_int32_t), intent(in) :: interval_minutes
      real(c_double), intent(in) :: subbasin_area
      integer(c_int32_t), intent(in) :: element_count
      real(c_double), dimension(*), intent(inout) :: element_table
      character(kind=c_char), dimension(*), intent(in) :: shape_codes
      integer(c_int32_t), value, intent(in) :: shape_codes_length
      integer(c_int32_t), intent(in) :: muskingum_cunge
      real(c_double), dimension(*), intent(in) :: stations
      real(c_double), dimension(*), intent(in) :: elevations
      real(c_double), dimension(*), intent(in) :: section_mannings_n
      integer(c_int32_t), intent(in) :: excess_count
      real(c_double), dimension(*), intent(in) :: excess_plane_1
      real(c_double), dimension(*), intent(in) :: excess_plane_2
      real(c_double), dimension(*), intent(inout) :: combined_excess
      integer(c_int32_t), intent(in) :: upstream_switch
      real(c_double), intent(in) :: upstream_area
      real(c_double), intent(inout) :: total_area
      integer(c_int32_t), dimension(*), intent(in) :: initial_counts
      integer(c_int32_t), intent(in) :: profile_grid
      real(c_double), dimension(*), intent(in) :: initial_profiles
      real(c_double), dimension(*), intent(inout) :: end_profiles
      integer(c_int32_t), intent(in) :: ordinate_count
      real(c_double), dimension(*), intent(in) :: upstream_hydrograph
      real(c_double), dimension(*), intent(inout) :: outflow
      real(c_double), dimension(*), intent(inout) :: summary
      real(c_double), dimension(*), intent(inout) :: volumes
      integer(c_int32_t), intent(inout) :: status_code
      character(kind=c_char), dimension(*), intent(inout) :: message
      integer(c_int32_t), value, intent(in) :: message_length
    end subroutine KWAVERUNOFFTRANSFORM

    ! ---- Units and geodesy
    subroutine CONVERTENGLISHSINGLETOMETRIC(values, value_count, from_unit, from_unit_length, &
        to_unit, to_unit_length, converted) &
        bind(C, name="CONVERTENGLISHSINGLETOMETRIC")
      import :: c_int32_t, c_float, c_char
      real(c_float), dimension(*), intent(inout) :: values
      integer(c_int32_t), intent(in) :: value_count
      character(kind=c_char), dimension(*), intent(in) :: from_unit
      integer(c_int32_t), value, intent(in) :: from_unit_length
      character(kind=c_char), dimension(*), intent(in) :: to_unit
      integer(c_int32_t), value, intent(in) :: to_unit_length
      integer(c_int32_t), intent(inout) :: converted
    end subroutine CONVERTENGLISHSINGLETOMETRIC
    subroutine CONVERTMETRICSINGLETOENGLISH(values, value_count, from_unit, from_unit_length, &
        to_unit, to_unit_length, converted) &
        bind(C, name="CONVERTMETRICSINGLETOENGLISH")
      import :: c_int32_t, c_float, c_char
      real(c_float), dimension(*), intent(inout) :: values
      integer(c_int32_t), intent(in) :: value_count
      character(kind=c_char), dimension(*), intent(in) :: from_unit
      integer(c_int32_t), value, intent(in) :: from_unit_length
      character(kind=c_char), dimension(*), intent(in) :: to_unit
      integer(c_int32_t), value, intent(in) :: to_unit_length
      integer(c_int32_t), intent(inout) :: converted
    end subroutine CONVERTMETRICSINGLETOENGLISH
    subroutine CONVERTENGLISHDOUBLETOMETRIC(values, value_count, from_unit, from_unit_length, &
        to_unit, to_unit_length, converted) &
        bind(C, name="CONVERTENGLISHDOUBLETOMETRIC")
      import :: c_int32_t, c_double, c_char
      real(c_double), dimension(*), intent(inout) :: values
      integer(c_int32_t), intent(in) :: value_count
      character(kind=c_char), dimension(*), intent(in) :: from_unit
      integer(c_int32_t), value, intent(in) :: from_unit_length
      character(kind=c_char), dimension(*), intent(in) :: to_unit
      integer(c_int32_t), value, intent(in) :: to_unit_length
      integer(c_int32_t), intent(inout) :: converted
    end subroutine CONVERTENGLISHDOUBLETOMETRIC
    subroutine CONVERTMETRICDOUBLETOENGLISH(values, value_count, from_unit, from_unit_length, &
        to_unit, to_unit_length, converted) &
        bind(C, name="CONVERTMETRICDOUBLETOENGLISH")
      import :: c_int32_t, c_double, c_char
      real(c_double), dimension(*), intent(inout) :: values
      integer(c_int32_t), intent(in) :: value_count
      character(kind=c_char), dimension(*), intent(in) :: from_unit
      integer(c_int32_t), value, intent(in) :: from_unit_length
      character(kind=c_char), dimension(*), intent(in) :: to_unit
      integer(c_int32_t), value, intent(in) :: to_unit_length
      integer(c_int32_t), intent(inout) :: converted
    end subroutine CONVERTMETRICDOUBLETOENGLISH
    subroutine DMSTORADIAN(packed_angle, angle) &
        bind(C, name="DMSTORADIAN")
      import :: c_int32_t, c_double
      integer(c_int32_t), intent(in) :: packed_angle
      real(c_double), intent(inout) :: angle
    end subroutine DMSTORADIAN
    subroutine EARTHDISTANCE(latitude1, longitude1, latitude2, longitude2, distance) &
        bind(C, name="EARTHDISTANCE")
      import :: c_double
      real(c_double), intent(in) :: latitude1
      real(c_double), intent(in) :: longitude1
      real(c_double), intent(in) :: latitude2
      real(c_double), intent(in) :: longitude2
      real(c_double), intent(inout) :: distance
    end subroutine EARTHDISTANCE

    ! ---- Input deck
    subroutine COPYIN(input_file_name, input_file_name_length, output_file_name, &
        output_file_name_length, result_code) &
        bind(C, name="COPYIN")
      import :: c_int32_t, c_char
      character(kind=c_char), dimension(*), intent(in) :: input_file_name
      integer(c_int32_t), value, intent(in) :: input_file_name_length
      character(kind=c_char), dimension(*), intent(in) :: output_file_name
      integer(c_int32_t), value, intent(in) :: output_file_name_length
      integer(c_int32_t), intent(inout) :: result_code
    end subroutine COPYIN
  end interface
end module libquorvale
