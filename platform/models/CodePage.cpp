// What the code-page conversions of both backends share: UTF-8, the round trip through Unicode, and text as
// a user is shown it.
#include "CodePage.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform::codepage {

namespace {

[[maybe_unused]] bool NamesUtf8(const char* locale) {
  std::string name;
  for (const char* p = locale; *p != '\0'; ++p) {
    char c = *p;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != '-' && c != '_') name += c;
  }
  return name.find("utf8") != std::string::npos;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

void AppendEscaped(std::string* out, std::string_view bytes) {
  for (unsigned char b : bytes) {
    char escaped[8];
    std::snprintf(escaped, sizeof escaped, "\\x%02X", b);
    out->append(escaped);
  }
}

}  // namespace

Display TerminalDisplay() {
#ifdef _WIN32
  return Display::kCodePage;
#else
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return NamesUtf8(value) ? Display::kUtf8 : Display::kAscii;
  }
  return Display::kAscii;
#endif
}

std::string ForDisplay(std::string_view text, unsigned codePage, Display display, bool keepLayout) {
  std::string out;
  out.reserve(text.size());
  std::u32string characters = Decode(text, codePage);
  for (char32_t c : characters) {
    if (c == U'\t' && !keepLayout) {
      out += "\\t";
      continue;
    }
    if (keepLayout && (c == U'\t' || c == U'\n')) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c < 0x80 && !IsControl(c)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    std::u32string one(1, c);
    if (IsControl(c) || display == Display::kAscii) {
      AppendEscaped(&out, Encode(one, codePage));
    } else if (display == Display::kUtf8) {
      out += ToUtf8(one);
    } else {
      out += Encode(one, codePage);
    }
  }
  return out;
}

std::string MachineCodePagesText() {
  const std::vector<unsigned>& pages = MachineCodePages();
  std::string text;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) text += i + 1 == pages.size() ? " or " : ", ";
    text += std::to_string(pages[i]);
  }
  return text;
}

std::string RoundTrip(std::string_view text, unsigned codePage) { return Encode(Decode(text, codePage), codePage); }

std::string ToUtf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    // A lone surrogate, or a value beyond Unicode, has no UTF-8 form: the replacement character stands in.
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

namespace {

// The character of the UTF-8 text at text[i], by Windows' rule: the index after it, and the character or
// U+FFFD in *code. Bytes 80-C1 and F5-FF start nothing. A sequence that the text ends inside is one character,
// however much of it is there. Otherwise each following byte is taken while it continues a sequence that can
// still be valid: one that is not a continuation byte, or that makes an overlong form, a surrogate or a value
// beyond U+10FFFF, ends the character, which is then replaced; an overlong or surrogate start takes its byte
// with it, a value beyond Unicode leaves it.
std::size_t Utf8Character(std::string_view text, std::size_t i, char32_t* code) {
  constexpr char32_t kReplacement = 0xFFFD;
  unsigned char c = static_cast<unsigned char>(text[i]);
  *code = c;
  if (c < 0x80) return i + 1;
  std::size_t following = c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2 : c >= 0xF0 && c <= 0xF4 ? 3 : 0;
  *code = kReplacement;
  ++i;
  if (following == 0) return i;
  if (i + following > text.size()) return text.size();
  char32_t value = c & (following == 1 ? 0x1F : following == 2 ? 0x0F : 0x07);
  for (std::size_t left = following; left > 0; --left) {
    unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return i;
    value = value << 6 | (next & 0x3F);
    // With two bytes still to come (left == 2) the value so far is the character's without its last six bits.
    if (left == 2 && value >= (0x110000 >> 6)) return i;
    ++i;
    bool overlong = (left == 3 && value < 0x10) || (left == 2 && value < 0x20);
    bool surrogate = left == 2 && value >= (0xD800 >> 6) && value <= (0xDFFF >> 6);
    if (overlong || surrogate) return i;
  }
  *code = value;
  return i;
}

}  // namespace

std::size_t CharacterLength(std::string_view text, std::size_t i, unsigned codePage) {
  if (i >= text.size()) return 0;
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c < 0x80) return 1;
  if (codePage == kUtf8) {
    char32_t code = 0;
    return Utf8Character(text, i, &code) - i;
  }
  return IsLeadByte(codePage, c) && i + 1 < text.size() && text[i + 1] != '\0' ? 2 : 1;
}

std::u32string FromUtf8(std::string_view text, bool* valid) {
  std::u32string out;
  out.reserve(text.size());
  if (valid != nullptr) *valid = true;
  for (std::size_t i = 0; i < text.size();) {
    char32_t code = 0;
    std::size_t next = Utf8Character(text, i, &code);
    out.push_back(code);
    // A replacement character written as such is valid; one that stands for bytes that are not is not.
    if (valid != nullptr && code == 0xFFFD && !(next - i == 3 && text.compare(i, 3, "\xEF\xBF\xBD") == 0)) {
      *valid = false;
    }
    i = next;
  }
  return out;
}

std::u16string ToUtf16(std::u32string_view text) {
  std::u16string units;
  units.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x10000) {
      units.push_back(static_cast<char16_t>(c));
    } else {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return units;
}

std::u32string FromUtf16(std::u16string_view units) {
  std::u32string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size()) {
      char32_t low = units[i + 1];
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace platform::codepage
