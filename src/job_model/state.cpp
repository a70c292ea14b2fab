/*
 * Finds a state by its name's position in kNames, which follows JobState's order.
 */
#include "job_model/state.hpp"

namespace state {

std::optional<JobState> parse(std::string_view text) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == text) return static_cast<JobState>(i);
  return std::nullopt;
}

}  // namespace state
