// Text from a list file or the machine as the host shows it: control bytes escaped, so that a name or value
// can never move the cursor, change colours or hide the rest of a line on the user's terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace customcheck::tool {

// text with tab as \t and every other control byte as \xNN; longer than limit bytes, it is shortened (never
// inside a UTF-8 sequence) and ends in "...".
std::string Shown(std::string_view text, std::size_t limit = std::string_view::npos);
// Text for a JSON string: valid UTF-8, as JSON requires. A byte that starts no UTF-8 sequence stands for the
// character of its value.
std::string ForJson(std::string_view text);

// Shown text between apostrophes.
std::string Quote(std::string_view text, std::size_t limit = 48);

}  // namespace customcheck::tool
