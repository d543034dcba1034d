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

std::u32string FromUtf8(std::string_view text, bool* valid) {
  constexpr char32_t kReplacement = 0xFFFD;
  std::u32string out;
  out.reserve(text.size());
  if (valid != nullptr) *valid = true;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t code = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
      if (c == 0xE0) low = 0xA0;   // no overlong form
      if (c == 0xED) high = 0x9F;  // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    }
    // The longest start of a valid sequence is replaced as one character, as Windows does.
    std::size_t taken = 1;
    bool whole = length != 0;
    for (std::size_t k = 1; whole && k < length; ++k) {
      unsigned char next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
        whole = false;
        break;
      }
      code = code << 6 | (next & 0x3F);
      taken = k + 1;
    }
    if (whole) {
      out.push_back(code);
    } else {
      out.push_back(kReplacement);
      if (valid != nullptr) *valid = false;
    }
    i += taken;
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
