// Measures, under Wine, how Windows converts between each of the POSIX machine's code pages and Unicode, for
// tools/tables/generate-code-pages. One line per conversion:
//   M <cp> <bytes> -> <UTF-16 units>   MultiByteToWideChar(cp, 0) of every single byte, and of every lead byte
//                                       followed by every byte from 01 to FF
//   W <cp> <unit> -> <bytes>            WideCharToMultiByte(cp, 0) of every BMP character but the surrogates
// Built with i686-w64-mingw32-g++-posix -static; run with wine.
#include <windows.h>

#include <cstdio>

namespace {

void Decode(UINT codePage, const unsigned char* bytes, int count) {
  WCHAR units[8];
  int made = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(bytes), count, units, 8);
  std::printf("M %u", codePage);
  for (int i = 0; i < count; ++i) std::printf(" %02X", bytes[i]);
  std::printf(" ->");
  for (int i = 0; i < made; ++i) std::printf(" %04X", units[i]);
  std::printf("\n");
}

}  // namespace

int main() {
  const UINT codePages[] = {1252, 932, 936, 949, 950};
  for (UINT codePage : codePages) {
    for (int byte = 0; byte < 256; ++byte) {
      unsigned char one = static_cast<unsigned char>(byte);
      Decode(codePage, &one, 1);
    }
    for (int lead = 0x80; lead < 256; ++lead) {
      if (!IsDBCSLeadByteEx(codePage, static_cast<BYTE>(lead))) continue;
      for (int trail = 1; trail < 256; ++trail) {
        unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
        Decode(codePage, pair, 2);
      }
    }
    for (unsigned unit = 1; unit < 0x10000; ++unit) {
      if (unit >= 0xD800 && unit <= 0xDFFF) continue;
      WCHAR wide = static_cast<WCHAR>(unit);
      char bytes[8];
      int made = WideCharToMultiByte(codePage, 0, &wide, 1, bytes, sizeof bytes, nullptr, nullptr);
      std::printf("W %u %04X ->", codePage, unit);
      for (int i = 0; i < made; ++i) std::printf(" %02X", static_cast<unsigned char>(bytes[i]));
      std::printf("\n");
    }
  }
  return 0;
}
