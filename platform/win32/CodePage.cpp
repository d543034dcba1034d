// The code page on Windows: the system's ANSI code page, converted by the system's own functions.
#include "CodePage.h"

#include <vector>

#include "Win32.h"

namespace platform::codepage {

namespace {

std::u32string FromUtf16(const wchar_t* units, std::size_t count) {
  std::u32string out;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    char32_t c = static_cast<char16_t>(units[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < count) {
      char32_t low = static_cast<char16_t>(units[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    out.push_back(c);
  }
  return out;
}

std::vector<wchar_t> ToUtf16(std::u32string_view text) {
  std::vector<wchar_t> units;
  units.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x10000) {
      units.push_back(static_cast<wchar_t>(c));
    } else {
      units.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    }
  }
  return units;
}

bool EncodeWith(std::u32string_view text, unsigned codePage, std::string* out, bool exactOnly) {
  out->clear();
  std::vector<wchar_t> units = ToUtf16(text);
  if (units.empty()) return true;
  BOOL usedDefault = FALSE;
  bool utf8 = codePage == kUtf8;
  DWORD flags = exactOnly && !utf8 ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL* defaultUsed = utf8 ? nullptr : &usedDefault;
  int size = WideCharToMultiByte(codePage, flags, units.data(), static_cast<int>(units.size()), nullptr, 0,
                                 nullptr, defaultUsed);
  if (size <= 0) return false;
  out->resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(codePage, flags, units.data(), static_cast<int>(units.size()), &(*out)[0], size, nullptr,
                      defaultUsed);
  return !(exactOnly && usedDefault);
}

}  // namespace

unsigned Ansi() { return GetACP(); }

bool IsSupported(unsigned codePage) { return IsValidCodePage(codePage) != 0; }

bool IsLeadByte(unsigned codePage, unsigned char byte) { return IsDBCSLeadByteEx(codePage, byte) != 0; }

std::u32string Decode(std::string_view text, unsigned codePage) {
  if (text.empty()) return std::u32string();
  int count = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (count <= 0) return std::u32string();
  std::vector<wchar_t> units(static_cast<std::size_t>(count));
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), units.data(), count);
  return FromUtf16(units.data(), units.size());
}

std::string Encode(std::u32string_view text, unsigned codePage) {
  std::string out;
  EncodeWith(text, codePage, &out, false);
  return out;
}

bool EncodeExactly(std::u32string_view text, unsigned codePage, std::string* out) {
  return EncodeWith(text, codePage, out, true);
}

}  // namespace platform::codepage
