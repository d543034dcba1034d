// How far apart two words are, for the "did you mean" of a mistyped command, option or section header.
#pragma once

#include <cstddef>
#include <string_view>

namespace customcheck::tool {

// Edits (insertions, deletions, substitutions) that turn a into b, comparing without regard to ASCII case
// when ignoreCase is set.
std::size_t EditDistance(std::string_view a, std::string_view b, bool ignoreCase);

}  // namespace customcheck::tool
