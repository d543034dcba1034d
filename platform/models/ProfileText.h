// The rules by which the platform's profile reader turns INI text into a section's lines, as Wine 8 reads a
// file (measured; docs/platform-notes.md), kept apart from any file system so that the posix backend, the list
// checker and the fuzzers share one implementation. The text is read as characters: a file with a byte-order
// mark in its encoding (UTF-8, or UTF-16 of either order), any other file in the ANSI code page; the lines
// come back in the code page, a character it lacks as its best fit or '?'.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace platform::profile {

// One line of a section as the reader hands it over, with where it stands in the text. Columns count the
// line's characters as the code page writes them, which for a file without a byte-order mark are its bytes.
struct Line {
  std::size_t number = 0;    // 1-based line number
  std::size_t column = 0;    // 1-based column of the line's first character after trimming
  std::string text;          // trimmed, without white space around the first '=', in the code page
  std::size_t equals = std::string::npos;  // index in text of the first '=', if any
  std::size_t beforeEquals = 0;            // white space removed before that '='
  std::size_t afterEquals = 0;             // and after it
  std::size_t nulColumn = 0;               // where a NUL ended the name or the value (0: none did); what
                                           // follows it up to the '=' or the line's end is dropped

  // The 1-based column in the original line of text[index].
  std::size_t ColumnOf(std::size_t index) const;
};

// A line of the section that the reader drops although it is neither blank nor a comment.
struct DroppedLine {
  enum class Why {
    kStartsWithNul,     // its first character is a NUL, and it has no '='
    kRepeatedEmptyName  // an empty name before its '=', right after a line with an empty name
  };
  std::size_t number = 0;
  std::size_t column = 0;
  Why why = Why::kStartsWithNul;
};

struct Section {
  bool found = false;
  std::size_t headerLine = 0;    // line number of the section's header
  std::size_t headerColumn = 0;  // 1-based column of its '['
  std::vector<Line> lines;
  std::vector<DroppedLine> dropped;
};

// A section header line, with where it stands.
struct Header {
  std::string name;        // the text between '[' and the last ']', up to a NUL, trimmed, in the code page
  std::size_t line = 0;    // 1-based line number
  std::size_t column = 0;  // 1-based column of its '['
};

// An INI file's characters, and whether it began with a byte-order mark.
struct Text {
  std::u32string characters;
  bool marked = false;
};
// A UTF-8 or UTF-16 byte-order mark (either order) decodes the rest in that encoding; a file without one is
// decoded in codePage. A lone surrogate stays as it is and so becomes '?' in any code page.
Text DecodeText(std::string_view bytes, unsigned codePage);

// The first section named name (ANSI text; compared without regard to ASCII case only, the header's name
// trimmed); later sections of the same name are ignored. "" is the lines before the first header. Lines end at
// LF, CRLF or CR; white space is 0x09 to 0x0D, the blank and Ctrl-Z (0x1A). A line is a name and, after its
// first '=', a value, each trimmed and ending at its first NUL. Blank lines, lines whose first character is
// ';' and lines with neither a name nor an '=' are left out, and so is a line with an empty name right after
// a line (a comment too) whose name is empty.
Section FindSection(const Text& text, std::string_view name, unsigned codePage);

// The lines of the text as the reader counts them (LF, CRLF and CR each end one), without their line ends, as
// the code page writes them; line n is element n - 1.
std::vector<std::string> SplitLines(const Text& text, unsigned codePage);

// Every section header of the text, in order, repeated ones included.
std::vector<Header> SectionNames(const Text& text, unsigned codePage);

// Stores the lines as the Windows call does: each NUL-terminated, then one more NUL. Returns the characters
// stored before that last NUL when they and it leave at least one byte of buffer spare. Otherwise, an exact
// fit included, the data is cut to capacity - 2 bytes, followed by two NULs, and the result is capacity - 2:
// Windows cannot tell the caller that an exact fit is whole.
Dword CopySection(const Section& section, char* buffer, Dword capacity);

}  // namespace platform::profile
