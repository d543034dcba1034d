// Shown text: cut at a character, converted and escaped by the platform's one display conversion.
#include "Escape.h"

namespace customcheck::tool {

namespace {

namespace codepage = platform::codepage;

codepage::Display gDisplay = codepage::Display::kUtf8;

// The length of the character at text[i] in codePage.
std::size_t CharacterLength(std::string_view text, std::size_t i, unsigned codePage) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (codePage == codepage::kUtf8) {
    std::size_t length = 1;
    while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80 &&
           length < 4 && c >= 0xC0) {
      ++length;
    }
    return length;
  }
  return codepage::IsLeadByte(codePage, c) && i + 1 < text.size() ? 2 : 1;
}

std::string ShownIn(std::string_view text, std::size_t limit, unsigned codePage) {
  std::size_t shown = 0;
  while (shown < text.size()) {
    std::size_t next = shown + CharacterLength(text, shown, codePage);
    if (next > limit) break;
    shown = next;
  }
  codepage::Display display = gDisplay;
#ifdef _WIN32
  // The Windows console shows the code page's bytes itself; JSON is UTF-8 everywhere.
  if (display != codepage::Display::kUtf8) display = codepage::Display::kCodePage;
#endif
  std::string out = codepage::ForDisplay(text.substr(0, shown), codePage, display);
  if (shown < text.size()) out += "...";
  return out;
}

}  // namespace

void ShowAs(codepage::Display display) { gDisplay = display; }

std::string Shown(std::string_view text, std::size_t limit) { return ShownIn(text, limit, codepage::Ansi()); }

std::string ShownHostText(std::string_view text, std::size_t limit) {
#ifdef _WIN32
  return ShownIn(text, limit, codepage::Ansi());
#else
  return ShownIn(text, limit, codepage::kUtf8);
#endif
}

std::string Quote(std::string_view text, std::size_t limit) { return "'" + Shown(text, limit) + "'"; }

}  // namespace customcheck::tool
