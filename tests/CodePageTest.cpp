// The code pages and the case folding of names: measured conversions of Windows (Wine 8), which the POSIX
// machine's iconv and tables must give and the Windows build gets from the system itself; and the pairs of
// letters Windows takes as one name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseFold.h"
#include "CodePage.h"

namespace {

namespace codepage = platform::codepage;

std::string Hex(const std::string& bytes) {
  std::string out;
  char byte[4];
  for (unsigned char b : bytes) {
    std::snprintf(byte, sizeof byte, "%02X ", b);
    out += byte;
  }
  return out;
}

std::string Units(const std::u32string& text) {
  std::string out;
  char unit[12];
  for (char32_t c : text) {
    std::snprintf(unit, sizeof unit, "U+%04X ", static_cast<unsigned>(c));
    out += unit;
  }
  return out;
}

TEST(CodePage, DecodesAsWindows) {
  struct Case {
    unsigned codePage;
    std::string bytes;
    std::u32string text;
  };
  const std::vector<Case> cases = {
      {1252, "caf\xE9", U"caf\u00E9"},
      {1252, "\x80\x9F", U"\u20AC\u0178"},
      // The bytes 1252 leaves undefined stand for the C1 controls of their value.
      {1252, "\x81\x8D\x8F\x90\x9D", U"\u0081\u008D\u008F\u0090\u009D"},
      {932, "\x83\x5C\x95\x5C", U"\u30BD\u8868"},  // a 0x5C trail byte belongs to its character
      {932, "\x81\x40\x82\x60\xB6", U"\u3000\uFF21\uFF76"},
      {932, "\x80\xA0\xFD", U"\u0080\uF8F0\uF8F1"},
      // A lead byte takes the next byte, whatever it is, and junk reads as KATAKANA MIDDLE DOT.
      {932, "\x83\x20x", U"\u30FBx"},
      {932, "a\x83", U"a\u30FB"},
      {932, std::string("\x83\0b", 3), std::u32string(U"\u30FB\0b", 3)},
      {936, "\x80\xA1\xA1\xFF", U"\u20AC\u3000\uF8F5"},
      {936, "\x83\x20", U"?"},
      {949, "\x83\x5C\xA1\xA1", U"?\u3000"},
      {950, "\xA1\x5C\x83\x5C", U"\uFE4F\uF00E"},
      // The single-byte code pages: a byte is a character, a byte the code page leaves undefined a private-use
      // one (874, 1253, 1255, 1257) or the C1 control of its value.
      {874, "\xA1\xDB\x80", U"\u0E01\uF8C1\u20AC"},
      {1250, "\xA1\xDB\xFF\x81", U"\u02C7\u0170\u02D9\u0081"},
      {1251, "\x80\xC0\xFF", U"\u0402\u0410\u044F"},
      {1253, "\xE9\xAA", U"\u03B9\uF8F9"},
      {1254, "\xDD\xFD", U"\u0130\u0131"},
      {1256, "\x81\xC7", U"\u067E\u0627"},
      {1257, "\xC0\xA1", U"\u0104\uF8FC"},
      // A point or a tone mark is a character of its own: nothing is composed.
      {1255, "\xE9\xC0", U"\u05D9\u05B0"},
      {1258, "a\xEC\xD2", U"a\u0301\u0309"},
      // UTF-8: a sequence cut by the end of the text is one character; otherwise each byte that continues a
      // sequence that can still be valid is taken, an overlong or surrogate start with its byte.
      {65001, "caf\xC3\xA9\xF0\x9F\x98\x80", U"caf\u00E9\U0001F600"},
      {65001, "a\xE3\x82", U"a\uFFFD"},
      {65001, "\xE0\x01", U"\uFFFD"},
      {65001, "\xE3\x82\x01", U"\uFFFD\u0001"},
      {65001, "\xE0\x80\x80", U"\uFFFD\uFFFD"},
      {65001, "\xED\xA0\x80", U"\uFFFD\uFFFD"},
      {65001, "\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD"},
      {65001, "\xF5\x80", U"\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Units(codepage::Decode(c.bytes, c.codePage)), Units(c.text)) << c.codePage << ": " << Hex(c.bytes);
  }
}

TEST(CodePage, EncodesWithWindowsBestFit) {
  struct Case {
    unsigned codePage;
    std::u32string text;
    std::string bytes;
    bool exact;  // whether EncodeExactly takes it
  };
  const std::vector<Case> cases = {
      {1252, U"caf\u00E9\u20AC\u0081", "caf\xE9\x80\x81", true},
      {1252, U"\u0100\uFF21", "AA", false},      // best fits
      {1252, U"\u2000a\u3000", " a ", false},    // wide blanks become a blank
      {1252, U"\u0416\u2603", "??", false},      // what the code page lacks
      {1252, U"\U0001F600", "??", false},        // one '?' for each UTF-16 unit
      {932, U"\u00E9", "e", false},
      {932, U"\u30BD\u8868\u3000\uFF21\u0416", "\x83\x5C\x95\x5C\x81\x40\x82\x60\x84\x47", true},
      {932, U"\u20AC", "?", false},
      {932, U"\u2014", "?", false},  // iconv has a mapping; Windows has none
      {936, U"\u00E9\u20AC", "\xA8\xA6\x80", true},
      {949, U"\u00E9", "e", false},
      {949, U"\u20AC", "\xA2\xE6", true},
      {950, U"\u30BD", "?", false},
      {950, U"\u8868\u3000", "\xAA\xED\xA1\x40", true},
      {874, U"\u0E01\u00E9", "\xA1?", false},
      {1250, U"\u00C3\u0100\u0170", "AA\xDB", false},
      {1251, U"\u0416\u20AC\u00E9", "\xC6\x88" "e", false},
      {1253, U"\u03B9\u00DF", "\xE9?", false},
      {1254, U"\u0130\u0131", "\xDD\xFD", true},
      {1255, U"\u05D0\u05B0", "\xE0\xC0", true},
      {1256, U"\u0627\u00C9", "\xC7" "E", false},
      {1257, U"\u0100\u00C3", "\xC2?", false},
      // A precomposed letter that the code page writes only as a base and a mark: '?', never decomposed.
      {1258, U"\u1EA0", "?", false},
      {1258, U"\u00C0\u0301", "\xC0\xEC", true},
      {65001, U"\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hex(codepage::Encode(c.text, c.codePage)), Hex(c.bytes)) << c.codePage << ": " << Units(c.text);
    std::string exact;
    EXPECT_EQ(codepage::EncodeExactly(c.text, c.codePage, &exact), c.exact) << c.codePage << ": " << Units(c.text);
    if (c.exact) {
      EXPECT_EQ(Hex(exact), Hex(c.bytes));
    }
  }
}

TEST(CodePage, LeadBytesAndRoundTrips) {
  EXPECT_TRUE(codepage::IsLeadByte(932, 0x81));
  EXPECT_TRUE(codepage::IsLeadByte(932, 0xE0));
  EXPECT_FALSE(codepage::IsLeadByte(932, 0xA0));
  EXPECT_FALSE(codepage::IsLeadByte(932, 0xFD));
  for (unsigned page : {936u, 949u, 950u}) {
    EXPECT_TRUE(codepage::IsLeadByte(page, 0x81)) << page;
    EXPECT_TRUE(codepage::IsLeadByte(page, 0xFE)) << page;
    EXPECT_FALSE(codepage::IsLeadByte(page, 0x80)) << page;
    EXPECT_FALSE(codepage::IsLeadByte(page, 0xFF)) << page;
  }
  for (unsigned page : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 65001u}) {
    for (int byte = 0; byte < 256; ++byte) {
      EXPECT_FALSE(codepage::IsLeadByte(page, static_cast<unsigned char>(byte))) << page << ": " << byte;
    }
  }
  // Windows keeps a name in UTF-16: a stray lead byte comes back as the character it was read as.
  EXPECT_EQ(Hex(codepage::RoundTrip("a\x83", 932)), Hex("a\x81\x45"));
  EXPECT_EQ(Hex(codepage::RoundTrip("a\x83", 936)), Hex("a?"));
  std::string every;
  for (int byte = 1; byte < 256; ++byte) every += static_cast<char>(byte);
  for (unsigned page : {874u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u}) {
    EXPECT_EQ(Hex(codepage::RoundTrip(every, page)), Hex(every)) << "every byte of " << page << " comes back";
  }
}

TEST(CodePage, Utf8) {
  bool valid = true;
  EXPECT_EQ(Units(codepage::FromUtf8("caf\xC3\xA9", &valid)), Units(U"caf\u00E9"));
  EXPECT_TRUE(valid);
  EXPECT_EQ(Units(codepage::FromUtf8("a\xFF" "b\xC3", &valid)), Units(U"a\uFFFDb\uFFFD"));
  EXPECT_FALSE(valid);
  EXPECT_EQ(Units(codepage::FromUtf8("\xE2\x82", &valid)), Units(U"\uFFFD")) << "a cut sequence is one character";
  EXPECT_EQ(codepage::ToUtf8(U"\u00E9\u30BD\U0001F600"), "\xC3\xA9\xE3\x82\xBD\xF0\x9F\x98\x80");
  EXPECT_EQ(codepage::ToUtf8(std::u32string(1, 0xD800)), "\xEF\xBF\xBD") << "a lone surrogate has no UTF-8";
}

// The wide text of Windows' functions: a character beyond the BMP is a surrogate pair both ways, and half a
// pair stays a unit of its own.
TEST(CodePage, Utf16) {
  EXPECT_EQ(codepage::ToUtf16(U"a\u00E9\U0001F600"), std::u16string(u"a\u00E9\xD83D\xDE00"));
  EXPECT_EQ(Units(codepage::FromUtf16(u"a\u00E9\xD83D\xDE00")), Units(U"a\u00E9\U0001F600"));
  std::u16string lone = {0xD83D, u'b', 0xDE00};
  EXPECT_EQ(Units(codepage::FromUtf16(lone)), Units(std::u32string{0xD83D, U'b', 0xDE00}));
  std::u16string cut = {u'a', 0xD83D};
  EXPECT_EQ(Units(codepage::FromUtf16(cut)), Units(std::u32string{U'a', 0xD83D})) << "a high half at the end";
}

TEST(CodePage, TextAsAUserIsShownIt) {
  using codepage::Display;
  EXPECT_EQ(codepage::ForDisplay("caf\xE9", 1252, Display::kUtf8), "caf\xC3\xA9");
  EXPECT_EQ(codepage::ForDisplay("caf\xE9", 1252, Display::kAscii), "caf\\xE9");
  EXPECT_EQ(codepage::ForDisplay("\x83\x5C", 932, Display::kAscii), "\\x83\\x5C");
  EXPECT_EQ(codepage::ForDisplay("\x83\x5C", 932, Display::kUtf8), "\xE3\x82\xBD");
  // Controls never reach the terminal: C0, DEL and the C1 controls (1252's 0x81 is U+0081).
  EXPECT_EQ(codepage::ForDisplay("a\x1B[2J\x7F\x81\tb", 1252, Display::kUtf8), "a\\x1B[2J\\x7F\\x81\\tb");
  EXPECT_EQ(codepage::ForDisplay("a\tb\nc\x1B", 1252, Display::kUtf8, true), "a\tb\nc\\x1B");
}

// Pairs measured under Wine as one name (same) or two.
TEST(CaseFold, TheLettersWindowsTakesAsOne) {
  struct Pair {
    char32_t a;
    char32_t b;
    bool same;
  };
  const Pair pairs[] = {
      {U'a', U'A', true},          {0x00E9, 0x00C9, true},  {0x00FF, 0x0178, true},  {0x0161, 0x0160, true},
      {0x0153, 0x0152, true},      {0x00FE, 0x00DE, true},  {0x03B1, 0x0391, true},  {0x0430, 0x0410, true},
      {0x0451, 0x0401, true},      {0xFF41, 0xFF21, true},  {0x03C3, 0x03A3, true},  {0x011F, 0x011E, true},
      {0x00DF, U'S', false},       {0x00B5, U'M', false},   {0x00B5, 0x03BC, false}, {0x03C2, 0x03C3, false},
      {0x03C2, 0x03A3, false},     {0x0130, U'i', false},   {0x0131, U'I', false},   {0x0130, 0x0131, false},
      {0x017F, U's', false},       {0x212A, U'k', false},   {0x1E9E, 0x00DF, false}, {0xFF76, 0x30AB, false},
      {0x10428, 0x10400, false},  // beyond the BMP nothing folds
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(platform::FoldCase(p.a) == platform::FoldCase(p.b), p.same)
        << std::hex << static_cast<unsigned>(p.a) << " " << static_cast<unsigned>(p.b);
  }
  EXPECT_EQ(platform::FoldCase(0x00C9), 0x00E9u);
  EXPECT_EQ(platform::UpperCase(0x00E9), 0x00C9u);
}

TEST(CaseFold, NamesInTheCodePage) {
  // The machine's code page is 1252 in every test run.
  EXPECT_TRUE(platform::SameName("N\xE9", "n\xC9"));
  EXPECT_TRUE(platform::SameName("\xFF.dll", "\x9F.DLL"));
  EXPECT_FALSE(platform::SameName("\xDF", "ss"));
  EXPECT_FALSE(platform::SameName("a", "ab"));
  EXPECT_EQ(platform::FoldedName("Caf\xC9.DLL"), "caf\xC3\xA9.dll");
  EXPECT_EQ(platform::FoldedUtf8Name("Caf\xC3\x89"), "caf\xC3\xA9");
  // Windows lists a directory by uppercase letters: "[q]" and "_x" come after "Z.dll", which comes after
  // "a.dll" (measured: a b, a.dll, A1.dll, b.dll, Z.dll, [q], _x).
  EXPECT_LT(platform::CompareForListing(U"a.dll", U"Z.dll"), 0);
  EXPECT_LT(platform::CompareForListing(U"Z.dll", U"[q]"), 0);
  EXPECT_LT(platform::CompareForListing(U"[q]", U"_x"), 0);
  EXPECT_LT(platform::CompareForListing(U"a b", U"a.dll"), 0);
  EXPECT_LT(platform::CompareForListing(U"a.dll", U"A1.dll"), 0);
  EXPECT_EQ(platform::CompareForListing(U"\u00E9.DLL", U"\u00C9.dll"), 0);
}

}  // namespace
