// What comes from the list file is data: it never becomes a format, and the POSIX machine's files are never
// created through a link that somebody planted where the layer will create them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "TestMachine.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include "posix/MachineRoot.h"
#include "posix/Paths.h"
#endif

namespace {

class Security : public support::TestMachine {};

TEST_F(Security, FormatDirectivesFromTheListAreShownLiterally) {
  WriteList("[CUSTOMFILES]\n%n%s%x%p.dll \\x.dll 1\n");
  EXPECT_EQ(CallExport(), CFC_FILE_INVALID);
  EXPECT_EQ(messages.Last(),
            "\r\n*** Copying process FAILED ***\r\n\tFile NOT FOUND: `" + PackageDir() + "\\%n%s%x%p.dll'.");

  WriteList("[CUSTOMREG]\n%s%n,%n%s,1,0,%x\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  seam.FailCall<&platform::Operations::RegSetValueEx>(1, platform::kErrorAccessDenied);
  EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
  EXPECT_EQ(messages.Last(),
            "\r\n*** Copying process FAILED ***\r\n\tCan't set a value to the registry named as `%n%s'. (ErrorCode = 5)");
}

#ifndef _WIN32

TEST_F(Security, PlantedLinksAreNeverFollowed) {
  std::string victim = PackagePath("victim");
  support::WriteFile(victim, "precious");
  // Every temporary name but one is a link to the victim: the free one is taken, no link is written through.
  std::string temp = TempDir();
  for (unsigned number = 1; number <= 0xFFFF; ++number) {
    if (number == 0x1234) continue;
    char name[32];
    std::snprintf(name, sizeof name, "OST%x.tmp", number);
    ASSERT_EQ(symlink(victim.c_str(), (temp + name).c_str()), 0);
  }
  char created[platform::kPathChars];
  EXPECT_EQ(platform::Defaults().GetTempFileName(temp.c_str(), "OST", 0, created), 0x1234u);
  struct stat info;
  ASSERT_EQ(lstat(created, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(support::ReadFile(victim), "precious");

  // A link planted at the side name under which a copy or the registry store is renamed into place is
  // replaced as a name, never written through.
  std::string destination = DriverPath("filter.dll");
  support::WriteFile(destination, "old");
  support::WriteFile(PackagePath("filter.dll"), "new");
  ASSERT_EQ(symlink(victim.c_str(), platform::posix::SideName(destination).c_str()), 0);
  ASSERT_TRUE(platform::Defaults().CopyFile(PackagePath("filter.dll").c_str(), destination.c_str(), false));
  EXPECT_EQ(support::ReadFile(destination), "new");
  platform::RegistryKey key = nullptr;
  ASSERT_EQ(platform::Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\A", &key), 0);
  platform::Defaults().RegCloseKey(key);
  ASSERT_EQ(symlink(victim.c_str(), platform::posix::SideName(support::MachinePath(platform::posix::Place::kRegistryStore)).c_str()), 0);
  ASSERT_EQ(platform::Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\B", &key), 0);
  platform::Defaults().RegCloseKey(key);
  EXPECT_EQ(support::ReadFile(victim), "precious");

  // The list of pending replacements behind a link is refused, not appended to.
  ASSERT_EQ(symlink(victim.c_str(), support::MachinePath(platform::posix::Place::kPendingRenames).c_str()), 0);
  EXPECT_FALSE(platform::Defaults().MoveFileEx(created, DriverPath("x").c_str(), 5));
  EXPECT_EQ(support::ReadFile(victim), "precious");
}

#endif

}  // namespace
