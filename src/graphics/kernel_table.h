// Builds a kernel family's dispatch table from its loop template, placing a
// function only where the coverage of the row has the pair.
#pragma once

#include <array>
#include <utility>

#include "kernels.h"

namespace zav::gfx {

using Coverage = uint16_t (*)(int row);

template <typename Fn, template <int, int, int> class Loop, Coverage Cov, int Row, size_t... P>
constexpr std::array<Fn, 16> kernel_row(std::index_sequence<P...>) {
  return {((Cov(Row) >> P) & 1 ? &Loop<Row, int(P) / 4 + 1, int(P) % 4 + 1>::run : Fn{nullptr})...};
}

template <typename Fn, template <int, int, int> class Loop, Coverage Cov, size_t... R>
constexpr std::array<std::array<Fn, 16>, sizeof...(R)> kernel_rows(std::index_sequence<R...>) {
  return {kernel_row<Fn, Loop, Cov, int(R)>(std::make_index_sequence<16>{})...};
}

template <typename Fn, template <int, int, int> class Loop, Coverage Cov = kernel_coverage>
constexpr auto kernel_table() {
  return kernel_rows<Fn, Loop, Cov>(std::make_index_sequence<kAllKernelRows>{});
}

}  // namespace zav::gfx
