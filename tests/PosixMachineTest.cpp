// The posix backend's own rules: the machine root, path translation with the case-insensitive fallback,
// attributes and times from the file's mode and mtime, the list file's lock, the message block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Machine.h"
#include "posix/Machine.h"

namespace {

using platform::Defaults;

class PosixMachine : public support::MachineTest {};

TEST(PosixMachineRoot, FromTheEnvironment) {
  std::string saved = std::getenv("CUSTOMCHECK_ROOT") ? std::getenv("CUSTOMCHECK_ROOT") : "";
  setenv("CUSTOMCHECK_ROOT", "/srv/machine", 1);
  EXPECT_EQ(platform::posix::MachineRoot(), "/srv/machine");
  EXPECT_EQ(platform::posix::DriverDirectory(), "/srv/machine/spool/drivers/w32x86");
  EXPECT_EQ(platform::posix::TempDirectory(), "/srv/machine/temp/");
  unsetenv("CUSTOMCHECK_ROOT");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(platform::posix::MachineRoot(), "/data/customcheck");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/author", 1);
  EXPECT_EQ(platform::posix::MachineRoot(), "/home/author/.local/share/customcheck");
  if (!saved.empty()) setenv("CUSTOMCHECK_ROOT", saved.c_str(), 1);
}

TEST_F(PosixMachine, DriverDirectoryIsCreatedAndSizeChecked) {
  char buffer[platform::kMaxPath];
  platform::Dword needed = 0;
  ASSERT_TRUE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed));
  EXPECT_EQ(std::string(buffer), platform::posix::DriverDirectory());
  EXPECT_EQ(needed, std::strlen(buffer) + 1);
  struct stat info;
  EXPECT_EQ(stat(buffer, &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_FALSE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, needed - 1, &needed));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorInsufficientBuffer);
}

TEST_F(PosixMachine, BackslashesAndCaseInsensitiveComponents) {
  support::MakeDirectory(PackagePath("Drivers"));
  support::WriteFile(PackagePath("Drivers/Filter.DLL"), "x");
  std::string windowsStyle = PackageDir() + "\\drivers\\FILTER.dll";
  EXPECT_EQ(platform::posix::HostPath(windowsStyle.c_str()), PackagePath("Drivers/Filter.DLL"));
  platform::FindData data = {};
  platform::FindHandle search = Defaults().FindFirstFile(windowsStyle.c_str(), &data);
  ASSERT_NE(search, platform::InvalidFindHandle());
  EXPECT_STREQ(data.fileName, "Filter.DLL");
  EXPECT_TRUE(Defaults().FindClose(search));
  // An exact match wins over a case-insensitive one.
  support::WriteFile(PackagePath("Drivers/filter.dll"), "y");
  EXPECT_EQ(platform::posix::HostPath((PackageDir() + "\\Drivers\\filter.dll").c_str()),
            PackagePath("Drivers/filter.dll"));
}

TEST_F(PosixMachine, SearchReportsAttributesAndFullPrecisionTimes) {
  std::string file = PackagePath("a.dat");
  support::WriteFile(file, "12345");
  support::SetLastWriteTime(file, 133000000001234567ULL);
  support::MakeDirectory(PackagePath("dir"));
  struct Case {
    std::string path;
    bool readOnly;
    platform::Dword attributes;
  };
  const Case cases[] = {{file, false, platform::kFileAttributeArchive},
                        {file, true, platform::kFileAttributeArchive | platform::kFileAttributeReadonly},
                        {PackagePath("dir"), false, platform::kFileAttributeDirectory},
                        {PackagePath("dir"), true, platform::kFileAttributeDirectory | platform::kFileAttributeReadonly}};
  for (const Case& c : cases) {
    support::SetReadOnly(c.path, c.readOnly);
    platform::FindData data = {};
    platform::FindHandle search = Defaults().FindFirstFile(c.path.c_str(), &data);
    ASSERT_NE(search, platform::InvalidFindHandle()) << c.path;
    Defaults().FindClose(search);
    EXPECT_EQ(data.fileAttributes, c.attributes) << c.path << " read-only " << c.readOnly;
    EXPECT_EQ(Defaults().GetFileAttributes(c.path.c_str()), c.attributes);
    support::SetReadOnly(c.path, false);
  }
  platform::FindData data = {};
  Defaults().FindClose(Defaults().FindFirstFile(file.c_str(), &data));
  EXPECT_EQ((static_cast<std::uint64_t>(data.lastWriteTime.highDateTime) << 32) | data.lastWriteTime.lowDateTime,
            133000000001234567ULL);
  EXPECT_EQ(data.fileSizeLow, 5u);
}

TEST_F(PosixMachine, SearchFailures) {
  struct Case {
    std::string path;
    platform::Dword error;
  };
  support::WriteFile(PackagePath("file"), "");
  const Case cases[] = {{PackagePath("missing"), platform::kErrorFileNotFound},
                        {PackagePath("nodir/missing"), platform::kErrorPathNotFound},
                        {PackagePath("file/below"), platform::kErrorPathNotFound},
                        {PackageDir() + "\\", platform::kErrorFileNotFound}};
  for (const Case& c : cases) {
    platform::FindData data = {};
    EXPECT_EQ(Defaults().FindFirstFile(c.path.c_str(), &data), platform::InvalidFindHandle()) << c.path;
    EXPECT_EQ(Defaults().GetLastError(), c.error) << c.path;
  }
  EXPECT_FALSE(Defaults().FindClose(platform::InvalidFindHandle()));
}

TEST_F(PosixMachine, WildcardsInTheLastComponent) {
  support::WriteFile(PackagePath("Setup.INI"), "");
  platform::FindData data = {};
  platform::FindHandle search = Defaults().FindFirstFile((PackageDir() + "\\*.ini").c_str(), &data);
  ASSERT_NE(search, platform::InvalidFindHandle());
  Defaults().FindClose(search);
  EXPECT_STREQ(data.fileName, "Setup.INI");
}

TEST_F(PosixMachine, ReadOnlyAttributeIsTheWriteBits) {
  std::string file = PackagePath("f");
  support::WriteFile(file, "");
  chmod(file.c_str(), 0664);
  ASSERT_TRUE(Defaults().SetFileAttributes(file.c_str(), platform::kFileAttributeArchive | platform::kFileAttributeReadonly));
  struct stat info;
  stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  ASSERT_TRUE(Defaults().SetFileAttributes(file.c_str(), platform::kFileAttributeArchive));
  stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "clearing gives the owner's write bit back";
  EXPECT_FALSE(Defaults().SetFileAttributes(PackagePath("missing").c_str(), 0));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorFileNotFound);
}

TEST_F(PosixMachine, ListFileOpenedWithoutSharing) {
  std::string file = PackagePath("list.ini");
  support::WriteFile(file, "0123456789");
  platform::FileHandle handle =
      Defaults().CreateFile(file.c_str(), platform::kGenericRead, 0, platform::kOpenExisting, 0);
  ASSERT_NE(handle, platform::InvalidFileHandle());
  EXPECT_EQ(Defaults().GetFileSize(handle, nullptr), 10u);
  // While it is open without sharing, a second open fails as a sharing violation.
  EXPECT_EQ(Defaults().CreateFile(file.c_str(), platform::kGenericRead, 0, platform::kOpenExisting, 0),
            platform::InvalidFileHandle());
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorSharingViolation);
  EXPECT_TRUE(Defaults().CloseHandle(handle));

  int holder = open(file.c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_SH), 0);
  EXPECT_EQ(Defaults().CreateFile(file.c_str(), platform::kGenericRead, 0, platform::kOpenExisting, 0),
            platform::InvalidFileHandle());
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorSharingViolation);
  close(holder);

  EXPECT_EQ(Defaults().CreateFile(PackageDir().c_str(), platform::kGenericRead, 0, platform::kOpenExisting, 0),
            platform::InvalidFileHandle());
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorAccessDenied) << "a directory is not a file to read";
}

TEST_F(PosixMachine, MessageIsOneBlockOnStandardError) {
  std::string capture = PackagePath("stderr.txt");
  std::fflush(stderr);
  int saved = dup(STDERR_FILENO);
  int file = open(capture.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  int result = Defaults().MessageBox(nullptr, "\r\n*** Copying process FAILED ***\r\n\tFile NOT FOUND: `x'.",
                                     nullptr, platform::kMbIconError);
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  EXPECT_EQ(result, 1);
  std::string text = support::ReadFile(capture);
  EXPECT_NE(text.find("\n*** Copying process FAILED ***\n\tFile NOT FOUND: `x'.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find("Press Enter"), std::string::npos) << "waits only when a user is at a terminal";
}

TEST(PosixStrings, NullIsUnreadableAndNoByteLeads) {
  EXPECT_TRUE(Defaults().IsBadStringPtr(nullptr, 1));
  EXPECT_FALSE(Defaults().IsBadStringPtr("x", 1));
  for (int byte = 0; byte < 256; ++byte) EXPECT_FALSE(Defaults().IsDBCSLeadByte(static_cast<unsigned char>(byte)));
}

}  // namespace
