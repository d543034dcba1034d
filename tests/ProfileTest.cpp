// The platform's profile-section reader, through the operations table: the same cases run against the posix
// backend and, under Wine, against the real GetPrivateProfileSectionA, so both readers are held to one rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Check.h"
#include "TestMachine.h"
#include "ProfileText.h"

namespace {

using namespace std::string_literals;

class ProfileSection : public support::TestMachine {
 protected:
  // The lines the reader hands over for section of text, and its result.
  std::vector<std::string> Read(const std::string& text, const char* section, platform::Dword* result = nullptr) {
    // A new file name each time: Wine caches a file it has just read.
    std::string path = PackagePath("profile" + std::to_string(++files_) + ".ini");
    support::WriteFile(path, text);
    char buffer[4096];
    std::memset(buffer, '#', sizeof buffer);
    platform::Dword count = platform::Defaults().GetPrivateProfileSection(section, buffer, sizeof buffer, path.c_str());
    if (result != nullptr) *result = count;
    std::vector<std::string> lines;
    for (const char* p = buffer; *p != '\0' && p < buffer + count; p += std::strlen(p) + 1) lines.push_back(p);
    EXPECT_EQ(buffer[count], '\0') << "the lines end with an empty string";
    return lines;
  }
  int files_ = 0;
};

using Lines = std::vector<std::string>;

TEST_F(ProfileSection, LinesCommentsAndWhiteSpace) {
  platform::Dword count = 0;
  EXPECT_EQ(Read("[S]\n  a,b , c  \n\n; comment\n   ;also\n\tx = y \nplain\n", "S", &count),
            (Lines{"a,b , c", "x=y", "plain"}));
  EXPECT_EQ(count, std::strlen("a,b , c") + 1 + std::strlen("x=y") + 1 + std::strlen("plain") + 1);
  EXPECT_EQ(Read("[S]\nk = a = b\n", "S"), (Lines{"k=a = b"})) << "only the first '=' is trimmed around";
}

TEST_F(ProfileSection, SectionNamesAndRepeats) {
  const std::string text = "[other]\nno\n[ Custom ]\nfirst\n[CUSTOM]\nsecond\n";
  EXPECT_EQ(Read(text, "CUSTOM"), (Lines{"first"})) << "first section of the name, compared without case";
  EXPECT_EQ(Read(text, "custom"), (Lines{"first"}));
  platform::Dword count = 99;
  EXPECT_EQ(Read(text, "MISSING", &count), Lines{});
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Read("[S]\n\n;only a comment\n", "S", &count), Lines{});
  EXPECT_EQ(count, 0u);
  // Every letter of ASCII is one with its other case, and nothing else is: '@' and '`', '^' and '~' differ in
  // the same bit.
  EXPECT_EQ(Read("[ABCDEFGHIJKLMNOPQRSTUVWXYZ]\nupper\n", "abcdefghijklmnopqrstuvwxyz"), (Lines{"upper"}));
  EXPECT_EQ(Read("[abcdefghijklmnopqrstuvwxyz]\nlower\n", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"), (Lines{"lower"}));
  EXPECT_EQ(Read("[x@^]\nsigns\n", "X`~"), Lines{});
}

TEST_F(ProfileSection, LineBreaks) {
  EXPECT_EQ(Read("[S]\r\na\r\nb\r\n", "S"), (Lines{"a", "b"}));
  EXPECT_EQ(Read("[S]\na\nb", "S"), (Lines{"a", "b"}));
}

TEST_F(ProfileSection, ByteOrderMarks) {
  EXPECT_EQ(Read("\xEF\xBB\xBF[S]\nrow,1\n", "S"), (Lines{"row,1"}));
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[S]\r\nrow,2\r\n")) {
    utf16 += c;
    utf16 += '\0';
  }
  EXPECT_EQ(Read(utf16, "S"), (Lines{"row,2"}));
}

TEST_F(ProfileSection, ASmallBufferIsCutAndSaysSo) {
  std::string path = PackagePath("cut.ini");
  support::WriteFile(path, "[S]\nabcdef\nghijkl\n");
  char buffer[16];
  std::memset(buffer, '#', sizeof buffer);
  // Ten characters cannot hold "abcdef\0ghijkl\0\0" (15).
  platform::Dword count = platform::Defaults().GetPrivateProfileSection("S", buffer, 10, path.c_str());
  EXPECT_EQ(count, 8u);
  EXPECT_EQ(buffer[8], '\0');
  EXPECT_EQ(buffer[9], '\0');
  for (int i = 10; i < 16; ++i) EXPECT_EQ(buffer[i], '#') << "written past the capacity at " << i;
}

TEST_F(ProfileSection, ANulEndsALineAndALineThatStartsWithOneIsDropped) {
  EXPECT_EQ(Read("[S]\na.dll \\b.dll 1\0c.dll \\c.dll 1\nz\n"s, "S"), (Lines{"a.dll \\b.dll 1", "z"}));
  EXPECT_EQ(Read("[S]\n\0;x\n\0a b 1\n\0\nz\n"s, "S"), (Lines{"z"}));
  EXPECT_EQ(Read("[S]\na.dll\0\nb.dll c 1\n"s, "S"), (Lines{"a.dll", "b.dll c 1"})) << "LF still ends it";
  // In a header the name ends at the NUL.
  EXPECT_EQ(Read("[CUSTOM\0FILES]\nz\n"s, "CUSTOM"), (Lines{"z"}));
  EXPECT_EQ(Read("[CUSTOM\0FILES]\nz\n"s, "CUSTOMFILES"), Lines{});
  EXPECT_EQ(Read("[S]\0junk\nz\n"s, "S"), (Lines{"z"}));
  EXPECT_EQ(Read("q\0[S]\nz\n"s, "S"), Lines{}) << "not a header: the line starts with q";
}

TEST_F(ProfileSection, CtrlZIsWhiteSpace) {
  EXPECT_EQ(Read("[S]\n\x1A" "a.dll b 1\x1A\nk\x1A=\x1Av\na\x1A" "b\n\x1A\n", "S"),
            (Lines{"a.dll b 1", "k=v", "a\x1A" "b"}));
  EXPECT_EQ(Read("\x1A[S]\x1A\nz\n", "S"), (Lines{"z"}));
  // Other control bytes and the no-break space are not white space.
  EXPECT_EQ(Read("[S]\n\x1C" "a\xA0\n", "S"), (Lines{"\x1C" "a\xA0"}));
}

TEST_F(ProfileSection, ALineWithAnEmptyNameAfterAnotherIsDropped) {
  EXPECT_EQ(Read("[S]\n=x\n= y\n=z\n", "S"), (Lines{"=x"}));
  EXPECT_EQ(Read("[S]\na=1\n= x\n= y\nb=2\n=z\n", "S"), (Lines{"a=1", "=x", "b=2", "=z"}));
  EXPECT_EQ(Read("[S]\n;c\n=x\n\n=\n a = = b \n", "S"), (Lines{"=x", "a== b"}));
  // A comment has a name; a blank line is no line; a new section starts afresh.
  EXPECT_EQ(Read("[S]\n=x\n;c\n=y\n", "S"), (Lines{"=x", "=y"}));
  EXPECT_EQ(Read("[S]\n=x\n  \n\x1A\n=y\n", "S"), (Lines{"=x"}));
  EXPECT_EQ(Read("[P]\n=y\n[S]\n=x\n", "S"), (Lines{"=x"}));
}

TEST_F(ProfileSection, ANameAndAValueEachEndAtANul) {
  // The '=' is looked for past a NUL: what a NUL cuts off is dropped up to the '=' or the line's end.
  EXPECT_EQ(Read("[S]\na\0x=b\nk=\0v\nr \\t 1\0=q\n"s, "S"), (Lines{"a=b", "k=", "r \\t 1=q"}));
  EXPECT_EQ(Read("[S]\n\0=x\n"s, "S"), (Lines{"=x"})) << "an empty name and a value";
  // A name that a NUL ends at once is empty to the line after it, though the line itself has one.
  EXPECT_EQ(Read("[S]\n  \0q\n=x\nz=1\n"s, "S"), (Lines{"z=1"}));
  EXPECT_EQ(Read("[S]\n=y\n\0=x\n=w\nz=1\n"s, "S"), (Lines{"=y", "=x", "z=1"}));
}

TEST_F(ProfileSection, AMarkedListIsReadInTheCodePage) {
  // UTF-8 with its mark: each character as the code page (1252 in every test run) writes it, blanks of
  // Unicode kept (U+3000 becomes a blank after the trimming), a character the code page lacks as '?'.
  EXPECT_EQ(Read("\xEF\xBB\xBF[S]\ncaf\xC3\xA9=1\n\xE3\x80\x80" "a\xE3\x80\x80\nk\xD0\x96\xF0\x9F\x98\x80\xC4\x80\n", "S"),
            (Lines{"caf\xE9=1", " a ", "k???A"}));
  // Without a mark every byte stays as it is.
  EXPECT_EQ(Read("[S]\ncaf\xC3\xA9\x81\n", "S"), (Lines{"caf\xC3\xA9\x81"}));
  // Section names compare in ASCII only.
  EXPECT_EQ(Read("[Caf\xE9]\nz\n", "cAF\xE9"), (Lines{"z"}));
  EXPECT_EQ(Read("[Caf\xE9]\nz\n", "CAF\xC9"), Lines{});
}

TEST_F(ProfileSection, AnExactFitIsReportedAsCut) {
  // "abc\0de\0" and the final NUL: 8 bytes.
  struct Case {
    platform::Dword capacity;
    platform::Dword result;
    std::string data;  // the bytes before the result's final NUL
    bool cut;          // ends in two NULs at the buffer's end
  };
  const Case cases[] = {
      {10, 7, "abc\0de\0"s, false},  // fits with room: whole, and said so
      {9, 7, "abc\0de\0"s, false},   // one byte spare: whole, though 7 is 9 - 2 (a caller cannot tell)
      {8, 6, "abc\0de"s, true},      // fits exactly: whole, but reported as cut
      {7, 5, "abc\0d"s, true},
      {5, 3, "abc"s, true},
      {2, 0, ""s, true},
  };
  for (const Case& c : cases) {
    std::string path = PackagePath("fit" + std::to_string(c.capacity) + ".ini");
    support::WriteFile(path, "[S]\nabc\nde\n");
    char buffer[16];
    std::memset(buffer, '#', sizeof buffer);
    platform::Dword count = platform::Defaults().GetPrivateProfileSection("S", buffer, c.capacity, path.c_str());
    EXPECT_EQ(count, c.result) << "capacity " << c.capacity;
    EXPECT_EQ(std::string(buffer, count), c.data) << "capacity " << c.capacity;
    EXPECT_EQ(buffer[count], '\0');
    // A cut ends in two NULs, the second in the buffer's last byte.
    if (c.cut) {
      EXPECT_EQ(buffer[c.capacity - 1], '\0') << "capacity " << c.capacity;
    }
    EXPECT_EQ(buffer[c.capacity], '#') << "written past the capacity " << c.capacity;
  }
}

// The reader makes a path absolute in a buffer of 260 characters: a relative path whose absolute form is
// longer is not read, however short it is itself, while every other call of a run takes it. The export on a
// relative installation directory then cannot read [CUSTOMREG] (3), as under Wine, where the POSIX machine once
// read the list and installed.
TEST_F(ProfileSection, ARelativePathIsReadOnlyWhileItsAbsoluteFormFits) {
  namespace fs = std::filesystem;
  const fs::path before = fs::current_path();
  // A working directory of about 200 characters, wherever the package is: the names below then fit.
  const std::string deep = PackagePath(std::string(std::max<std::size_t>(200 - PackageDir().size(), 8), 'd'));
  ASSERT_LT(PackageDir().size(), 230u);
  support::MakeDirectory(deep);
  support::MakeDirectory(deep + support::kSeparator + "p");
  fs::current_path(deep);
  // As the platform spells the working directory, of which the absolute form is made.
  const std::string here = fs::current_path().string();
  ASSERT_LE(here.size() + 3 + 5, 258u) << "room for the shortest name: " << here;
  const std::string list = "[CUSTOMFILES]\na.dll \\a.dll 0\n";
  support::WriteFile("p" + std::string(1, support::kSeparator) + "a.dll", "a");
  for (std::size_t absolute : {258u, 259u, 260u, 261u, 300u}) {
    // here, a separator, "p", a separator and the list's name: absolute characters in all.
    std::string name = std::string(absolute - here.size() - 3 - 4, 'n') + ".ini";
    ASSERT_LE(name.size(), 255u);
    support::WriteFile("p" + std::string(1, support::kSeparator) + name, list);
    std::string relative = "p\\" + name;
    char buffer[256];
    platform::Dword count =
        platform::Defaults().GetPrivateProfileSection("CUSTOMFILES", buffer, sizeof buffer, relative.c_str());
    platform::FindData found;
    platform::FindHandle search = platform::Defaults().FindFirstFile(relative.c_str(), &found);
    EXPECT_NE(search, platform::InvalidFindHandle()) << "a search takes it: " << absolute;
    if (search != platform::InvalidFindHandle()) platform::Defaults().FindClose(search);
    // check tells of it: the reader reads nothing, whatever the list holds.
    customcheck::tool::CheckReport check = customcheck::tool::CheckList("p", relative);
    bool told = std::any_of(check.findings.begin(), check.findings.end(), [](const customcheck::tool::Finding& f) {
      return f.rule == "list-path-too-long" && f.message.find("made absolute") != std::string::npos;
    });
    EXPECT_EQ(told, absolute > 259) << absolute;
    if (absolute <= 259) {
      EXPECT_EQ(std::string(buffer, count), "a.dll \\a.dll 0"s + '\0') << absolute;
      EXPECT_EQ(CustomFileCheckUnderDir("p", name.c_str()), CFC_SUCCESS) << absolute;
    } else {
      EXPECT_EQ(count, 0u) << absolute;
#ifndef _WIN32
      // Wine leaves what its unfinished buffer gives (2 or 123); the POSIX machine says the name is invalid.
      EXPECT_EQ(platform::Defaults().GetLastError(), platform::kErrorInvalidName) << absolute;
#endif
      EXPECT_EQ(CustomFileCheckUnderDir("p", name.c_str()), CFC_REGLIST_FORMAT) << absolute;
    }
  }
  fs::current_path(before);
}

TEST(ProfileText, ColumnsPointIntoTheOriginalLine) {
  platform::profile::Section section =
      platform::profile::FindSection(platform::profile::DecodeText("[S]\n   a , b = c\n", 1252), "S", 1252);
  ASSERT_EQ(section.lines.size(), 1u);
  const platform::profile::Line& line = section.lines[0];
  EXPECT_EQ(line.text, "a , b=c");
  EXPECT_EQ(line.number, 2u);
  EXPECT_EQ(line.ColumnOf(0), 4u);   // 'a'
  EXPECT_EQ(line.ColumnOf(5), 10u);  // '='
  EXPECT_EQ(line.ColumnOf(6), 12u);  // 'c'
}

}  // namespace
