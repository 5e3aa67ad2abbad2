// The routine table: the name behind every routine number a status code can carry.
#include <array>

#include "frame/frame.hpp"

namespace quorvale {
namespace {

// Rows are stored blank-padded to exactly 32 characters, as callers receive them.
struct Row {
  char name[ROUTINE_NAME_LENGTH];
};

constexpr Row make_row(std::string_view name) {
  Row row{};
  for (std::size_t i = 0; i < static_cast<std::size_t>(ROUTINE_NAME_LENGTH); ++i) {
    row.name[i] = i < name.size() ? name[i] : ' ';
  }
  return row;
}

constexpr std::array<Row, routine::count> kRoutineTable = {
    make_row("FreqBasedHypStorm"),         make_row("FreqBasedHypStorm1"),
    make_row("StandardProjectStorm"),      make_row("ImperviousAreaExcess"),
    make_row("LossGreenAmpt"),             make_row("LossInitialConstant"),
    make_row("LossSCSCurveNumber"),        make_row("UnitgraphClark"),
    make_row("UnitgraphSnyder"),           make_row("UnitgraphSCS"),
    make_row("UnitgraphSize"),             make_row("SnyderParameters"),
    make_row("SynTimeAccumBasinArea"),     make_row("RouteMuskingum"),
    make_row("RouteMuskingumCunge8Point"), make_row("RouteMuskingumCungePrism"),
    make_row("RoutePulsChannel"),          make_row("RoutePulsChannelWithLoss"),
    make_row("RoutePulsReservoir"),        make_row("ChannelDepth8Point"),
    make_row("ChannelDepthCircle"),        make_row("ChannelDepthPrism"),
    make_row("ChannelFlow8Point"),         make_row("Conveyance8Point"),
    make_row("InterpolateLinear"),         make_row("InterpolateLinearExtrap"),
    make_row("InterpolateLogLog"),         make_row("IrregularToRegular"),
    make_row("LeastSquareLine"),           make_row("LeastSquareParabola"),
    make_row("MatrixDecomp"),              make_row("ReservoirCapacity"),
    make_row("StorageOutflow8Point"),      make_row("KWaveRunoffTransform"),
    make_row("HydrographDepth"),           make_row("RouteKinematicWave"),
    make_row("AkimaCoefficients"),         make_row("AkimaInterpolate"),
};

}  // namespace

std::string_view routine_table_row(std::int32_t number) noexcept {
  if (number < 1 || number > routine::count) return {};
  return {kRoutineTable[static_cast<std::size_t>(number - 1)].name, static_cast<std::size_t>(ROUTINE_NAME_LENGTH)};
}

}  // namespace quorvale
