// Names as Windows treats them, through the platform's operations and the whole export: trailing dots and
// blanks, refused characters, device names, case beyond ASCII, names beyond ASCII in the code page, key paths
// with empty components, the spooler's layout, and the error codes of the edge cases. The same cases run on
// the POSIX machine and under Wine, which is the reference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RegistryValues.h"
#include "TestMachine.h"

namespace {

using platform::Defaults;

class NameRules : public support::TestMachine {
 protected:
  void SetUp() override {
    TestMachine::SetUp();
    support::WriteFile(PackagePath("a.dll"), "new");
  }
  bool Copy(const std::string& target) {
    return Defaults().CopyFile(PackagePath("a.dll").c_str(), (DriverDir() + target).c_str(), false);
  }
  // The entry a search for a name of the driver directory finds, or "" with the error in *error.
  std::string Found(const std::string& target, platform::Dword* error = nullptr) {
    platform::FindData data = {};
    platform::FindHandle search = Defaults().FindFirstFile((DriverDir() + target).c_str(), &data);
    if (search == platform::InvalidFindHandle()) {
      if (error != nullptr) *error = Defaults().GetLastError();
      return std::string();
    }
    Defaults().FindClose(search);
    return data.fileName;
  }
  // Each list goes to a file of its own: Wine keeps a profile it has just read.
  int RunList(const std::string& text) {
    std::string name = "list" + std::to_string(++lists_) + ".ini";
    WriteList(text, name);
    return CallExport(name);
  }
  static std::string DriverKey() {
    std::string key = customcheck::DriverKeyPath;
    return key.substr(0, key.size() - 1);
  }
  int lists_ = 0;
};

TEST_F(NameRules, TrailingDotsAndBlanksLeaveTheLastName) {
  ASSERT_TRUE(Copy("\\b.dll."));
  EXPECT_EQ(NewDriverEntries(), std::vector<std::string>{"b.dll"});
  ASSERT_TRUE(Copy("\\b.dll. ."));
  EXPECT_EQ(NewDriverEntries(), std::vector<std::string>{"b.dll"}) << "the same file";
  EXPECT_EQ(Found("\\b.dll  "), "b.dll");
  EXPECT_EQ(Defaults().GetFileAttributes((DriverDir() + "\\b.dll..").c_str()), platform::kFileAttributeArchive);
  // Leading blanks are kept: another name.
  platform::Dword error = 0;
  EXPECT_EQ(Found("\\ b.dll", &error), "");
  EXPECT_EQ(error, platform::kErrorFileNotFound);
  // The list file's own name.
  EXPECT_EQ(RunList("[CUSTOMFILES]\na.dll \\c.dll 1\n"), CFC_SUCCESS);
  WriteList("[CUSTOMFILES]\na.dll \\d.dll 1\n", "spaced.ini");
  EXPECT_EQ(CallExport("spaced.ini "), CFC_SUCCESS);
  EXPECT_EQ(CallExport("spaced.ini."), CFC_SUCCESS);
  EXPECT_EQ(CallExport(" spaced.ini"), CFC_FILE_INVALID);
}

TEST_F(NameRules, RefusedCharactersGive123) {
  for (const char* target : {"\\a|b.dll", "\\a<b.dll", "\\a>b.dll", "\\a*b.dll", "\\a?b.dll", "\\a\"b.dll",
                             "\\a\x01" "b.dll", "\\a\tb.dll", "\\missing\\t|.dll", "\\mis|sing\\t.dll"}) {
    EXPECT_FALSE(Copy(target)) << target;
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorInvalidName) << target;
  }
  // ':' and DEL are ordinary characters.
  EXPECT_TRUE(Copy("\\b.dll\x7F"));
  EXPECT_TRUE(Copy("\\b:c.dll"));
  EXPECT_EQ(NewDriverEntries().size(), 2u);
  // A search finds nothing for a refused name, and refuses a refused directory.
  platform::Dword error = 0;
  EXPECT_EQ(Found("\\x|y.dll", &error), "");
  EXPECT_EQ(error, platform::kErrorFileNotFound);
  EXPECT_EQ(Found("\\x|y\\z.dll", &error), "");
  EXPECT_EQ(error, platform::kErrorInvalidName);
  // Through the export: the copy fails, the trace tells why, and the run ends with a copy failure.
  EXPECT_EQ(RunList("[CUSTOMFILES]\na.dll \\a|b.dll 1\n"), CFC_COPY_FAILURE);
  EXPECT_TRUE(traces.Contains("errno = 123"));
}

TEST_F(NameRules, ErrorCodesOfTheEdgeCases) {
  struct Case {
    const char* target;
    platform::Dword error;
  };
  const Case cases[] = {
      {"\"\\a.dll\"", platform::kErrorInvalidName},  // lands beside the directory, named with quotes
      {"\\", platform::kErrorAccessDenied},          // the driver directory itself
      {"\\a.dll/", platform::kErrorInvalidName},
      {"\\a.dll\\", platform::kErrorInvalidName},
      {"\\nodir\\a.dll/", platform::kErrorPathNotFound},  // refused only where its directory is
      {"\\...", platform::kErrorAccessDenied},
      {"\\nodir\\a.dll", platform::kErrorPathNotFound},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Copy(c.target)) << c.target;
    EXPECT_EQ(Defaults().GetLastError(), c.error) << c.target;
    traces.Clear();
    EXPECT_EQ(RunList(std::string("[CUSTOMFILES]\na.dll ") + c.target + " 1\n"), CFC_COPY_FAILURE) << c.target;
    EXPECT_TRUE(traces.Contains("CopyFile: errno = " + std::to_string(c.error))) << c.target;
  }
  // A file copied over itself is in use.
  EXPECT_FALSE(Defaults().CopyFile(PackagePath("a.dll").c_str(), (PackageDir() + "\\.\\a.dll").c_str(), false));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorSharingViolation);
  EXPECT_EQ(NewDriverEntries(), std::vector<std::string>{});
}

TEST_F(NameRules, DeviceNamesNeverBecomeFiles) {
  // NUL takes a copy and keeps nothing; it exists in every directory, as an empty file.
  for (const char* target : {"\\nul", "\\nul.dll", "\\NUL.txt", "\\nul .dll", "\\nul:"}) {
    EXPECT_TRUE(Copy(target)) << target;
  }
  EXPECT_EQ(Found("\\nul.dll"), "nul");
  EXPECT_EQ(Found("\\NUL.txt"), "NUL");
  EXPECT_EQ(Defaults().GetFileAttributes((DriverDir() + "\\nul").c_str()), platform::kFileAttributeArchive);
  // No console (the tests run without one), and no printer port.
  for (const char* target : {"\\con", "\\CONOUT$", "\\conin$.dll"}) {
    EXPECT_FALSE(Copy(target)) << target;
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorInvalidHandle) << target;
  }
  for (const char* target : {"\\lpt1", "\\prn.dll", "\\com9"}) {
    EXPECT_FALSE(Copy(target)) << target;
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorFileNotFound) << target;
  }
#ifndef _WIN32
  // The POSIX machine has no serial port either (Wine writes to the one its prefix points com1 at).
  for (const char* target : {"\\aux", "\\com1.dll"}) {
    EXPECT_FALSE(Copy(target)) << target;
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorFileNotFound) << target;
  }
#endif
  // A device's name is read before its refused characters; in a directory that is not there, every call gives 3.
  EXPECT_TRUE(Copy("\\nul.d|ll\x1B"));
  EXPECT_FALSE(Copy("\\nul|.dll"));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorInvalidName);
  for (const char* target : {"\\nodir\\nul.dll", "\\nodir\\con", "\\nodir\\lpt1", "\\mis|sing\\nul"}) {
    EXPECT_FALSE(Copy(target)) << target;
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorPathNotFound) << target;
    platform::Dword error = 0;
    EXPECT_EQ(Found(target, &error), "") << target;
    EXPECT_EQ(error, platform::kErrorPathNotFound) << target;
    EXPECT_EQ(Defaults().GetFileAttributes((DriverDir() + target).c_str()), platform::kInvalidFileAttributes);
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorPathNotFound) << target;
  }
  // Names that only look like devices are files.
  for (const char* target : {"\\com0", "\\clock$", "\\xnul", "\\nulx.dll"}) EXPECT_TRUE(Copy(target)) << target;
  EXPECT_EQ(NewDriverEntries().size(), 4u);
  EXPECT_EQ(RunList("[CUSTOMFILES]\na.dll \\nul.dll 0\na.dll \\NUL 3\n"), CFC_SUCCESS);
  EXPECT_EQ(NewDriverEntries().size(), 4u);
  // NUL cannot be a copy's source.
  EXPECT_FALSE(Defaults().CopyFile((PackageDir() + "\\nul").c_str(), DriverPath("x").c_str(), false));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorInvalidParameter);
}

TEST_F(NameRules, CaseBeyondAsciiIsOneName) {
  support::WriteFile(DriverPath(support::NativeName("y\xC9.dll")), "old");
  EXPECT_EQ(RunList("[CUSTOMFILES]\na.dll \\y\xE9.dll 1\n"), CFC_SUCCESS);
  EXPECT_EQ(NewDriverEntries().size(), 1u);
#ifndef _WIN32
  EXPECT_EQ(NewDriverEntries(), std::vector<std::string>{"y\xC3\x89.dll"}) << "UTF-8 on the disk";
#endif
  EXPECT_EQ(support::ReadFile(DriverPath(support::NativeName("y\xC9.dll"))), "new");
  EXPECT_EQ(Found("\\Y\xE9.DLL"), "y\xC9.dll");
  // Two names for Windows: sharp s is not SS.
  EXPECT_TRUE(Copy("\\\xDF.dll"));
  EXPECT_TRUE(Copy("\\SS.dll"));
  EXPECT_EQ(NewDriverEntries().size(), 3u);

  EXPECT_EQ(RunList("[CUSTOMREG]\nK,N\xE9,1,0,first\nK,N\xC9,1,0,second\nk,\xDF,1,0,sharp\nK,SS,1,0,double\n"
                    "0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n"),
            CFC_SUCCESS);
  // One value, under the name written first, with the data written last.
  const std::string key = DriverKey() + "\\K";
  EXPECT_EQ(support::ReadRegistryValue(key, "N\xE9").data, "second");
  EXPECT_EQ(support::ReadRegistryValue(key, "n\xC9").data, "second");
  EXPECT_EQ(support::ReadRegistryValue(key, "\xDF").data, "sharp");
  EXPECT_EQ(support::ReadRegistryValue(key, "ss").data, "double");
}

TEST_F(NameRules, NamesBeyondAsciiAreTheCodePagesOwn) {
  // caf\xE9 in code page 1252 is the file the disk names café.
  support::WriteFile(PackagePath(support::NativeName("caf\xE9.dll")), "caf\xC3\xA9");
  EXPECT_EQ(RunList("[CUSTOMFILES]\ncaf\xE9.dll \\caf\xE9.dll 1\n"), CFC_SUCCESS);
  EXPECT_EQ(NewDriverEntries().size(), 1u);
#ifndef _WIN32
  EXPECT_EQ(NewDriverEntries(), std::vector<std::string>{"caf\xC3\xA9.dll"}) << "UTF-8 on the disk";
#endif
  EXPECT_EQ(Found("\\CAF\xC9.DLL"), "caf\xE9.dll");
  // A list with a byte-order mark is read in the code page: UTF-8 é is 0xE9, what the code page lacks '?'.
  EXPECT_EQ(RunList("\xEF\xBB\xBF[CUSTOMREG]\nK,V,1,0,caf\xC3\xA9\nK,W,1,0,\xD0\x96\xE2\x82\xAC\n0,0,0,0,0\n"
                    "[CUSTOMFILES]\n0 0 0\n"),
            CFC_SUCCESS);
  EXPECT_EQ(support::ReadRegistryValue(DriverKey() + "\\K", "V").data, "caf\xE9");
  EXPECT_EQ(support::ReadRegistryValue(DriverKey() + "\\K", "W").data, "?\x80");
}

TEST_F(NameRules, KeyPathsAsWindowsReadsThem) {
  EXPECT_EQ(RunList("[CUSTOMREG]\n\\Lead,V1,1,0,a\nA\\\\B,V2,1,0,b\nTrail\\,V3,1,0,c\n\\,V4,1,0,d\n0,0,0,0,0\n"
                    "[CUSTOMFILES]\n0 0 0\n"),
            CFC_SUCCESS);
  EXPECT_EQ(support::ReadRegistryValue(DriverKey() + "\\Lead", "V1").data, "a");
  EXPECT_EQ(support::ReadRegistryValue(DriverKey() + "\\A\\B", "V2").data, "b");
  EXPECT_EQ(support::ReadRegistryValue(DriverKey() + "\\Trail", "V3").data, "c");
  EXPECT_EQ(support::ReadRegistryValue(DriverKey(), "V4").data, "d");
  platform::RegistryKey key = nullptr;
  EXPECT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "\\SOFTWARE\\Ostravel", &key), 161);
  EXPECT_EQ(key, nullptr);

  // A key name holds at most 256 characters (measured under Wine); the longer one gives 87 and makes nothing,
  // the first component or a later one.
  platform::RegistryKey base = nullptr;
  ASSERT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\Ostravel", &base), 0);
  const struct {
    std::size_t characters;
    platform::Long result;
  } lengths[] = {{255, 0}, {256, 0}, {257, 87}};
  for (const auto& length : lengths) {
    for (const std::string& above : {std::string(), std::string("L\\")}) {
      std::string subKey = above + std::string(length.characters, 'k');
      SCOPED_TRACE(std::to_string(subKey.size()) + " characters: " + subKey.substr(0, 8) + "...");
      key = nullptr;
      EXPECT_EQ(Defaults().RegCreateKey(base, subKey.c_str(), &key), length.result);
      // Looked for among the keys below the base, as a path that long is past what a narrow call reads.
      std::vector<platform::machine::KeyValues> keys;
      ASSERT_EQ(platform::machine::ListKeys("SOFTWARE\\Ostravel", &keys), 0u);
      bool made = false;
      for (const auto& listed : keys) made = made || listed.path == "HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\" + subKey;
      EXPECT_EQ(made, length.result == 0);
      if (key != nullptr) Defaults().RegCloseKey(key);
    }
  }
  Defaults().RegCloseKey(base);
}

TEST_F(NameRules, TheDriverDirectoryHasTheSpoolersOwnDirectory) {
  support::WriteFile(PackagePath("extra.bin"), "extra");
  EXPECT_EQ(RunList("[CUSTOMFILES]\nextra.bin \\3\\extra.bin 1\n"), CFC_SUCCESS);
  EXPECT_EQ(support::ReadFile(DriverPath("3") + support::kSeparator + "extra.bin"), "extra");
  // The spooler's own directory outlives the test machine: the file goes, the directory stays.
  support::RemoveTree(DriverPath("3") + support::kSeparator + "extra.bin");
}

}  // namespace
