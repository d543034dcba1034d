// The INI text scanner on its own: decoding, section lookup, the list of headers and the copy of a section
// into buffers of many capacities. Each result is held against the text itself, line by line, and every copy
// against guard bytes placed right after its buffer.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AsciiCase.h"
#include "CodePage.h"
#include "FuzzRoot.h"
#include "ProfileText.h"

namespace profile = platform::profile;
using platform::Dword;

namespace {

constexpr std::size_t kGuardBytes = 32;
constexpr unsigned char kGuard = 0xA5;
// Distinct names looked up by name per input; more add time but no new paths.
constexpr std::size_t kNamesLookedUp = 8;
// The machine's default code page, in which a text without a byte-order mark is read.
constexpr unsigned kCodePage = 1252;

using Characters = std::u32string_view;

bool IsSpace(char32_t c) { return c == U' ' || (c >= U'\t' && c <= U'\r') || c == 0x1A; }

Characters Trim(Characters text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

Characters UpToNul(Characters text) { return text.substr(0, text.find(U'\0')); }

// The text's lines: LF, CRLF and CR each end one.
std::vector<Characters> SplitLines(Characters text) {
  std::vector<Characters> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of(U"\r\n", start);
    if (end == Characters::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    if (end + 1 < text.size() && text[end] == U'\r' && text[end + 1] == U'\n') ++end;
    start = end + 1;
  }
  return lines;
}

bool IsHeader(Characters trimmed) {
  if (trimmed.empty() || trimmed.front() != U'[') return false;
  std::size_t close = trimmed.rfind(U']');
  return close != Characters::npos && close != 0;
}

std::string Encode(Characters text) { return platform::codepage::Encode(text, kCodePage); }

bool EqualIgnoringAsciiCase(Characters a, Characters b) {
  auto lower = [](char32_t c) { return (c >= U'A' && c <= U'Z') ? c - U'A' + U'a' : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

void CheckDecode(std::string_view bytes, const profile::Text& text) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    FUZZ_CHECK(text.marked && text.characters == platform::codepage::FromUtf8(bytes.substr(3)),
               "UTF-8 text must be decoded after its mark");
  } else if (bytes.size() >= 2 && (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
    // Each 16-bit unit gives at most one character; an odd last byte gives none.
    FUZZ_CHECK(text.marked && text.characters.size() <= (bytes.size() - 2) / 2,
               "UTF-16 decoded to more characters than units");
  } else {
    FUZZ_CHECK(!text.marked && text.characters == platform::codepage::Decode(bytes, kCodePage),
               "text without a mark must be decoded in the code page");
  }
}

// A section against the text: its header is the first one of that name, and its lines are exactly the
// non-blank, non-comment lines between that header and the next, read as a name and a value that each end at
// a NUL (a line with neither left out, and one with an empty name after another), each character where
// ColumnOf says it stood.
void CheckSection(const profile::Section& section, const std::vector<Characters>& lines,
                  const std::vector<profile::Header>& headers, std::string_view name) {
  // Names compare as characters, ASCII letters without regard to case.
  std::size_t first = 0;
  std::u32string wanted = platform::codepage::Decode(name, kCodePage);
  Characters wantedName = Trim(wanted);
  for (const auto& header : headers) {
    Characters trimmed = Trim(lines[header.line - 1]);
    Characters inner = Trim(UpToNul(trimmed.substr(1, trimmed.rfind(U']') - 1)));
    if (!wantedName.empty() && EqualIgnoringAsciiCase(inner, wantedName)) {
      first = header.line;
      break;
    }
  }
  FUZZ_CHECK(section.found == (first != 0 || wantedName.empty()), "section found is wrong for " + std::string(name));
  if (!section.found) {
    FUZZ_CHECK(section.lines.empty(), "a missing section has lines");
    return;
  }
  FUZZ_CHECK(section.headerLine == first, "not the first section of its name: " + std::string(name));
  for (const auto& header : headers) {
    if (first != 0 && header.line == first) {
      FUZZ_CHECK(section.headerColumn == header.column, "header column of " + header.name);
    }
  }
  std::size_t next = lines.size() + 1;
  for (const auto& header : headers) {
    if (header.line > first) {
      next = header.line;
      break;
    }
  }
  std::size_t index = 0;
  bool afterEmptyName = false;
  for (std::size_t number = first + 1; number < next; ++number) {
    Characters raw = lines[number - 1];
    Characters trimmed = Trim(raw);
    if (trimmed.empty()) continue;
    // A name, and after the first '=' a value, each trimmed and ending at its first NUL.
    std::size_t equals = trimmed.find(U'=');
    Characters nameRaw = equals == Characters::npos ? trimmed : Trim(trimmed.substr(0, equals));
    Characters valueRaw = equals == Characters::npos ? Characters() : Trim(trimmed.substr(equals + 1));
    if (nameRaw.empty() && afterEmptyName) continue;
    afterEmptyName = UpToNul(nameRaw).empty();
    if (trimmed.front() == U';') continue;
    if (UpToNul(nameRaw).empty() && equals == Characters::npos) continue;
    std::string expected = Encode(UpToNul(nameRaw));
    if (equals != Characters::npos) expected += "=" + Encode(UpToNul(valueRaw));
    FUZZ_CHECK(index < section.lines.size(), "a line of the section is missing");
    const profile::Line& line = section.lines[index++];
    FUZZ_CHECK(line.number == number, "line number " + std::to_string(line.number) + " for " + std::to_string(number));
    if (equals == Characters::npos) {
      FUZZ_CHECK(line.equals == std::string::npos, "an '=' where the line has none");
    } else {
      FUZZ_CHECK(line.equals < line.text.size() && line.text[line.equals] == '=', "the '=' is misplaced");
    }
    FUZZ_CHECK(line.text == expected, "line " + std::to_string(number) + " is not trimmed as the rules say");
    // Columns count the line as the code page writes it.
    std::string written = Encode(raw);
    for (std::size_t i = 0; i < line.text.size(); ++i) {
      std::size_t column = line.ColumnOf(i);
      FUZZ_CHECK(column >= 1 && column <= written.size() && written[column - 1] == line.text[i],
                 "ColumnOf(" + std::to_string(i) + ") on line " + std::to_string(number) + " names another character");
    }
  }
  FUZZ_CHECK(index == section.lines.size(), "the section has lines that the text does not");
}

// The section copied into a buffer of capacity characters followed by guard bytes.
void CheckCopy(const profile::Section& section, Dword capacity) {
  std::string joined;
  for (const profile::Line& line : section.lines) joined.append(line.text).push_back('\0');
  std::unique_ptr<unsigned char[]> storage(new unsigned char[capacity + kGuardBytes]);
  std::memset(storage.get(), 0x5A, capacity);
  std::memset(storage.get() + capacity, kGuard, kGuardBytes);
  char* buffer = reinterpret_cast<char*>(storage.get());

  Dword result = profile::CopySection(section, buffer, capacity);

  for (std::size_t i = 0; i < kGuardBytes; ++i) {
    FUZZ_CHECK(storage[capacity + i] == kGuard, "CopySection wrote past capacity " + std::to_string(capacity));
  }
  FUZZ_CHECK(result <= capacity,
             "CopySection returned " + std::to_string(result) + " for capacity " + std::to_string(capacity));
  if (capacity == 0) {
    FUZZ_CHECK(result == 0, "capacity 0 must give 0");
    return;
  }
  if (joined.size() + 1 < capacity) {
    // Whole, with a byte to spare: every line and its NUL, then the final NUL; the result counts all but the
    // final NUL. An exact fit is reported as cut, as Windows reports it.
    FUZZ_CHECK(result == joined.size(),
               "whole copy counted " + std::to_string(result) + " of " + std::to_string(joined.size()));
    FUZZ_CHECK(std::memcmp(buffer, joined.data(), joined.size()) == 0 && buffer[joined.size()] == '\0',
               "whole copy differs from the section");
    return;
  }
  if (capacity == 1) {
    FUZZ_CHECK(result == 0 && buffer[0] == '\0', "capacity 1 must give an empty text");
    return;
  }
  // Cut or an exact fit: the front of the data up to capacity - 2, then two NULs, and the result capacity - 2.
  FUZZ_CHECK(result == capacity - 2,
             "a cut copy returned " + std::to_string(result) + " for capacity " + std::to_string(capacity));
  FUZZ_CHECK(buffer[capacity - 2] == '\0' && buffer[capacity - 1] == '\0', "a cut copy must end in two NULs");
  FUZZ_CHECK(std::memcmp(buffer, joined.data(), capacity - 2) == 0, "a cut copy is not the front of the section");
}

void CheckCopies(const profile::Section& section, const std::uint8_t* data, std::size_t size) {
  std::size_t need = 1;
  for (const profile::Line& line : section.lines) need += line.text.size() + 1;
  std::vector<std::size_t> capacities = {0, 1, 2, 3, 4, 5, need - 1, need, need + 1, need + 100};
  if (need > 2) capacities.push_back(need - 2);
  // A few more taken from the input, so that every cut point can be reached.
  for (std::size_t i = 0; i < std::min<std::size_t>(size, 3); ++i) capacities.push_back(data[i] % (need + 2));
  for (std::size_t capacity : capacities) CheckCopy(section, static_cast<Dword>(capacity));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const profile::Text text = profile::DecodeText(bytes, kCodePage);
  CheckDecode(bytes, text);

  const std::vector<Characters> lines = SplitLines(text.characters);
  const auto headers = profile::SectionNames(text, kCodePage);
  // Every header, and nothing else, is listed, in order, with its name cut at a NUL and trimmed.
  std::size_t h = 0;
  for (std::size_t number = 1; number <= lines.size(); ++number) {
    Characters trimmed = Trim(lines[number - 1]);
    if (!IsHeader(trimmed)) continue;
    FUZZ_CHECK(h < headers.size() && headers[h].line == number,
               "header on line " + std::to_string(number) + " is not listed");
    Characters inner = trimmed.substr(1, trimmed.rfind(U']') - 1);
    FUZZ_CHECK(headers[h].name == Encode(Trim(UpToNul(inner))), "header name on line " + std::to_string(number));
    ++h;
  }
  FUZZ_CHECK(h == headers.size(), "a header is listed that the text does not have");

  std::vector<std::string> names = {"CUSTOMREG", "CUSTOMFILES", "  customreg\t"};
  for (const auto& header : headers) {
    if (names.size() >= 3 + kNamesLookedUp) break;
    if (header.name.empty()) continue;
    names.push_back(header.name);
    // The same name in other case and with white space around it finds the same section.
    std::string other = header.name;
    for (char& c : other) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : platform::LowerAscii(c);
    names.push_back(" " + other + "\t");
  }
  for (const std::string& name : names) {
    profile::Section section = profile::FindSection(text, name, kCodePage);
    CheckSection(section, lines, headers, name);
    CheckCopies(section, data, size);
  }
  return 0;
}
