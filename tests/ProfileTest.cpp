// The platform's profile-section reader, through the operations table: the same cases run against the posix
// backend and, under Wine, against the real GetPrivateProfileSectionA, so both readers are held to one rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestMachine.h"
#include "ProfileText.h"

namespace {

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
