// KWAVEALPHAM
//
// The kinematic-wave parameters of a channel, Q = alpha A^m, from Manning's relation with coefficient 1.
//
// Arguments, in order:
//   slope           in      double  bed slope S, > 0
//   manning_n       in      double  Manning's n, > 0
//   shape_code      in      text    first 4 characters: "CIRC" circular conduit, "DEEP" deep rectangle (with
//                                   z <= 0), anything else a trapezoid, triangle (b <= 0) or wide rectangle
//                                   (z <= 0)
//   width           in      double  b: bottom width, or the diameter of a "CIRC" channel, m
//   side_slope      in      double  z, horizontal per vertical
//   alpha           out     double  coefficient, m^(3 - 2m)/s in SI units; not written on failure
//   m               out     double  exponent; not written on failure
//   message_number  in/out  int32   set to 15 on failure, left as it was on success
//   message         out     text    the failure's text
//
// Parameters by shape (each from Manning's relation for the shape's hydraulic radius):
//   circle D = b    m = 1.25   alpha = sqrt(S) D^(1/6) 0.503 / n
//   triangle        m = 4/3    alpha = sqrt(S) (z / (1 + z^2))^(1/3) 0.63 / n
//   deep channel    m = 4/3    alpha = sqrt(S) 0.48 / n
//   wide rectangle  m = 5/3    alpha = sqrt(S) b^(-2/3) / n
//   trapezoid       m and k fitted to the conveyance factor between depths 0.15 m and 1.5 m,
//                   alpha = sqrt(S) (1/n) k
//
// Status (message numbers handed back to the calling routine, which packs them with these severities):
//   message 15, severity 4 — slope, n or the diameter of a "CIRC" channel zero or negative (or not a finite
//     number for the slope and n, not a number for the diameter): "Channel slope is zero or negative:",
//     "Manning's n is zero or negative:", "Channel diameter is zero or negative:", each with the value. A
//     wide rectangle (z <= 0, not "DEEP") of zero or negative bottom width has no cross-section at all:
//     "Channel bottom width is zero or negative:" with the width.
#include <cmath>

#include "kwave/kwave.hpp"

namespace quorvale {
namespace {

constexpr std::int32_t kInvalidChannel = 15;

enum class Shape { trapezoid, triangle, wide_rectangle, deep_channel, circle };

void reject(const char* text, double value, std::int32_t& message_number, Text message) noexcept {
  message_number = kInvalidChannel;
  APPENDDOUBLETOSTRING(text, value, " ", message);
}

}  // namespace

bool kwave_shape_is(std::string_view shape_code, std::string_view code) noexcept {
  if (shape_code.size() < KWAVE_SHAPE_CODE_LENGTH) return false;
  return shape_code.substr(0, KWAVE_SHAPE_CODE_LENGTH) == code;
}

void KWAVEALPHAM(double slope, double manning_n, std::string_view shape_code, double width, double side_slope,
                 double& alpha, double& m, std::int32_t& message_number, Text message) noexcept {
  const bool circular = kwave_shape_is(shape_code, "CIRC");
  // Negated comparisons so that a NaN is rejected with the value it has; an infinite slope or n has no
  // finite alpha either.
  if (!(slope > 0.0) || std::isinf(slope)) {
    return reject("Channel slope is zero or negative:", slope, message_number, message);
  }
  if (!(manning_n > 0.0) || std::isinf(manning_n)) {
    return reject("Manning's n is zero or negative:", manning_n, message_number, message);
  }
  if (circular && !(width > 0.0)) {
    return reject("Channel diameter is zero or negative:", width, message_number, message);
  }

  // Later rules win.
  Shape shape = Shape::trapezoid;
  if (width <= 0.0) shape = Shape::triangle;
  if (side_slope <= 0.0) shape = Shape::wide_rectangle;
  if (side_slope <= 0.0 && kwave_shape_is(shape_code, "DEEP")) shape = Shape::deep_channel;
  if (circular) shape = Shape::circle;

  if (shape == Shape::wide_rectangle && !(width > 0.0)) {
    return reject("Channel bottom width is zero or negative:", width, message_number, message);
  }

  const double root_slope = std::sqrt(slope);
  switch (shape) {
    case Shape::circle:
      m = 1.25;
      alpha = root_slope * std::pow(width, 1.0 / 6.0) * 0.503 / manning_n;
      break;
    case Shape::triangle:
      m = 4.0 / 3.0;
      alpha =
          root_slope * std::pow(side_slope / (1.0 + side_slope * side_slope), 1.0 / 3.0) * 0.63 / manning_n;
      break;
    case Shape::deep_channel:
      m = 4.0 / 3.0;
      alpha = root_slope * 0.48 / manning_n;
      break;
    case Shape::wide_rectangle:
      m = 5.0 / 3.0;
      alpha = root_slope * std::pow(width, -2.0 / 3.0) * 1.0 / manning_n;
      break;
    case Shape::trapezoid: {
      // Fit of K = A^(5/3) P^(-2/3) ~ k A^m through two depths; the exponents are the decimal 1.66667 and
      // 0.66667 of the fit, not 5/3 and 2/3.
      const double y1 = 0.15;
      const double y2 = 1.5;
      const double w = 2.0 * std::sqrt(side_slope * side_slope + 1.0);
      const double a1 = (y1 * side_slope + width) * y1;
      const double a2 = (y2 * side_slope + width) * y2;
      const double p1 = w * y1 + width;
      const double p2 = w * y2 + width;
      const double k1 = std::pow(a1, 1.66667) * std::pow(1.0 / p1, 0.66667);
      const double k2 = std::pow(a2, 1.66667) * std::pow(1.0 / p2, 0.66667);
      m = (std::log10(k2) - std::log10(k1)) / (std::log10(a2) - std::log10(a1));
      const double k = k2 / std::pow(a2, m);
      alpha = root_slope * (1.0 / manning_n) * k;
      break;
    }
  }
}

}  // namespace quorvale
