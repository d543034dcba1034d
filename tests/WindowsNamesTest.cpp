// Win32's reading of a path before a file system sees it, as measured under Wine: separators, '.' and '..' as
// text, trailing dots and blanks, refused characters, wildcards and the reserved device names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodePage.h"
#include "WindowsNames.h"

namespace {

namespace names = platform::names;

// The path read, as text: the components joined by '/', then the flags that are set.
std::string Reading(const char* path) {
  names::WindowsPath read = names::ReadWindowsPath(platform::codepage::Decode(path, 1252));
  std::string out = read.absolute ? "/" : "";
  for (const std::u32string& directory : read.directories) out += platform::codepage::ToUtf8(directory) + "/";
  out += platform::codepage::ToUtf8(read.last);
  if (read.empty) out += " empty";
  if (read.endsInSeparator) out += " separator";
  if (read.namesDirectoryItself) out += " itself";
  if (read.badDirectory) out += " bad-directory";
  if (read.lastRefused) out += " refused";
  if (read.lastWildcard) out += " wildcard";
  if (read.device != names::Device::kNone) out += " device:" + platform::codepage::ToUtf8(read.deviceName);
  return out;
}

TEST(WindowsNames, PathsAsWin32ReadsThem) {
  struct Case {
    const char* path;
    const char* reading;
  };
  const Case cases[] = {
      // Trailing dots and blanks leave the last component; a directory loses one dot and no blank.
      {"\\d\\b.dll.", "/d/b.dll"},
      {"\\d\\b.dll . ", "/d/b.dll"},
      {"\\d\\ b.dll", "/d/ b.dll"},
      {"\\d.\\x.dll", "/d/x.dll"},
      {"\\d..\\x.dll", "/d./x.dll"},
      {"\\d \\x.dll", "/d /x.dll"},
      // Separators: either kind, doubled ones collapse, a trailing one is kept as such.
      {"\\d/e\\\\x.dll", "/d/e/x.dll"},
      {"\\d\\b.dll\\", "/d/b.dll/ separator"},
      {"\\d\\", "/d/ separator"},
      // '.' and '..' as text, through directories that need not exist; the root stays the root.
      {"\\d\\nodir\\..\\x.dll", "/d/x.dll"},
      {"\\d\\b.dll\\..\\b2.dll", "/d/b2.dll"},
      {"\\..\\..\\x", "/x"},
      {"..\\x", "../x"},
      {"\\d\\sub\\.", "/d/sub"},
      {"\\d\\sub\\..", "/d"},
      {"\\d\\sub\\...", "/d/sub/ itself"},
      {"\\d\\sub\\. .", "/d/sub/ itself"},
      {"\\d\\...\\x.dll", "/d/.../x.dll bad-directory"},
      {"", " empty"},
      // Refused characters: anywhere in a directory they refuse the path; in the last component the name.
      {"\\d\\a|b.dll", "/d/a|b.dll refused"},
      {"\\d\\mis|sing\\t.dll", "/d/mis|sing/t.dll bad-directory"},
      // '..' is resolved first: it takes a refused directory away with it.
      {"\\d\\?3\\..\\x.dll", "/d/x.dll"},
      {"\\d\\a|b\\..", "/d"},
      {"\\d\\\"a.dll\"", "/d/\"a.dll\" refused"},
      {"\\d\\a\tb", "/d/a\tb refused"},
      {"\\d\\b.dll\x7F", "/d/b.dll\x7F"},
      {"\\d\\b:c.dll", "/d/b:c.dll"},
      {"\\d\\a?dll", "/d/a?dll refused wildcard"},
      {"\\d\\a.dl>", "/d/a.dl> refused wildcard"},
      {"\\d\\*.", "/d/* refused wildcard"},
      // Device names: the text before the first '.' or ':', without trailing blanks.
      {"\\d\\nul.dll", "/d/nul.dll device:nul"},
      {"\\d\\NUL .dll", "/d/NUL .dll device:NUL"},
      {"\\d\\nul:", "/d/nul: device:nul"},
      {"\\d\\CONIN$.dll", "/d/CONIN$.dll device:CONIN$"},
      {"\\d\\com1.txt", "/d/com1.txt device:com1"},
      {"\\d\\lpt9", "/d/lpt9 device:lpt9"},
      {"\\d\\aux", "/d/aux device:aux"},
      {"\\d\\com0", "/d/com0"},
      {"\\d\\com10", "/d/com10"},
      {"\\d\\com\xB9", "/d/com\xC2\xB9"},
      {"\\d\\clock$", "/d/clock$"},
      {"\\d\\xnul", "/d/xnul"},
      {"\\d\\nulx.dll", "/d/nulx.dll"},
      {"\\d\\con\\x.dll", "/d/con/x.dll"},
      // A device name is read before refused characters: what follows its '.' or ':' is not looked at.
      {"\\d\\nul.d|ll\x1B", "/d/nul.d|ll\x1B device:nul"},
      {"\\d\\nul:x|y", "/d/nul:x|y device:nul"},
      {"\\d\\nul|.dll", "/d/nul|.dll refused"},
      {"\\d\\mis|sing\\nul", "/d/mis|sing/nul bad-directory device:nul"},
  };
  for (const Case& c : cases) EXPECT_EQ(Reading(c.path), c.reading) << c.path;
}

TEST(WindowsNames, ASeparatorIsNeverTheSecondByteOfACharacter) {
  // 83 5C is SO in code page 932: one name "SOx.dll".
  names::WindowsPath read = names::ReadWindowsPath(platform::codepage::Decode("\\d\\\x83\x5Cx.dll", 932));
  ASSERT_EQ(read.directories.size(), 1u);
  EXPECT_EQ(read.last, U"\u30BDx.dll");
  // The same bytes in a single-byte code page are a directory and a name.
  read = names::ReadWindowsPath(platform::codepage::Decode("\\d\\\x83\x5Cx.dll", 1252));
  ASSERT_EQ(read.directories.size(), 2u);
  EXPECT_EQ(read.directories[1], U"\u0192");
  EXPECT_EQ(read.last, U"x.dll");
}

// The narrow path walked by the code page's characters, as the layer, the dry run and the checker split it:
// the last name and the directory before it, whatever byte a double-byte character ends in.
TEST(WindowsNames, ANarrowPathIsSplitByTheCodePagesCharacters) {
  struct Case {
    unsigned codePage;
    const char* path;
    const char* directory;
    const char* name;
  };
  const Case cases[] = {
      {932, "w32x86\\\x83\x5C\x83\x74\x83\x67.dll", "w32x86", "\x83\x5C\x83\x74\x83\x67.dll"},  // SOFUTO.dll
      {932, "w32x86\\\x95\x5C.dll", "w32x86", "\x95\x5C.dll"},
      {932, "\x83\x5C\\x.dll", "\x83\x5C", "x.dll"},  // a directory that ends in 5C, its separator after it
      {932, "\x83\x7C.dll", "", "\x83\x7C.dll"},       // a 7C second byte is no '|' either
      {936, "a\\\x81\x5C\\\\b.dll", "a\\\x81\x5C", "b.dll"},  // separators run together count as one
      {949, "a/\x81\x5C", "a", "\x81\x5C"},
      {950, "\\\xA1\x5C.dll", "", "\xA1\x5C.dll"},
      {1252, "w32x86\\\x83\x5C.dll", "w32x86\\\x83", ".dll"},  // no lead bytes: 5C is a separator
      {65001, "a\\\xE3\x5C" "b", "a\\\xE3", "b"},              // a byte below 80 is its own character in UTF-8
      {65001, "a\\b\xE0\\", "a", "b\xE0\\"},                  // but a cut sequence at the end takes it
  };
  for (const Case& c : cases) {
    names::AnsiSplit split = names::SplitAtLastName(c.path, c.codePage);
    EXPECT_EQ(split.directory, c.directory) << c.codePage << ": " << c.path;
    EXPECT_EQ(split.name, c.name) << c.codePage << ": " << c.path;
    EXPECT_EQ(split.separated, std::string(c.path).size() != split.name.size()) << c.path;
  }
  EXPECT_TRUE(names::EndsInSeparator("dir\\", 932));
  EXPECT_FALSE(names::EndsInSeparator("dir\\\x83\x5C", 932));
  EXPECT_TRUE(names::EndsInSeparator("dir\\\x83\x5C", 1252));
  EXPECT_EQ(names::WithSeparator("pk\\\x83\x5C\\a.dll", 932, '/'), "pk/\x83\x5C/a.dll");
}

// The verdict before the disk, and the codes of those that fail at once.
TEST(WindowsNames, TheVerdictBeforeTheDisk) {
  struct Case {
    const char* path;
    names::NameVerdict verdict;
    platform::Dword error;
  };
  using V = names::NameVerdict;
  const Case cases[] = {
      {"", V::kEmpty, 3},
      {"\\d\\b.dll. .", V::kLookUp, 0},
      {"\\d\\a|b.dll", V::kRefused, 123},
      {"\\mis|sing\\b.dll", V::kRefused, 123},
      {"\\...\\b.dll", V::kRefused, 123},
      {"\\d\\b.dll\\", V::kNoName, 0},
      {"\\d\\. .", V::kNoName, 0},
      // A device name is read before refused characters, and refused only by its directory.
      {"\\d\\nul.d|ll", V::kDevice, 0},
      {"\\mis|sing\\nul", V::kDevice, 0},
      {"\\d\\nul|.dll", V::kRefused, 123},
      {"\\d\\COM9.txt", V::kDevice, 0},
  };
  for (const Case& c : cases) {
    names::WindowsPath read = names::ReadWindowsPath(platform::codepage::Decode(c.path, 1252));
    EXPECT_EQ(names::JudgeName(read), c.verdict) << c.path;
    EXPECT_EQ(names::ErrorOf(names::JudgeName(read)), c.error) << c.path;
  }
  // What a copy meets at a device: NUL gives nothing as a source and takes a copy as a destination.
  EXPECT_EQ(names::CopyDeviceError(names::Device::kNul, true), platform::kErrorInvalidParameter);
  EXPECT_EQ(names::CopyDeviceError(names::Device::kNul, false), platform::kErrorSuccess);
  EXPECT_EQ(names::CopyDeviceError(names::Device::kConsole, false), platform::kErrorInvalidHandle);
  EXPECT_EQ(names::CopyDeviceError(names::Device::kPort, true), platform::kErrorFileNotFound);
}

}  // namespace
