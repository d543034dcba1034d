// The code page on Windows: the system's ANSI code page, converted by the system's own functions.
#include "CodePage.h"

#include <string>

#include "Win32.h"

namespace platform::codepage {

namespace {

// Wide text as Windows' functions take it: wchar_t is a UTF-16 unit there.
const wchar_t* WideOf(const std::u16string& units) { return reinterpret_cast<const wchar_t*>(units.data()); }

// Converts in two passes, the first only measuring so that out can be sized. Empty text succeeds
// early with an empty out, because Windows rejects a zero length.
bool EncodeWith(std::u32string_view text, unsigned codePage, std::string* out, bool exactOnly) {
  out->clear();
  std::u16string units = ToUtf16(text);
  if (units.empty()) return true;
  BOOL usedDefault = FALSE;
  bool utf8 = codePage == kUtf8;
  // Without this flag Windows may swap in a lookalike and leave usedDefault FALSE, so an inexact
  // result would pass as exact. UTF-8 accepts neither this flag nor the usedDefault pointer; the
  // call would fail.
  DWORD flags = exactOnly && !utf8 ? WC_NO_BEST_FIT_CHARS : 0;
  BOOL* defaultUsed = utf8 ? nullptr : &usedDefault;
  int size = WideCharToMultiByte(codePage, flags, WideOf(units), static_cast<int>(units.size()), nullptr, 0,
                                 nullptr, defaultUsed);
  if (size <= 0) return false;
  out->resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(codePage, flags, WideOf(units), static_cast<int>(units.size()), &(*out)[0], size, nullptr,
                      defaultUsed);
  return !(exactOnly && usedDefault);
}

}  // namespace

unsigned Ansi() { return GetACP(); }

bool IsSupported(unsigned codePage) { return IsValidCodePage(codePage) != 0; }

const std::vector<unsigned>& MachineCodePages() {
  static const std::vector<unsigned> pages = [] {
    std::vector<unsigned> valid;
    for (unsigned page : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u,
                          1258u, 65001u}) {
      if (IsSupported(page)) valid.push_back(page);
    }
    return valid;
  }();
  return pages;
}

bool IsLeadByte(unsigned codePage, unsigned char byte) { return IsDBCSLeadByteEx(codePage, byte) != 0; }

std::u32string Decode(std::string_view text, unsigned codePage) {
  if (text.empty()) return std::u32string();
  // The length is explicit, so count includes no terminating null and units needs no trimming.
  int count = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (count <= 0) return std::u32string();
  std::u16string units(static_cast<std::size_t>(count), u'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(&units[0]),
                      count);
  return FromUtf16(units);
}

// Drops EncodeWith's result: characters the code page lacks come out as substitutes, and a failed
// conversion gives an empty string.
std::string Encode(std::u32string_view text, unsigned codePage) {
  std::string out;
  EncodeWith(text, codePage, &out, false);
  return out;
}

// On false, out is not left as it was: it is empty or holds the substituted text.
bool EncodeExactly(std::u32string_view text, unsigned codePage, std::string* out) {
  return EncodeWith(text, codePage, out, true);
}

}  // namespace platform::codepage
