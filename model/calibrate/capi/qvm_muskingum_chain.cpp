// The C API of the chain fit (quorvale/qvm_calibrate.h).
#include <new>
#include <optional>
#include <span>

#include "calibrate/capi/fit_options.hpp"
#include "calibrate/chain.hpp"
#include "capi/message.hpp"
#include "quorvale/qvm_calibrate.h"

// Fits a chain of reaches in one call and writes one row of figures per reach into the caller's
// array. There is no handle to free, and results is written only once the whole fit has succeeded,
// so it keeps its former contents on any other status.
extern "C" QVM_API qvm_status qvm_calibrate_muskingum_chain(
    const double* inflow, int64_t count, int64_t reach_count, const double* observed,
    const int32_t* sub_reaches, int64_t tributary_count, const int64_t* tributary_reach,
    const double* tributary_flow, const double* tributary_area, const double* areas,
    const qvm_muskingum_fit_options* options, double* results, char* message, size_t message_size) {
  using quorvale::capi::put_message;
  namespace cal = quorvale::calibrate;
  put_message(message, message_size, "");
  // The results array must hold reach_count rows of QVM_CHAIN_FIGURES doubles, a size that cannot
  // be checked from here.
  if (options == nullptr || results == nullptr || count < 0 || reach_count < 1 || tributary_count < 0 ||
      (count > 0 && (inflow == nullptr || observed == nullptr)) || sub_reaches == nullptr ||
      (tributary_count > 0 && (tributary_reach == nullptr || tributary_flow == nullptr))) {
    put_message(
        message, message_size,
        "Give the inflow, the observed series, the sub-reaches, the options and the results array (and for "
        "tributaries their reaches and flows), with counts of at least 0 and at least one reach.");
    return QVM_BAD_INPUT;
  }
  try {
    // The spans built from n view the caller's arrays without copying, so those must stay
    // unchanged until the call returns.
    const auto n = static_cast<std::size_t>(count);
    cal::ChainInput in;
    in.inflow = std::span<const double>(inflow, n);
    for (int64_t r = 0; r < reach_count; ++r) {
      // Observed series lie one after another, n values per reach: with n = 100, reach 2 starts at
      // index 200. Tributary flows are laid out the same way.
      in.observed.emplace_back(observed + static_cast<std::size_t>(r) * n, n);
      in.reaches.push_back(sub_reaches[r]);
    }
    for (int64_t t = 0; t < tributary_count; ++t) {
      // Checked before the cast below, which would turn -1 into a huge unsigned index.
      if (tributary_reach[t] < 0) {
        put_message(message, message_size, "A tributary's reach must be 0 or more (0-based).");
        return QVM_BAD_INPUT;
      }
      cal::ChainTributary trib;
      trib.reach = static_cast<std::size_t>(tributary_reach[t]);
      trib.flow = std::span<const double>(tributary_flow + static_cast<std::size_t>(t) * n, n);
      // Without an area array, the tributary keeps the default area of its type.
      if (tributary_area != nullptr) trib.area = tributary_area[t];
      in.tributaries.push_back(trib);
    }
    // One more area than there are reaches is read, so a chain of 3 reaches needs 4 values.
    if (areas != nullptr) in.areas.assign(areas, areas + reach_count + 1);
    const cal::ChainFit fit = cal::fit_muskingum_chain(in, cal::capi::fit_options(*options));
    if (fit.status != cal::FitStatus::ok) {
      put_message(message, message_size, fit.message);
      return QVM_BAD_INPUT;
    }
    // An undefined statistic becomes the marker QVM_GOF_NO_VALUE, which callers must test for
    // before using the number as a score.
    auto put = [](const std::optional<double>& v) { return v ? *v : QVM_GOF_NO_VALUE; };
    for (std::size_t r = 0; r < fit.reaches.size(); ++r) {
      const cal::ChainReachFit& c = fit.reaches[r];
      // Rows are packed without gaps, so reach r begins at r times QVM_CHAIN_FIGURES and the
      // constants below are offsets within its row.
      double* f = results + r * QVM_CHAIN_FIGURES;
      f[QVM_CHAIN_K_HOURS] = c.fit.k_hours;
      f[QVM_CHAIN_X] = c.fit.x;
      // Whole numbers such as this and the routings are stored as doubles, because a row has a
      // single element type.
      f[QVM_CHAIN_SUB_REACHES] = c.fit.reaches;
      f[QVM_CHAIN_LOCAL_FACTOR] = c.local_factor;
      f[QVM_CHAIN_NSE] = put(c.fit.statistics.nse);
      f[QVM_CHAIN_KGE] = put(c.fit.statistics.kge);
      f[QVM_CHAIN_KGE_2012] = put(c.fit.statistics.kge_2012);
      f[QVM_CHAIN_RMSE] = put(c.fit.statistics.rmse);
      // These four come from chain_statistics, a separate set from the reach's own fit statistics
      // above, so the two groups can differ for the same reach.
      f[QVM_CHAIN_CHAIN_NSE] = put(c.chain_statistics.nse);
      f[QVM_CHAIN_CHAIN_KGE] = put(c.chain_statistics.kge);
      f[QVM_CHAIN_CHAIN_KGE_2012] = put(c.chain_statistics.kge_2012);
      f[QVM_CHAIN_CHAIN_RMSE] = put(c.chain_statistics.rmse);
      f[QVM_CHAIN_ROUTINGS] = c.fit.routings;
    }
    return QVM_OK;
  } catch (const std::bad_alloc&) {
    put_message(message, message_size, "There is not enough memory for the chain fit.");
    // Exceptions end here as status codes, because none may cross into a C caller.
    return QVM_NO_MEMORY;
  } catch (...) {
    put_message(message, message_size, "The chain fit failed unexpectedly.");
    return QVM_FAILED;
  }
}
