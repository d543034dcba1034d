// The rules by which the platform's profile reader turns INI text into a section's lines, kept apart from any
// file system so that the posix backend, the list checker and the fuzzers share one implementation.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace platform::profile {

// One line of a section as the reader hands it over, with where it stands in the text.
struct Line {
  std::size_t number = 0;    // 1-based line number
  std::size_t column = 0;    // 1-based byte column of the line's first character after trimming
  std::string text;          // trimmed, and without white space around the first '='
  std::size_t equals = std::string::npos;  // index in text of the first '=', if any
  std::size_t beforeEquals = 0;            // white space removed before that '='
  std::size_t afterEquals = 0;             // and after it

  // The 1-based column in the original line of text[index].
  std::size_t ColumnOf(std::size_t index) const;
};

struct Section {
  bool found = false;
  std::size_t headerLine = 0;    // line number of the section's header
  std::size_t headerColumn = 0;  // 1-based byte column of its '['
  std::vector<Line> lines;
};

// A section header line, with where it stands.
struct Header {
  std::string name;      // the text between '[' and the last ']', trimmed
  std::size_t line = 0;  // 1-based line number
  std::size_t column = 0;  // 1-based byte column of its '['
};

// The text of an INI file: a UTF-8 byte-order mark is dropped and UTF-16 (either byte order, with its mark) is
// converted to UTF-8; anything else passes unchanged.
std::string DecodeText(std::string_view bytes);

// The first section named name (compared without regard to ASCII case, the header's name trimmed); later
// sections of the same name are ignored. Lines end at LF, CRLF or CR.
Section FindSection(std::string_view text, std::string_view name);

// The lines of the text as the reader counts them (LF, CRLF and CR each end one), without their line ends;
// line n is element n - 1.
std::vector<std::string_view> SplitLines(std::string_view text);

// Every section header of the text, in order, repeated ones included.
std::vector<Header> SectionNames(std::string_view text);

// Stores the lines as the Windows call does: each NUL-terminated, then one more NUL. Returns the characters
// stored before that last NUL, or, when buffer is too small, cuts the data and returns capacity - 2.
Dword CopySection(const Section& section, char* buffer, Dword capacity);

}  // namespace platform::profile
