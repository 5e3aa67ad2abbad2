! Routes a flood hydrograph through a reach with the library, checks it against the Muskingum
! recurrence and the reach's volume balance, then decodes the status codes of a warning and an error.
program route_hydrograph
  use, intrinsic :: iso_c_binding, only: c_int32_t, c_double, c_float
  use libquorvale
  implicit none

  integer(c_int32_t), parameter :: n = 72
  integer(c_int32_t) :: interval, sub_reaches, count, status, number, severity, i, size_estimate, converted
  real(c_double) :: k, x, initial(1), final(1), inflow(n), outflow(n), by_hand(n), c1, c2, c3, d, dt
  real(c_float) :: depths(2)
  character(len=160) :: message
  character(len=QUORVALE_ROUTINE_NAME_LENGTH) :: routine_name
  logical :: failed

  failed = .false.
  interval = 60
  k = 3.0_c_double
  x = 0.1_c_double
  sub_reaches = 1
  count = n
  do i = 1, n
    inflow(i) = 10.0_c_double
    if (i > 4 .and. i < 30) then
      inflow(i) = 10.0_c_double + 90.0_c_double * sin(3.141592653589793_c_double * (i - 4) / 25.0_c_double)
    end if
  end do
  initial(1) = 10.0_c_double
  message = 'caller''s text'

  call ROUTEMUSKINGUM(interval, k, x, sub_reaches, initial, final, count, inflow, outflow, status, message, &
                      len(message, kind=c_int32_t))
  if (status /= 0) call fail('a valid reach reported status', status)
  if (message /= 'caller''s text') call fail('the message changed without a report', 0)

  ! O(i+1) = C1 I(i+1) + C2 I(i) + C3 O(i), with the coefficients of K, x and the interval.
  dt = interval / 60.0_c_double
  d = 2.0_c_double * k * (1.0_c_double - x) + dt
  c1 = (dt - 2.0_c_double * k * x) / d
  c2 = (dt + 2.0_c_double * k * x) / d
  c3 = (2.0_c_double * k * (1.0_c_double - x) - dt) / d
  by_hand(1) = initial(1)
  do i = 2, n
    by_hand(i) = c1 * inflow(i) + c2 * inflow(i - 1) + c3 * by_hand(i - 1)
  end do
  if (maxval(abs(outflow - by_hand)) > 1.0e-10_c_double * maxval(inflow)) then
    call fail('outflow differs from the recurrence', 0)
  end if
  if (final(1) /= outflow(n)) call fail('final outflow is not the last ordinate', 0)
  if (abs(sum(outflow) - sum(inflow)) > 1.0e-6_c_double * sum(inflow)) call fail('the reach lost volume', 0)
  print '(a, f8.3, a, f8.3, a)', 'peak in ', maxval(inflow), ' m3/s, peak out ', maxval(outflow), ' m3/s'

  ! A weighting factor above 0.5 is refused: severity 4, message 12 of RouteMuskingum.
  x = 0.7_c_double
  call ROUTEMUSKINGUM(interval, k, x, sub_reaches, initial, final, count, inflow, outflow, status, message, &
                      len(message, kind=c_int32_t))
  call DECODEERRORCODE(status, routine_name, len(routine_name, kind=c_int32_t), number, severity)
  print '(a, i0, 5a, i0, a, i0)', 'status ', status, ' = ', trim(routine_name), ' "', trim(message), '" message ', &
        number, ' severity ', severity
  if (trim(routine_name) /= 'RouteMuskingum' .or. number /= 12 .or. severity /= QUORVALE_SEVERITY_ERROR) &
    call fail('the error decoded wrongly', status)
  if (outflow(1) /= QUORVALE_UNDEFINED) call fail('a refused routing left a defined outflow', status)
  if (mod(status, 8) /= severity .or. mod(status / 8, 64) /= number) call fail('status packing', status)

  ! 2 K x above the interval: the coefficients are unstable, a warning (severity 2) with the outflow computed.
  x = 0.45_c_double
  call ROUTEMUSKINGUM(interval, k, x, sub_reaches, initial, final, count, inflow, outflow, status, message, &
                      len(message, kind=c_int32_t))
  call DECODEERRORCODE(status, routine_name, len(routine_name, kind=c_int32_t), number, severity)
  if (trim(routine_name) /= 'RouteMuskingum' .or. number /= 1 .or. severity /= QUORVALE_SEVERITY_WARNING) &
    call fail('the warning decoded wrongly', status)
  if (outflow(n) == QUORVALE_UNDEFINED) call fail('a warning left the outflow undefined', status)

  ! Texts go with their length by value: a unit-hydrograph size and a single-precision conversion.
  call UNITGRAPHSIZE(interval, 'SCS', 3_c_int32_t, 3.0_c_double, 0.0_c_double, size_estimate, status, message, &
                     len(message, kind=c_int32_t))
  if (status /= 0 .or. size_estimate < 2) call fail('UNITGRAPHSIZE of an SCS unit hydrograph', status)
  depths = [1.0_c_float, 2.0_c_float]
  call CONVERTENGLISHSINGLETOMETRIC(depths, 2_c_int32_t, 'INCHES', 6_c_int32_t, 'MM', 2_c_int32_t, converted)
  if (converted /= 1 .or. depths(1) /= 25.4_c_float .or. depths(2) /= 50.8_c_float) then
    call fail('inches to mm', 0)
  end if

  if (failed) error stop 1
  print '(a)', 'all checks passed'

contains

  subroutine fail(what, code)
    character(len=*), intent(in) :: what
    integer(c_int32_t), intent(in) :: code
    print '(3a, i0)', 'FAILED: ', what, '; status ', code
    failed = .true.
  end subroutine fail
end program route_hydrograph
