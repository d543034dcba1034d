// Measures, under Wine, how Windows converts between each of the POSIX machine's code pages and Unicode, for
// tools/tables/generate-code-pages. One line per conversion:
//   M <cp> <bytes> -> <UTF-16 units>   MultiByteToWideChar(cp, 0): every single byte, and every lead byte
//                                       followed by every byte from 01 to FF; in UTF-8 also every sequence of
//                                       two and three bytes that starts beyond ASCII, and four-byte ones
//   W <cp> <units> -> <bytes>           WideCharToMultiByte(cp, 0) of every BMP unit, a lone surrogate too,
//                                       and in UTF-8 of surrogate pairs
//   L <cp> <count>                      how many bytes IsDBCSLeadByteEx takes as lead bytes
// Built with i686-w64-mingw32-g++-posix -static; run with wine. Any arguments name the code pages to measure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

void Decode(UINT codePage, const unsigned char* bytes, int count) {
  WCHAR units[16];
  int made = MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(bytes), count, units, 16);
  std::printf("M %u", codePage);
  for (int i = 0; i < count; ++i) std::printf(" %02X", bytes[i]);
  std::printf(" ->");
  for (int i = 0; i < made; ++i) std::printf(" %04X", units[i]);
  std::printf("\n");
}

void Encode(UINT codePage, const WCHAR* units, int count) {
  char bytes[16];
  int made = WideCharToMultiByte(codePage, 0, units, count, bytes, sizeof bytes, nullptr, nullptr);
  std::printf("W %u", codePage);
  for (int i = 0; i < count; ++i) std::printf(" %04X", units[i]);
  std::printf(" ->");
  for (int i = 0; i < made; ++i) std::printf(" %02X", static_cast<unsigned char>(bytes[i]));
  std::printf("\n");
}

// UTF-8 has no lead bytes in IsDBCSLeadByteEx's sense; its sequences are measured by their shape instead:
// every two- and three-byte start beyond ASCII, and four-byte ones with a sample of last bytes.
void DecodeUtf8Sequences() {
  for (int first = 0x80; first < 256; ++first) {
    for (int second = 1; second < 256; ++second) {
      unsigned char pair[2] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second)};
      Decode(CP_UTF8, pair, 2);
    }
  }
  for (int first = 0xE0; first < 0xF8; ++first) {
    for (int second = 0x80; second < 0xC0; ++second) {
      for (int third = 1; third < 256; ++third) {
        unsigned char three[3] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second),
                                  static_cast<unsigned char>(third)};
        Decode(CP_UTF8, three, 3);
      }
    }
  }
  const int lasts[] = {0x01, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0, 0xE0, 0xFF};
  for (int first = 0xF0; first < 0xF5; ++first) {
    for (int second = 0x80; second < 0xC0; ++second) {
      for (int third = 0x80; third < 0xC0; ++third) {
        for (int fourth : lasts) {
          unsigned char four[4] = {static_cast<unsigned char>(first), static_cast<unsigned char>(second),
                                   static_cast<unsigned char>(third), static_cast<unsigned char>(fourth)};
          Decode(CP_UTF8, four, 4);
        }
      }
    }
  }
}

void EncodeUtf8Pairs() {
  const WCHAR highs[] = {0xD800, 0xD83D, 0xDBFF};
  const WCHAR lows[] = {0xDC00, 0xDE00, 0xDFFF};
  for (WCHAR high : highs) {
    for (WCHAR low : lows) {
      WCHAR pair[2] = {high, low};
      Encode(CP_UTF8, pair, 2);
    }
    WCHAR unpaired[2] = {high, L'a'};
    Encode(CP_UTF8, unpaired, 2);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<UINT> codePages = {1252, 874, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 932, 936, 949, 950, 65001};
  if (argc > 1) {
    codePages.clear();
    for (int i = 1; i < argc; ++i) codePages.push_back(static_cast<UINT>(std::strtoul(argv[i], nullptr, 10)));
  }
  for (UINT codePage : codePages) {
    int leads = 0;
    for (int byte = 0; byte < 256; ++byte) {
      unsigned char one = static_cast<unsigned char>(byte);
      Decode(codePage, &one, 1);
      if (IsDBCSLeadByteEx(codePage, one)) ++leads;
    }
    std::printf("L %u %d\n", codePage, leads);
    for (int lead = 0x80; lead < 256; ++lead) {
      if (!IsDBCSLeadByteEx(codePage, static_cast<BYTE>(lead))) continue;
      for (int trail = 1; trail < 256; ++trail) {
        unsigned char pair[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
        Decode(codePage, pair, 2);
      }
    }
    if (codePage == CP_UTF8) DecodeUtf8Sequences();
    for (unsigned unit = 1; unit < 0x10000; ++unit) {
      WCHAR wide = static_cast<WCHAR>(unit);
      Encode(codePage, &wide, 1);
    }
    if (codePage == CP_UTF8) EncodeUtf8Pairs();
  }
  return 0;
}
