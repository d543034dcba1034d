// INI text as the platform's profile reader sees it: line breaks, trimming, comments, section headers.
#include "ProfileText.h"

#include <cstring>

#include "AsciiCase.h"

namespace platform::profile {

namespace {

// Compares against fixed ASCII codes, so the result doesn't depend on the locale, and bytes of
// 0x80 and above never count as space whether char is signed or not.
bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The result is a view into the caller's own buffer; FindSection and SectionNames subtract data
// pointers to get columns and rely on that.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Expects a code point that is not a surrogate, which DecodeUtf16 ensures. For example 0x20AC
// takes the three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string* out, unsigned long code) {
  if (code < 0x80) {
    out->push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (code >> 6)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (code >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (code >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// Expects the byte order mark to be removed already. An odd byte at the end is dropped.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) -> unsigned long {
    unsigned char a = static_cast<unsigned char>(bytes[i]);
    unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  constexpr unsigned long kReplacement = 0xFFFD;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    unsigned long code = unit(i);
    // The bound i + 3 makes sure the second unit is there in full; a high surrogate at the very
    // end falls to the branch below and is replaced.
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size()) {
      unsigned long low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else {
        // i is not moved on here, so the unit after a lone high surrogate is still decoded by
        // itself.
        code = kReplacement;
      }
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      code = kReplacement;
    }
    AppendUtf8(&out, code);
  }
  return out;
}

// Calls visit(lineNumber, lineText) for each line of text; LF, CRLF and CR all end a line.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  // Numbers start at 1 and count blank lines too. A break at the end of the text starts no further
  // line, and visit stops the walk by returning false.
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    ++number;
    if (!visit(number, text.substr(start, end - start))) return;
    // Steps over the LF of a CRLF, which would otherwise count as an empty line and shift every
    // later number.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
}

// The name of a section header line (already trimmed), or false when the line is not one.
bool HeaderName(std::string_view trimmed, std::string_view* name) {
  if (trimmed.empty() || trimmed.front() != '[') return false;
  // The last bracket closes the name, so "[a]b] x" names "a]b" and what follows is ignored.
  std::size_t close = trimmed.rfind(']');
  if (close == std::string_view::npos || close == 0) return false;
  *name = Trim(trimmed.substr(1, close - 1));
  return true;
}

}  // namespace

// Maps an index in the tidied text back to a 1-based column of the raw line by adding the blanks
// dropped around '='. For "  Key = Val", kept as "Key=Val" with column 3, index 3 ('=') gives 3 +
// 3 + 1 = 7 and index 4 ('V') gives 3 + 4 + 1 + 1 = 9.
std::size_t Line::ColumnOf(std::size_t index) const {
  std::size_t column = this->column + index;
  if (equals != std::string::npos && index >= equals) {
    column += beforeEquals;
    if (index > equals) column += afterEquals;
  }
  return column;
}

std::string DecodeText(std::string_view bytes) {
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) return std::string(bytes.substr(3));
  if (bytes.size() >= 2 && std::memcmp(bytes.data(), "\xFF\xFE", 2) == 0) return DecodeUtf16(bytes.substr(2), false);
  if (bytes.size() >= 2 && std::memcmp(bytes.data(), "\xFE\xFF", 2) == 0) return DecodeUtf16(bytes.substr(2), true);
  // Without a mark the bytes pass through unconverted, in whatever encoding they had.
  return std::string(bytes);
}

Section FindSection(std::string_view text, std::string_view name) {
  Section section;
  bool inside = false;
  ForEachLine(text, [&](std::size_t number, std::string_view raw) {
    std::string_view trimmed = Trim(raw);
    std::string_view header;
    if (HeaderName(trimmed, &header)) {
      if (inside) return false;  // the first section of that name ends at the next header
      if (EqualIgnoringCase(header, Trim(name))) {
        inside = true;
        section.found = true;
        section.headerLine = number;
        section.headerColumn = static_cast<std::size_t>(trimmed.data() - raw.data()) + 1;
      }
      return true;
    }
    if (!inside || trimmed.empty() || trimmed.front() == ';') return true;
    Line line;
    line.number = number;
    line.column = static_cast<std::size_t>(trimmed.data() - raw.data()) + 1;
    // Only the first '=' divides the line; later ones stay in the value.
    std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) {
      line.text = std::string(trimmed);
    } else {
      std::string_view key = trimmed.substr(0, equals);
      std::string_view value = trimmed.substr(equals + 1);
      std::string_view keyTrimmed = Trim(key);
      std::string_view valueTrimmed = Trim(value);
      line.text.reserve(trimmed.size());
      line.text.append(keyTrimmed).append("=").append(valueTrimmed);
      line.equals = keyTrimmed.size();
      // The line is already trimmed, so the blanks lost from the key all stood before '=' and
      // those lost from the value all after it, as ColumnOf assumes.
      line.beforeEquals = key.size() - keyTrimmed.size();
      line.afterEquals = value.size() - valueTrimmed.size();
    }
    section.lines.push_back(std::move(line));
    return true;
  });
  return section;
}

// The views point into text, which must outlive them.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  ForEachLine(text, [&](std::size_t, std::string_view raw) {
    lines.push_back(raw);
    return true;
  });
  return lines;
}

// Repeated names are all listed, in file order, though FindSection reads only the first.
std::vector<Header> SectionNames(std::string_view text) {
  std::vector<Header> headers;
  ForEachLine(text, [&](std::size_t number, std::string_view raw) {
    std::string_view trimmed = Trim(raw);
    std::string_view name;
    if (HeaderName(trimmed, &name)) {
      headers.push_back({std::string(name), number, static_cast<std::size_t>(trimmed.data() - raw.data()) + 1});
    }
    return true;
  });
  return headers;
}

Dword CopySection(const Section& section, char* buffer, Dword capacity) {
  if (buffer == nullptr || capacity == 0) return 0;
  if (capacity == 1) {
    buffer[0] = '\0';
    return 0;
  }
  // Room for line text and the NULs that end each line, the final NUL kept apart.
  std::size_t room = capacity - 1;
  std::size_t used = 0;
  for (const Line& line : section.lines) {
    std::size_t need = line.text.size() + 1;
    // used never exceeds room, so the subtraction cannot wrap. With "a=1" and "b=2" and capacity
    // 8, room is 7; the second line needs 4 but has 3, so the buffer ends as "a=1", NUL, "b=",
    // NUL, NUL and 6 is returned.
    if (need > room - used) {
      // Cut: the last line is shortened and followed by two NULs, and the caller is told capacity - 2.
      std::size_t fit = room - used;
      // fit is at most the line's length, so this never reads past its text; the NUL written next
      // overwrites the last byte copied.
      if (fit > 0) std::memcpy(buffer + used, line.text.data(), fit);
      buffer[capacity - 2] = '\0';
      buffer[capacity - 1] = '\0';
      return capacity - 2;
    }
    std::memcpy(buffer + used, line.text.data(), line.text.size());
    used += line.text.size();
    buffer[used++] = '\0';
  }
  // This NUL closes the list and is not counted in the result; a section without lines gives just
  // this NUL and 0.
  buffer[used] = '\0';
  return static_cast<Dword>(used);
}

}  // namespace platform::profile
