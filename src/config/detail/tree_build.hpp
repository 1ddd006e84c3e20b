// The tree of a `Config` for the `config` subcommand's own use, which must keep working when a
// count is too large for the tree.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/tree.hpp"

namespace sorvik::config::detail {

// Like `to_toml_value`, but a u64 or size count above the tree's range does not fail: its
// dotted key is appended to `too_large` and the tree holds the largest integer in its place.
Value lenient_tree(const Config& config, std::vector<std::string>& too_large);

// The unsigned 64-bit setting at `dotted_key` (0 when there is none).
std::uint64_t u64_setting(const Config& config, std::string_view dotted_key);

// Copies the unsigned 64-bit setting at `dotted_key` from `source` into `target`.
void copy_u64_setting(Config& target, const Config& source, std::string_view dotted_key);

}  // namespace sorvik::config::detail
