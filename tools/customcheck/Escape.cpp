// Shown text: cut at a character, converted and escaped by the platform's one display conversion; and text
// made valid UTF-8 for JSON.
#include "Escape.h"

#include "Machine.h"
#include "WindowsNames.h"

namespace customcheck::tool {

namespace {

namespace codepage = platform::codepage;

codepage::Display gDisplay = codepage::Display::kUtf8;

// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there does not start one.
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong form
    if (c == 0xED) high = 0x9F;  // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

std::string ShownIn(std::string_view text, std::size_t limit, unsigned codePage) {
  std::size_t shown = 0;
  while (shown < text.size()) {
    std::size_t next = shown + codepage::CharacterLength(text, shown, codePage);
    if (next > limit) break;
    shown = next;
  }
  // The display is the terminal's (a Windows console shows the code page's bytes itself) or, for JSON, UTF-8.
  std::string out = codepage::ForDisplay(text.substr(0, shown), codePage, gDisplay);
  if (shown < text.size()) out += "...";
  return out;
}

}  // namespace

void ShowAs(codepage::Display display) { gDisplay = display; }

std::string Shown(std::string_view text, std::size_t limit) { return ShownIn(text, limit, codepage::Ansi()); }

std::string ShownPath(std::string_view path, std::size_t limit) {
  const unsigned codePage = codepage::Ansi();
  return ShownIn(platform::names::WithSeparator(path, codePage, platform::machine::kNativeSeparator), limit, codePage);
}

std::string ShownCharacters(std::u32string_view text, std::size_t limit) {
  return ShownIn(codepage::ToUtf8(text), limit, codepage::kUtf8);
}

std::string ShownHostText(std::string_view text, std::size_t limit) {
  return ShownIn(text, limit, platform::machine::NativeCodePage());
}

std::string Quote(std::string_view text, std::size_t limit) { return "'" + Shown(text, limit) + "'"; }

std::string ForJson(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    std::size_t length = static_cast<unsigned char>(text[i]) < 0x80 ? 1 : Utf8Sequence(text, i);
    if (length > 0) {
      out.append(text.substr(i, length));
      i += length;
      continue;
    }
    // A byte that starts no UTF-8 sequence stands for the character of its value.
    unsigned char c = static_cast<unsigned char>(text[i++]);
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace customcheck::tool
