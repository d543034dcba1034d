// The code pages and the case folding of names: measured conversions of Windows (Wine 8), which the POSIX
// machine's iconv and tables must give and the Windows build gets from the system itself; and the pairs of
// letters Windows takes as one name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AsciiCase.h"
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
      // Lead bytes to FC: the user-defined area, IBM's extensions, and junk where a pair means nothing.
      {932, "\xF0\x40\xF9\xFC\xFA\x40\xFC\x4B", U"\uE000\uE757\u2170\u9ED1"},
      {932, "\xEF\x40\xFC\xFC", U"\u30FB\u30FB"},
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
  // Every byte of each code page, against the ranges measured under Wine: 932 81-9F and E0-FC, 936, 949 and 950
  // 81-FE, the single-byte code pages and UTF-8 none.
  const struct {
    unsigned codePage;
    std::vector<std::pair<int, int>> ranges;
  } pages[] = {{932, {{0x81, 0x9F}, {0xE0, 0xFC}}}, {936, {{0x81, 0xFE}}}, {949, {{0x81, 0xFE}}},
               {950, {{0x81, 0xFE}}}, {874, {}}, {1250, {}}, {1251, {}}, {1252, {}}, {1253, {}}, {1254, {}},
               {1255, {}}, {1256, {}}, {1257, {}}, {1258, {}}, {65001, {}}};
  for (const auto& page : pages) {
    for (int byte = 0; byte < 256; ++byte) {
      bool lead = false;
      for (const auto& [first, last] : page.ranges) lead = lead || (byte >= first && byte <= last);
      EXPECT_EQ(codepage::IsLeadByte(page.codePage, static_cast<unsigned char>(byte)), lead)
          << page.codePage << ": " << std::hex << byte;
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
  // No form that is not UTF-8 gives a character: overlong forms (E0 80..9F, F0 80..8F, C0, C1), surrogates
  // (ED A0..BF), beyond U+10FFFF (F4 90.., F5..), each byte of them replaced; the first valid form of each
  // length decodes.
  for (int second = 0x80; second <= 0xBF; ++second) {
    for (int lead : {0xC0, 0xC1, 0xE0, 0xED, 0xF0, 0xF4, 0xF5, 0xF8}) {
      bool overlong = lead == 0xC0 || lead == 0xC1 || (lead == 0xE0 && second < 0xA0) || (lead == 0xF0 && second < 0x90);
      bool outside = (lead == 0xED && second >= 0xA0) || (lead == 0xF4 && second >= 0x90) || lead >= 0xF5;
      if (!overlong && !outside) continue;
      std::string bytes = {static_cast<char>(lead), static_cast<char>(second), '\xAF', '\xAF'};
      std::u32string text = codepage::FromUtf8(bytes, &valid);
      EXPECT_FALSE(valid) << Hex(bytes);
      EXPECT_EQ(text.find_first_not_of(U'\uFFFD'), std::u32string::npos) << Hex(bytes) << "gives " << Units(text);
    }
  }
  EXPECT_EQ(Units(codepage::FromUtf8("\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80", &valid)),
            Units(U"\u0080\u0800\U00010000"));
  EXPECT_TRUE(valid);
  EXPECT_EQ(Units(codepage::FromUtf8("\xED\x9F\xBF\xEE\x80\x80\xF4\x8F\xBF\xBF", &valid)),
            Units(U"\uD7FF\uE000\U0010FFFF"));
  EXPECT_TRUE(valid);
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

// The folding of ASCII, character by character and in names (which take a way of their own when they are
// ASCII alone): the 26 letters pair with their other case, nothing else changes, and no two others are one.
TEST(CaseFold, EveryAsciiCharacter) {
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  auto fold = [&](char c) { return upper.find(c) != std::string::npos ? lower[upper.find(c)] : c; };
  auto raise = [&](char c) { return lower.find(c) != std::string::npos ? upper[lower.find(c)] : c; };
  for (int code = 1; code < 0x80; ++code) {
    const char c = static_cast<char>(code);
    SCOPED_TRACE(std::string("'") + c + "' " + std::to_string(code));
    EXPECT_EQ(platform::FoldCase(static_cast<char32_t>(code)), static_cast<char32_t>(fold(c)));
    EXPECT_EQ(platform::UpperCase(static_cast<char32_t>(code)), static_cast<char32_t>(raise(c)));
    const std::string name = std::string("n") + c + "e";
    const std::string folded = std::string("n") + fold(c) + "e";
    EXPECT_EQ(platform::FoldedName(name), folded);
    EXPECT_EQ(platform::FoldedUtf8Name(name), folded);
    EXPECT_EQ(platform::FoldedName(name + "\xE9"), folded + "\xC3\xA9") << "beside a character beyond ASCII";
    for (int other = 1; other < 0x80; ++other) {
      const char d = static_cast<char>(other);
      bool same = fold(c) == fold(d);
      EXPECT_EQ(platform::SameName(std::string(1, c), std::string(1, d)), same) << "'" << d << "'";
      EXPECT_EQ(platform::EqualIgnoringCase(std::string(1, c), std::string(1, d)), same) << "'" << d << "'";
    }
  }
}

// A pair of each kind of case pair beyond ASCII, and neighbours that are not one, measured under Wine (a key
// made under one spelling and opened under the other): Latin-1 and its two exceptions, Latin Extended-A and -B
// (pairs in a row, pairs apart, the title-case letters of three), Greek and Greek Extended, Cyrillic (both
// blocks), Armenian, Georgian in three scripts, Cherokee, Latin Extended Additional, letterlike symbols, Roman
// numerals, circled letters, Glagolitic, Latin Extended-C and -D, Coptic, Cyrillic Extended-B, full-width
// letters; and letters beyond the BMP, which nothing folds.
TEST(CaseFold, ASampleOfEveryPairBeyondAscii) {
  struct Pair {
    char32_t a;
    char32_t b;
    bool same;
  };
  const Pair pairs[] = {
      {0x00C0, 0x00E0, true},  {0x00DE, 0x00FE, true},  {0x00D8, 0x00F8, true},  {0x00D7, 0x00F7, false},
      {0x0178, 0x00FF, true},  {0x0100, 0x0101, true},  {0x017D, 0x017E, true},  {0x0181, 0x0253, true},
      {0x0186, 0x0254, true},  {0x01C4, 0x01C6, true},  {0x01C5, 0x01C6, false}, {0x01C4, 0x01C5, false},
      {0x01F1, 0x01F3, true},  {0x0220, 0x019E, true},  {0x023A, 0x2C65, true},  {0x0370, 0x0371, true},
      {0x0386, 0x03AC, true},  {0x0391, 0x03B1, true},  {0x03A3, 0x03C3, true},  {0x03CF, 0x03D7, true},
      {0x03F4, 0x03B8, false}, {0x0400, 0x0450, true},  {0x0410, 0x0430, true},  {0x0460, 0x0461, true},
      {0x04C0, 0x04CF, true},  {0x0531, 0x0561, true},  {0x10A0, 0x2D00, true},  {0x13A0, 0xAB70, true},
      {0x13F0, 0x13F8, true},  {0x1C90, 0x10D0, true},  {0x1E00, 0x1E01, true},  {0x1E9E, 0x00DF, false},
      {0x1F08, 0x1F00, true},  {0x1F88, 0x1F80, true},  {0x1FBC, 0x1FB3, true},  {0x2126, 0x03C9, false},
      {0x212A, 0x006B, false}, {0x212B, 0x00E5, false}, {0x2132, 0x214E, true},  {0x2160, 0x2170, true},
      {0x2183, 0x2184, true},  {0x24B6, 0x24D0, true},  {0x2C00, 0x2C30, true},  {0x2C60, 0x2C61, true},
      {0x2C62, 0x026B, true},  {0x2C80, 0x2C81, true},  {0xA640, 0xA641, true},  {0xA722, 0xA723, true},
      {0xA77D, 0x1D79, true},  {0xA78D, 0x0265, true},  {0xA7B0, 0x029E, true},  {0xFF21, 0xFF41, true},
      {0x0130, 0x0069, false}, {0x0131, 0x0049, false}, {0x017F, 0x0073, false}, {0x00B5, 0x03BC, false},
      {0x03C2, 0x03C3, false}, {0x1E9B, 0x1E61, false}, {0x1FBE, 0x03B9, false}, {0x0345, 0x03B9, false},
      {0x03D0, 0x03B2, false}, {0x1C80, 0x0432, false}, {0x10400, 0x10428, false},
  };
  for (const Pair& p : pairs) {
    EXPECT_EQ(platform::FoldCase(p.a) == platform::FoldCase(p.b), p.same)
        << std::hex << static_cast<unsigned>(p.a) << " " << static_cast<unsigned>(p.b);
    if (p.same) {
      EXPECT_EQ(platform::UpperCase(p.a), platform::UpperCase(p.b)) << std::hex << static_cast<unsigned>(p.a);
      EXPECT_EQ(platform::FoldedUtf8Name(platform::codepage::ToUtf8(std::u32string(1, p.a))),
                platform::FoldedUtf8Name(platform::codepage::ToUtf8(std::u32string(1, p.b))));
    }
  }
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
