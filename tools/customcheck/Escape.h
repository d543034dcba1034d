// Text from a list file or the machine as the host shows it: converted from the machine's code page for the
// terminal (UTF-8 when the locale says so, else ASCII), control characters escaped, so that a user reads
// `café` and a name or value can never move the cursor, change colours or hide the rest of a line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "CodePage.h"

namespace customcheck::tool {

// The form every Shown text takes from now on: the terminal's (codepage::TerminalDisplay(), which the host
// chooses at its start) or UTF-8 (a JSON report's). UTF-8 until the host chooses.
void ShowAs(platform::codepage::Display display);

// text, in the machine's ANSI code page, in the chosen form: a tab as \t, every other control character and,
// for an ASCII terminal, every character beyond ASCII as \xNN of its bytes. Longer than limit bytes, it is
// shortened (never inside a character) and ends in "...".
std::string Shown(std::string_view text, std::size_t limit = std::string_view::npos);
// A path as the library forms it (in the machine's code page, either separator), shown as the host writes
// paths: each separator the host's own (names::WithSeparator), then as Shown.
std::string ShownPath(std::string_view path, std::size_t limit = std::string_view::npos);
// The same for text of the host itself, not of the machine: a path or a file name of the POSIX machine's
// disk (UTF-8), or of Windows (its code page).
std::string ShownHostText(std::string_view text, std::size_t limit = std::string_view::npos);
// Characters (a list saved in Unicode, before the code page has them) shown as Shown shows text.
std::string ShownCharacters(std::u32string_view text, std::size_t limit = std::string_view::npos);
// Text for a JSON string: valid UTF-8, as JSON requires. A byte that starts no UTF-8 sequence stands for the
// character of its value.
std::string ForJson(std::string_view text);

// Shown text between apostrophes.
std::string Quote(std::string_view text, std::size_t limit = 48);

}  // namespace customcheck::tool
