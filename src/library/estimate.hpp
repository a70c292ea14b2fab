#pragma once
// The run-time estimate: a project's source duration times the pace (run
// time per millisecond of source) of the library's recent completed runs.
// `Library::expected_run_ms` is declared with the library (store.hpp).
#include <optional>
#include <vector>

namespace library {

// The midhinge (mean of the first and third quartiles, linearly
// interpolated) of the paces; none for an empty list.
std::optional<double> pace_of(std::vector<double> paces);

inline constexpr std::size_t kMaxPaceSamples = 30;

}  // namespace library
