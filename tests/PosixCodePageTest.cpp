// The POSIX machine's code page and its names: the code page chosen by the environment, names beyond ASCII
// as UTF-8 on the disk and in the code page in the layer, the registry store's bytes, a machine root the code
// page cannot name, the message block for the terminal, and the order in which a search meets names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "CodePage.h"
#include "RegistryStore.h"
#include "TestMachine.h"
#include "posix/MachineRoot.h"

namespace {

using platform::Defaults;

using Environment = support::EnvironmentVariable;

class PosixCodePage : public support::TestMachine {};

TEST_F(PosixCodePage, ChosenByTheEnvironment) {
  EXPECT_EQ(platform::codepage::Ansi(), 1252u);
  EXPECT_FALSE(Defaults().IsDBCSLeadByte(0x81));
  {
    Environment page("CUSTOMCHECK_CODEPAGE", "932");
    EXPECT_EQ(platform::codepage::Ansi(), 932u);
    EXPECT_TRUE(Defaults().IsDBCSLeadByte(0x81));
    EXPECT_FALSE(Defaults().IsDBCSLeadByte(0xA0));
  }
  {
    Environment page("CUSTOMCHECK_CODEPAGE", "");
    EXPECT_EQ(platform::codepage::Ansi(), 1252u) << "empty is unset";
  }
  // Every ANSI code page of Windows, and UTF-8; none of them has lead bytes but the four double-byte ones.
  for (unsigned number : {874u, 932u, 936u, 949u, 950u, 1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u,
                          1258u, 65001u}) {
    Environment page("CUSTOMCHECK_CODEPAGE", std::to_string(number).c_str());
    EXPECT_EQ(platform::codepage::Ansi(), number);
    bool doubleByte = number == 932 || number == 936 || number == 949 || number == 950;
    EXPECT_EQ(Defaults().IsDBCSLeadByte(0x81), doubleByte) << number;
  }
  EXPECT_EQ(platform::codepage::MachineCodePagesText(),
            "874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258 or 65001");
  // A value that is not the decimal number of one of them is no code page, never the default one.
  for (const char* other : {"1249", "437", "x", "932x", " 932", "932 ", "+1252", "0x4E4", "0",
                            "99999999999999999999"}) {
    Environment page("CUSTOMCHECK_CODEPAGE", other);
    EXPECT_EQ(platform::codepage::Ansi(), platform::codepage::kNone) << "'" << other << "'";
  }
}

// The export on a machine whose CUSTOMCHECK_CODEPAGE names no code page: result 2 before anything is read, an
// error box that names the value, and nothing changed, where it once ran as 1252 and went on.
TEST_F(PosixCodePage, AValueThatNamesNoCodePageRunsNothing) {
  support::WriteFile(PackagePath("caf\xC3\xA9.dll"), "x");
  WriteList("[CUSTOMREG]\nOptions,Retry,0,0,3\n0,0,0,0,0\n[CUSTOMFILES]\ncaf\xE9.dll \\caf\xE9.dll 0\n");
  for (const char* value : {"1251x", "437", "caf\xC3\xA9"}) {
    Environment page("CUSTOMCHECK_CODEPAGE", value);
    messages.Clear();
    traces.Clear();
    EXPECT_EQ(CallExport(), CFC_PATH_FAILURE) << value;
    ASSERT_EQ(messages.texts().size(), 1u) << value;
    std::string shown = platform::codepage::ForDisplay(value, platform::codepage::kUtf8,
                                                       platform::codepage::Display::kAscii);
    EXPECT_NE(messages.Last().find("CUSTOMCHECK_CODEPAGE is '" + shown + "', which names no code page"),
              std::string::npos)
        << messages.Last();
    EXPECT_NE(messages.Last().find("It has 874, 932,"), std::string::npos) << messages.Last();
    EXPECT_TRUE(traces.Contains("BeginRun: errno = 87")) << value;
    EXPECT_TRUE(NewDriverEntries().empty()) << value;
    EXPECT_FALSE(support::RegistryKeyExists("SOFTWARE\\Ostravel")) << value;
  }
  // The same list in a code page the machine has installs.
  Environment page("CUSTOMCHECK_CODEPAGE", "1252");
  messages.Clear();
  EXPECT_EQ(CallExport(), CFC_SUCCESS) << messages.Last();
  EXPECT_TRUE(support::Exists(DriverPath("caf\xC3\xA9.dll")));
}

TEST_F(PosixCodePage, NamesAreTheCodePagesInTheLayerAndUtf8OnTheDisk) {
  support::WriteFile(PackagePath("caf\xC3\xA9.dll"), "x");
  platform::FindData data = {};
  platform::FindHandle search = Defaults().FindFirstFile((PackageDir() + "\\CAF\xC9.DLL").c_str(), &data);
  ASSERT_NE(search, platform::InvalidFindHandle());
  Defaults().FindClose(search);
  EXPECT_STREQ(data.fileName, "caf\xE9.dll");
  ASSERT_TRUE(Defaults().CopyFile((PackageDir() + "\\caf\xE9.dll").c_str(), (DriverDir() + "\\\xFF.dll").c_str(), false));
  EXPECT_TRUE(support::Exists(DriverPath("\xC3\xBF.dll")));
  // A name on the disk that is not UTF-8 is listed with '?' for what cannot be read, as Wine lists it.
  support::WriteFile(PackagePath("r\xE9.bin"), "x");
  search = Defaults().FindFirstFile((PackageDir() + "\\r*.bin").c_str(), &data);
  ASSERT_NE(search, platform::InvalidFindHandle());
  Defaults().FindClose(search);
  EXPECT_STREQ(data.fileName, "r?.bin");

  // In code page 932 a trail byte 0x5C belongs to its character: one name, not a directory.
  Environment page("CUSTOMCHECK_CODEPAGE", "932");
  support::WriteFile(PackagePath("so.bin"), "x");
  ASSERT_TRUE(Defaults().CopyFile(PackagePath("so.bin").c_str(), (DriverDir() + "\\\x83\x5C.dll").c_str(), false));
  EXPECT_TRUE(support::Exists(DriverPath("\xE3\x82\xBD.dll")));
}

// A name that Win32's 259 characters hold but the disk's 255 bytes do not, once it is UTF-8: each call that
// meets it says the name is too long (206), as Windows would for a name over its own limit; nothing is made.
TEST_F(PosixCodePage, ANameTooLongForTheDiskIsTooLong) {
  support::WriteFile(PackagePath("a.dll"), "new");
  constexpr std::size_t kNameBytes = 255;  // the longest name the disk's file systems hold
  const struct {
    const char* codePage;
    std::string character;  // in the code page
    std::size_t utf8;       // its bytes on the disk
  } names[] = {{"1252", "\xE9", 2}, {"932", "\x88\x9F", 3}};
  for (const auto& name : names) {
    SCOPED_TRACE(std::string("code page ") + name.codePage);
    Environment page("CUSTOMCHECK_CODEPAGE", name.codePage);
    // The fewest such characters that, with ".dll", pass the disk's limit.
    std::string target;
    for (std::size_t bytes = 4; bytes <= kNameBytes; bytes += name.utf8) target += name.character;
    target += ".dll";
    ASSERT_LT(DriverDir().size() + 1 + target.size(), platform::kPathChars) << "Win32 would take the path";
    const std::string path = DriverDir() + "\\" + target;
    EXPECT_FALSE(Defaults().CopyFile(PackagePath("a.dll").c_str(), path.c_str(), false));
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorFilenameExcedRange);
    EXPECT_EQ(Defaults().GetFileAttributes(path.c_str()), platform::kInvalidFileAttributes);
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorFilenameExcedRange);
    WriteList("[CUSTOMFILES]\na.dll \\" + target + " 1\n");
    messages.Clear();
    EXPECT_EQ(CallExport(), CFC_COPY_FAILURE);
    EXPECT_TRUE(NewDriverEntries().empty());
    EXPECT_TRUE(NewTempFiles().empty());
  }
}

TEST_F(PosixCodePage, TheRegistryStoreHoldsTheCodePagesBytes) {
  platform::RegistryKey key = nullptr;
  ASSERT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\Caf\xE9", &key), 0);
  const unsigned char text[] = "caf\xE9";
  ASSERT_EQ(Defaults().RegSetValueEx(key, "N\xE9", 0, platform::kRegSz, text, 4), 0);
  // Another spelling of the same name replaces the data and keeps the name.
  ASSERT_EQ(Defaults().RegSetValueEx(key, "N\xC9", 0, platform::kRegSz, text, 3), 0);
  Defaults().RegCloseKey(key);
  std::string store = support::ReadFile(support::MachinePath(platform::posix::Place::kRegistryStore));
  EXPECT_NE(store.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Caf\xE9]\r\n\"N\xE9\"=\"caf\"\r\n"), std::string::npos) << store;
  ASSERT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "software\\CAF\xC9", &key), 0);
  Defaults().RegCloseKey(key);
  EXPECT_EQ(support::ReadFile(support::MachinePath(platform::posix::Place::kRegistryStore)), store) << "the same key";

  // Under 932: a key named SO is one key, and a stray lead byte is kept as Windows keeps it, read back.
  Environment page("CUSTOMCHECK_CODEPAGE", "932");
  ASSERT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\\x83\x5C\\sub", &key), 0);
  ASSERT_EQ(Defaults().RegSetValueEx(key, "a\x83", 0, platform::kRegSz, reinterpret_cast<const unsigned char*>("b\x83"), 2),
            0);
  Defaults().RegCloseKey(key);
  platform::posix::RegistryStore read;
  ASSERT_EQ(platform::posix::ReadRegistryStore(&read), 0u);
  EXPECT_NE(read.Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\\x83\x5C"), platform::posix::RegistryStore::kNoKey);
  auto sub = read.Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\\x83\x5C\\sub");
  ASSERT_NE(sub, platform::posix::RegistryStore::kNoKey);
  std::vector<platform::registry::Value> values = read.ValuesOf(sub);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "a\x81\x45");
  EXPECT_EQ(values[0].data, "b\x81\x45");
}

TEST_F(PosixCodePage, AMachineRootTheCodePageCannotNameHasNoDriverDirectory) {
  char buffer[platform::kPathChars];
  platform::Dword needed = 0;
  std::string root = std::getenv("CUSTOMCHECK_ROOT");
  for (const std::string& unnamed : {root + "/\xE6\x97\xA5", root + "/dot./m", root + "/blank /m"}) {
    Environment machine("CUSTOMCHECK_ROOT", unnamed.c_str());
    EXPECT_FALSE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed)) << unnamed;
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorNoUnicodeTranslation);
    EXPECT_EQ(Defaults().GetTempPath(sizeof buffer, buffer), 0u);
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorNoUnicodeTranslation);
  }
  // A root the code page can name is named in it.
  Environment machine("CUSTOMCHECK_ROOT", (root + "/caf\xC3\xA9").c_str());
  ASSERT_TRUE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed));
  EXPECT_EQ(std::string(buffer), root + "/caf\xE9/spool/drivers/w32x86");
  EXPECT_TRUE(support::Exists(root + "/caf\xC3\xA9/spool/drivers/w32x86"));
}

TEST_F(PosixCodePage, ANewMachineHasTheSpoolersLayout) {
  std::string spool = std::string(std::getenv("CUSTOMCHECK_ROOT")) + "/spool";
  for (const char* directory : {"/drivers/w32x86/3", "/drivers/color", "/drivers/win40/0", "/printers",
                                "/prtprocs/w32x86"}) {
    EXPECT_TRUE(support::Exists(spool + directory)) << directory;
  }
  // A driver directory that went away comes back empty, as the spooler makes it.
  support::RemoveTree(spool + "/drivers/w32x86");
  char buffer[platform::kPathChars];
  platform::Dword needed = 0;
  ASSERT_TRUE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed));
  EXPECT_TRUE(support::Exists(spool + "/drivers/w32x86"));
  EXPECT_FALSE(support::Exists(spool + "/drivers/w32x86/3"));
}

TEST_F(PosixCodePage, TheMessageBlockIsForTheTerminal) {
  auto shown = [&](const char* locale) {
    Environment all("LC_ALL", locale);
    std::string capture = PackagePath(std::string("stderr-") + locale + ".txt");
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int file = open(capture.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    Defaults().MessageBox(nullptr, "\r\n\tFile NOT FOUND: `caf\xE9\x1B[2J'.", nullptr, platform::kMbIconError);
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    return support::ReadFile(capture);
  };
  EXPECT_NE(shown("C.UTF-8").find("\n\tFile NOT FOUND: `caf\xC3\xA9\\x1B[2J'.\n"), std::string::npos);
  EXPECT_NE(shown("C").find("\n\tFile NOT FOUND: `caf\\xE9\\x1B[2J'.\n"), std::string::npos);
}

TEST_F(PosixCodePage, ASearchMeetsNamesInTheOrderWindowsListsThem) {
  for (const char* name : {"b.dll", "B2.dll", "A1.dll", "_x.dll", "Z.dll"}) support::WriteFile(PackagePath(name), "");
  auto first = [&](const std::string& pattern) {
    platform::FindData data = {};
    platform::FindHandle search = Defaults().FindFirstFile((PackageDir() + "\\" + pattern).c_str(), &data);
    if (search == platform::InvalidFindHandle()) return std::string("(none)");
    Defaults().FindClose(search);
    return std::string(data.fileName);
  };
  EXPECT_EQ(first("*"), ".");
  EXPECT_EQ(first("?"), ".");
  EXPECT_EQ(first("*.dll"), "A1.dll");
  EXPECT_EQ(first("b*"), "b.dll");
  EXPECT_EQ(first("*x*"), "_x.dll");
  EXPECT_EQ(first("?.dll"), "b.dll");
  EXPECT_EQ(first("z.dl>"), "Z.dll");
  EXPECT_EQ(first("a<"), "(none)");
  // Two names that differ only in case (made outside Windows): the exact one, else the first listed.
  support::WriteFile(PackagePath("y.dll"), "lower");
  support::WriteFile(PackagePath("Y.dll"), "upper");
  EXPECT_EQ(first("y.dll"), "y.dll");
  EXPECT_EQ(first("Y.dll"), "Y.dll");
  EXPECT_EQ(first("Y.DLL"), "Y.dll");
}

}  // namespace
