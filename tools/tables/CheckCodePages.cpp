// Checks the POSIX machine's conversions against the measurements of MeasureCodePages.exe: every byte sequence
// decoded, every character encoded and every lead byte as Windows has them. Prints the count per code page and
// each conversion that differs; exits 1 when one does.
// Built by tools/tables/generate-code-pages with the POSIX layer's CodePage.cpp.
//   check-code-pages MEASUREMENTS
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "CodePage.h"
#include "Measurement.h"

namespace codepage = platform::codepage;

namespace {

// Writes each unit as a space and four hex digits, the form the measurement lines use, so a
// printed difference can be read against its line. No units give an empty string.
std::string Units(const std::u16string& units) {
  std::string out;
  char unit[8];
  for (char16_t u : units) {
    std::snprintf(unit, sizeof unit, " %04X", static_cast<unsigned>(u));
    out += unit;
  }
  return out;
}

std::string Bytes(const std::string& bytes) {
  std::string out;
  char byte[8];
  // Taken as unsigned char: where plain char is signed, the byte 81 would widen to a negative int
  // and print as FFFFFF81.
  for (unsigned char b : bytes) {
    std::snprintf(byte, sizeof byte, " %02X", b);
    out += byte;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: check-code-pages MEASUREMENTS\n");
    // 64 and 66 keep a wrong call and a file that cannot be opened apart from 1, the status for a
    // failed check.
    return 64;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::perror(argv[1]);
    return 66;
  }
  std::map<unsigned, std::size_t> checked;
  std::map<unsigned, std::size_t> differing;
  std::string line;
  while (std::getline(in, line)) {
    Measurement m = ReadMeasurement(line);
    const std::string& kind = m.kind;
    const unsigned page = m.page;
    // Ends the run at once, before any totals are printed.
    if (!codepage::IsSupported(page)) {
      std::fprintf(stderr, "code page %u is measured but not supported\n", page);
      return 1;
    }
    std::string got;
    std::string want;
    if (kind == "L") {
      unsigned leads = m.left.empty() ? 0 : m.left[0];
      unsigned mine = 0;
      // The measurement holds only how many lead bytes there are, so the totals are compared.
      for (int b = 0; b < 256; ++b) mine += codepage::IsLeadByte(page, static_cast<unsigned char>(b)) ? 1 : 0;
      got = std::to_string(mine) + " lead bytes";
      want = std::to_string(leads) + " lead bytes";
    } else {
      const std::vector<unsigned>& left = m.left;
      const std::vector<unsigned>& right = m.right;
      if (kind == "M") {
        std::string bytes;
        for (unsigned b : left) bytes += static_cast<char>(b);
        std::u16string units;
        for (unsigned u : right) units += static_cast<char16_t>(u);
        // Compared as UTF-16 units because those were measured: F0 9F 98 80 in UTF-8 must give the
        // pair D83D DE00.
        got = Units(codepage::ToUtf16(codepage::Decode(bytes, page)));
        want = Units(units);
      } else if (kind == "W") {
        std::u16string units;
        for (unsigned u : left) units += static_cast<char16_t>(u);
        std::string bytes;
        for (unsigned b : right) bytes += static_cast<char>(b);
        got = Bytes(codepage::Encode(codepage::FromUtf16(units), page));
        want = Bytes(bytes);
      } else {
        // Lines of other kinds are left out of the counts too.
        continue;
      }
    }
    ++checked[page];
    if (got != want) {
      // Every difference is counted, but only the first 20 of each code page are printed.
      if (++differing[page] <= 20) std::printf("%s: this machine gives%s\n", line.c_str(), got.c_str());
    }
  }
  std::size_t total = 0;
  std::size_t wrong = 0;
  for (const auto& [page, count] : checked) {
    // A code page without differences has no entry yet; the lookup adds one holding 0.
    std::printf("code page %u: %zu conversions, %zu differ\n", page, count, differing[page]);
    total += count;
    wrong += differing[page];
  }
  std::printf("%zu conversions measured, %zu differ\n", total, wrong);
  // A file that yields no conversions fails as well, since nothing was checked.
  return wrong == 0 && total > 0 ? 0 : 1;
}
