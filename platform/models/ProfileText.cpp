// INI text as the platform's profile reader sees it: encodings, line breaks, NULs, trimming, comments, section
// headers, the empty-name rule, and the copy into the caller's buffer.
#include "ProfileText.h"

#include <cstring>

#include "CodePage.h"

namespace platform::profile {

namespace {

using Characters = std::u32string_view;

constexpr char32_t kCtrlZ = 0x1A;

bool IsSpace(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r') || c == kCtrlZ; }

Characters Trim(Characters text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Text up to its first NUL.
Characters UpToNul(Characters text) { return text.substr(0, text.find(U'\0')); }

char32_t LowerAscii(char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; }

bool EqualIgnoringAsciiCase(Characters a, Characters b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::u32string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::u32string out;
  out.reserve(bytes.size() / 2);
  auto unit = [&](std::size_t i) -> char32_t {
    unsigned char a = static_cast<unsigned char>(bytes[i]);
    unsigned char b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char32_t code = unit(i);
    if (code >= 0xD800 && code <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      }
    }
    out.push_back(code);
  }
  return out;
}

// Calls visit(lineNumber, lineText) for each line of text; LF, CRLF and CR all end a line.
template <typename Visit>
void ForEachLine(Characters text, Visit visit) {
  std::size_t number = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != U'\n' && text[end] != U'\r') ++end;
    ++number;
    if (!visit(number, text.substr(start, end - start))) return;
    if (end < text.size() && text[end] == U'\r' && end + 1 < text.size() && text[end + 1] == U'\n') ++end;
    start = end + 1;
  }
}

// The name of a section header line, or false when the line is not one. The line (with its NULs) begins with
// '[' after white space; the name lies between it and the line's last ']', ends at a NUL, and is trimmed.
bool HeaderName(Characters raw, Characters* name, std::size_t* column) {
  Characters trimmed = Trim(raw);
  if (trimmed.empty() || trimmed.front() != U'[') return false;
  std::size_t close = trimmed.rfind(U']');
  if (close == Characters::npos || close == 0) return false;
  *name = Trim(UpToNul(trimmed.substr(1, close - 1)));
  *column = static_cast<std::size_t>(trimmed.data() - raw.data()) + 1;
  return true;
}

// Characters as the code page writes them, and how many bytes that takes.
std::string Encoded(Characters text, unsigned codePage) { return codepage::Encode(text, codePage); }
std::size_t EncodedLength(Characters text, unsigned codePage) {
  bool ascii = true;
  for (char32_t c : text) ascii = ascii && c < 0x80;
  return ascii ? text.size() : Encoded(text, codePage).size();
}

}  // namespace

std::size_t Line::ColumnOf(std::size_t index) const {
  std::size_t column = this->column + index;
  if (equals != std::string::npos && index >= equals) {
    column += beforeEquals;
    if (index > equals) column += afterEquals;
  }
  return column;
}

Text DecodeText(std::string_view bytes, unsigned codePage) {
  Text text;
  text.marked = true;
  if (bytes.size() >= 3 && std::memcmp(bytes.data(), "\xEF\xBB\xBF", 3) == 0) {
    text.characters = codepage::FromUtf8(bytes.substr(3));
  } else if (bytes.size() >= 2 && std::memcmp(bytes.data(), "\xFF\xFE", 2) == 0) {
    text.characters = DecodeUtf16(bytes.substr(2), false);
  } else if (bytes.size() >= 2 && std::memcmp(bytes.data(), "\xFE\xFF", 2) == 0) {
    text.characters = DecodeUtf16(bytes.substr(2), true);
  } else {
    text.marked = false;
    text.characters = codepage::Decode(bytes, codePage);
  }
  return text;
}

Section FindSection(const Text& text, std::string_view name, unsigned codePage) {
  Section section;
  const std::u32string wanted = codepage::Decode(name, codePage);
  const Characters wantedName = Trim(wanted);
  // The lines before the first header form the section named "".
  bool inside = wantedName.empty();
  bool afterEmptyName = false;
  section.found = inside;
  ForEachLine(text.characters, [&](std::size_t number, Characters raw) {
    Characters header;
    std::size_t headerColumn = 0;
    if (HeaderName(raw, &header, &headerColumn)) {
      if (inside) return false;  // the first section of that name ends at the next header
      if (!wantedName.empty() && EqualIgnoringAsciiCase(header, wantedName)) {
        inside = true;
        section.found = true;
        section.headerLine = number;
        section.headerColumn = headerColumn;
      }
      return true;
    }
    if (!inside) return true;
    // Windows reads each line as a name and, after the first '=' (looked for past a NUL too), a value, both
    // trimmed; each ends at its first NUL. A line of white space is no line at all.
    Characters trimmed = Trim(raw);
    if (trimmed.empty()) return true;
    std::size_t leading = static_cast<std::size_t>(trimmed.data() - raw.data());
    std::size_t equals = trimmed.find(U'=');
    Characters nameRaw = equals == Characters::npos ? trimmed : Trim(trimmed.substr(0, equals));
    Characters valueRaw = equals == Characters::npos ? Characters() : Trim(trimmed.substr(equals + 1));
    std::size_t column = EncodedLength(raw.substr(0, leading), codePage) + 1;
    // A line whose name is empty is dropped when the line Windows kept before it has an empty name too,
    // which a name that a NUL ends at once counts as.
    if (nameRaw.empty() && afterEmptyName) {
      section.dropped.push_back({number, column, DroppedLine::Why::kRepeatedEmptyName});
      return true;
    }
    Characters name = UpToNul(nameRaw);
    Characters value = UpToNul(valueRaw);
    afterEmptyName = name.empty();
    if (trimmed.front() == U';') return true;
    if (name.empty() && equals == Characters::npos) {
      // Nothing before a NUL and no '=': a line that says nothing.
      section.dropped.push_back({number, column, DroppedLine::Why::kStartsWithNul});
      return true;
    }
    Line line;
    line.number = number;
    line.column = column;
    std::size_t nul = trimmed.find(U'\0');
    if (nul != Characters::npos && (name.size() < nameRaw.size() || value.size() < valueRaw.size())) {
      line.nulColumn = EncodedLength(raw.substr(0, leading + nul), codePage) + 1;
    }
    if (equals == Characters::npos) {
      line.text = Encoded(name, codePage);
    } else {
      std::string nameText = Encoded(name, codePage);
      line.text = nameText + "=" + Encoded(value, codePage);
      line.equals = nameText.size();
      // What lies between the name as kept and the '=', and between the '=' and the value.
      line.beforeEquals = EncodedLength(trimmed.substr(name.size(), equals - name.size()), codePage);
      line.afterEquals = static_cast<std::size_t>(valueRaw.data() - trimmed.data()) - equals - 1;
      if (valueRaw.empty()) line.afterEquals = 0;
    }
    section.lines.push_back(std::move(line));
    return true;
  });
  return section;
}

std::vector<std::string> SplitLines(const Text& text, unsigned codePage) {
  std::vector<std::string> lines;
  ForEachLine(text.characters, [&](std::size_t, Characters raw) {
    lines.push_back(Encoded(raw, codePage));
    return true;
  });
  return lines;
}

std::vector<Header> SectionNames(const Text& text, unsigned codePage) {
  std::vector<Header> headers;
  ForEachLine(text.characters, [&](std::size_t number, Characters raw) {
    Characters name;
    std::size_t column = 0;
    if (HeaderName(raw, &name, &column)) headers.push_back({Encoded(name, codePage), number, column});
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
  std::size_t total = 0;
  for (const Line& line : section.lines) total += line.text.size() + 1;
  if (total + 1 < capacity) {
    std::size_t used = 0;
    for (const Line& line : section.lines) {
      std::memcpy(buffer + used, line.text.data(), line.text.size());
      used += line.text.size();
      buffer[used++] = '\0';
    }
    buffer[used] = '\0';
    // An empty section is the empty list: two NULs.
    if (used == 0) buffer[1] = '\0';
    return static_cast<Dword>(used);
  }
  // Cut, or an exact fit: the front of the data, two NULs, and capacity - 2.
  std::size_t room = capacity - 2;
  std::size_t used = 0;
  for (const Line& line : section.lines) {
    if (used == room) break;
    std::size_t take = std::min(line.text.size(), room - used);
    std::memcpy(buffer + used, line.text.data(), take);
    used += take;
    if (used == room) break;
    buffer[used++] = '\0';
  }
  buffer[capacity - 2] = '\0';
  buffer[capacity - 1] = '\0';
  return capacity - 2;
}

}  // namespace platform::profile
