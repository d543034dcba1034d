// The posix backend's own rules: the machine root, path translation with the case-insensitive fallback,
// attributes and times from the file's mode and mtime, the list file's lock, the message block.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "TestMachine.h"
#include "posix/DirectoryIndex.h"
#include "posix/MachineRoot.h"
#include "posix/Paths.h"
#include "posix/PendingRenames.h"

namespace {

using platform::Defaults;

// Adds nothing to the shared machine fixture. GoogleTest refuses to mix TEST and TEST_F under one
// suite name, so the tests below that need no machine carry suite names of their own.
class PosixMachine : public support::TestMachine {};

// The root is looked for in three places, strongest first: CUSTOMCHECK_ROOT as it stands, then
// XDG_DATA_HOME with "/customcheck" added, then HOME with "/.local/share/customcheck" added. Each
// step unsets the stronger variable before it checks the weaker one, so the order of the steps
// matters.
TEST(PosixMachineRoot, FromTheEnvironment) {
  // Copied into a string because the pointer getenv returns need not survive the setenv calls that
  // follow.
  std::string saved = std::getenv("CUSTOMCHECK_ROOT") ? std::getenv("CUSTOMCHECK_ROOT") : "";
  setenv("CUSTOMCHECK_ROOT", "/srv/machine", 1);
  EXPECT_EQ(platform::posix::MachineRoot(), "/srv/machine");
  EXPECT_EQ(support::MachinePath(platform::posix::Place::kDriverDirectory), "/srv/machine/spool/drivers/w32x86");
  // The temp directory ends in a separator and the driver directory does not. Other tests rely on
  // this: they write TempDir() + "OST1.tmp" but DriverDir() + "\\a".
  EXPECT_EQ(support::MachinePath(platform::posix::Place::kTempDirectory), "/srv/machine/temp/");
  unsetenv("CUSTOMCHECK_ROOT");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(platform::posix::MachineRoot(), "/data/customcheck");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/author", 1);
  EXPECT_EQ(platform::posix::MachineRoot(), "/home/author/.local/share/customcheck");
  if (!saved.empty()) setenv("CUSTOMCHECK_ROOT", saved.c_str(), 1);
}

TEST_F(PosixMachine, DriverDirectoryIsCreatedAndSizeChecked) {
  char buffer[platform::kPathChars];
  platform::Dword needed = 0;
  ASSERT_TRUE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed));
  EXPECT_EQ(std::string(buffer), support::MachinePath(platform::posix::Place::kDriverDirectory));
  // The size reported includes the terminating null. For "/srv/machine/spool/drivers/w32x86",
  // which has 33 characters, needed would be 34.
  EXPECT_EQ(needed, std::strlen(buffer) + 1);
  struct stat info;
  EXPECT_EQ(stat(buffer, &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  // One byte less than needed must fail, which pins the limit exactly. needed - 1 is worked out
  // before the call starts, so passing &needed in the same call does not disturb it.
  EXPECT_FALSE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, needed - 1, &needed));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorInsufficientBuffer);
}

TEST_F(PosixMachine, BackslashesAndCaseInsensitiveComponents) {
  support::MakeDirectory(PackagePath("Drivers"));
  support::WriteFile(PackagePath("Drivers/Filter.DLL"), "x");
  std::string windowsStyle = PackageDir() + "\\drivers\\FILTER.dll";
  // Backslashes become slashes, and each component found on the disk takes the spelling it has
  // there: "drivers" turns into "Drivers" and "FILTER.dll" into "Filter.DLL".
  EXPECT_EQ(platform::posix::HostPath(windowsStyle.c_str()), PackagePath("Drivers/Filter.DLL"));
  platform::FindData data = {};
  platform::FindHandle search = Defaults().FindFirstFile(windowsStyle.c_str(), &data);
  ASSERT_NE(search, platform::InvalidFindHandle());
  // The search reports the name as the disk spells it, not as the caller asked for it.
  EXPECT_STREQ(data.fileName, "Filter.DLL");
  EXPECT_TRUE(Defaults().FindClose(search));
  // An exact match wins over a case-insensitive one.
  support::WriteFile(PackagePath("Drivers/filter.dll"), "y");
  // Needs a file system that tells case apart. There "Filter.DLL" and "filter.dll" are two files,
  // and both match the request when case is ignored.
  EXPECT_EQ(platform::posix::HostPath((PackageDir() + "\\Drivers\\filter.dll").c_str()),
            PackagePath("Drivers/filter.dll"));
}

TEST_F(PosixMachine, SearchReportsAttributesAndFullPrecisionTimes) {
  std::string file = PackagePath("a.dat");
  support::WriteFile(file, "12345");
  // File times count units of 100 nanoseconds, so the last seven digits are the fraction of a
  // second, here 0.1234567. A time carried in whole microseconds would come back ending in 1234560
  // and fail the comparison below.
  support::SetLastWriteTime(file, 133000000001234567ULL);
  support::MakeDirectory(PackagePath("dir"));
  struct Case {
    std::string path;
    bool readOnly;
    platform::Dword attributes;
  };
  // A plain file has the archive bit and a directory has the directory bit instead. Read-only is
  // added to either one without changing the rest.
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
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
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
  // The error tells where the path broke off: a missing last name is "file not found", a missing
  // directory before it is "path not found". With a trailing backslash the directory exists, but
  // the name to search for is empty, so the answer is "file not found" again.
  const Case cases[] = {{PackagePath("missing"), platform::kErrorFileNotFound},
                        {PackagePath("nodir/missing"), platform::kErrorPathNotFound},
                        // Windows refuses a search through a file as a name (its attributes say 3).
                        {PackagePath("file/below"), platform::kErrorInvalidName},
                        {PackageDir() + "\\", platform::kErrorFileNotFound}};
  for (const Case& c : cases) {
    platform::FindData data = {};
    EXPECT_EQ(Defaults().FindFirstFile(c.path.c_str(), &data), platform::InvalidFindHandle()) << c.path;
    EXPECT_EQ(Defaults().GetLastError(), c.error) << c.path;
  }
  // Closing the invalid handle has to report failure, so a caller that closes without checking its
  // search gets false and not a crash.
  EXPECT_FALSE(Defaults().FindClose(platform::InvalidFindHandle()));
}

TEST_F(PosixMachine, WildcardsInTheLastComponent) {
  support::WriteFile(PackagePath("Setup.INI"), "");
  platform::FindData data = {};
  // The pattern is matched without regard to case, as plain names are: "*.ini" has to find
  // "Setup.INI" and return that spelling.
  platform::FindHandle search = Defaults().FindFirstFile((PackageDir() + "\\*.ini").c_str(), &data);
  ASSERT_NE(search, platform::InvalidFindHandle());
  Defaults().FindClose(search);
  EXPECT_STREQ(data.fileName, "Setup.INI");
}

TEST_F(PosixMachine, ReadOnlyAttributeIsTheWriteBits) {
  std::string file = PackagePath("f");
  support::WriteFile(file, "");
  // Read-only only when no one may write: a write bit of the group or of others makes the file writable.
  const std::pair<mode_t, bool> modes[] = {{0644, false}, {0464, false}, {0446, false}, {0444, true}, {0555, true}};
  for (const auto& [mode, readOnly] : modes) {
    chmod(file.c_str(), mode);
    // The expected attributes follow from the three write bits alone. 0464 has the group's write
    // bit and counts as writable although its owner may not write; 0555 has none and is read-only,
    // whatever its execute bits say.
    platform::Dword expected = platform::kFileAttributeArchive | (readOnly ? platform::kFileAttributeReadonly : 0);
    EXPECT_EQ(Defaults().GetFileAttributes(file.c_str()), expected) << std::oct << mode;
    platform::FindData data = {};
    Defaults().FindClose(Defaults().FindFirstFile(file.c_str(), &data));
    EXPECT_EQ(data.fileAttributes, expected) << std::oct << mode;
  }
  chmod(file.c_str(), 0664);
  // Setting read-only clears the write bits of owner, group and others, so 0664 becomes 0444.
  ASSERT_TRUE(Defaults().SetFileAttributes(file.c_str(), platform::kFileAttributeArchive | platform::kFileAttributeReadonly));
  struct stat info;
  stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  // Clearing read-only is not the reverse of setting it. The earlier mode is not remembered, so
  // the file that went from 0664 to 0444 comes back as 0644, without the group's write bit.
  ASSERT_TRUE(Defaults().SetFileAttributes(file.c_str(), platform::kFileAttributeArchive));
  stat(file.c_str(), &info);
  EXPECT_EQ(info.st_mode & 0777, 0644u) << "clearing gives the owner's write bit back";
  EXPECT_FALSE(Defaults().SetFileAttributes(PackagePath("missing").c_str(), 0));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorFileNotFound);
}

TEST_F(PosixMachine, ListFileOpenedWithoutSharing) {
  std::string file = PackagePath("list.ini");
  support::WriteFile(file, "0123456789");
  // The zero after the access right is the share mode: nobody else may open the file while this
  // handle lives.
  platform::FileHandle handle =
      Defaults().CreateFile(file.c_str(), platform::kGenericRead, 0, platform::kOpenExisting, 0);
  ASSERT_NE(handle, platform::InvalidFileHandle());
  EXPECT_EQ(Defaults().GetFileSize(handle, nullptr), 10u);
  // While it is open without sharing, a second open fails as a sharing violation.
  EXPECT_EQ(Defaults().CreateFile(file.c_str(), platform::kGenericRead, 0, platform::kOpenExisting, 0),
            platform::InvalidFileHandle());
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorSharingViolation);
  // The handle has to go before the flock call below. That call has no LOCK_NB, so it would wait
  // for a conflicting lock and not fail.
  EXPECT_TRUE(Defaults().CloseHandle(handle));

  // A lock taken with flock belongs to the open file description, not to the process. This second
  // descriptor therefore acts as another program would, and even its shared lock is enough to
  // refuse an open without sharing.
  int holder = open(file.c_str(), O_RDONLY);
  ASSERT_EQ(flock(holder, LOCK_SH), 0);
  EXPECT_EQ(Defaults().CreateFile(file.c_str(), platform::kGenericRead, 0, platform::kOpenExisting, 0),
            platform::InvalidFileHandle());
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorSharingViolation);
  // Closing the one descriptor of this description also drops its lock.
  close(holder);

  EXPECT_EQ(Defaults().CreateFile(PackageDir().c_str(), platform::kGenericRead, 0, platform::kOpenExisting, 0),
            platform::InvalidFileHandle());
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorAccessDenied) << "a directory is not a file to read";
}

TEST_F(PosixMachine, MessageIsOneBlockOnStandardError) {
  std::string capture = PackagePath("stderr.txt");
  // Flushed before the switch, so that nothing buffered earlier ends up in the capture file.
  std::fflush(stderr);
  // Keeps the real standard error under another number. dup2 closes what descriptor 2 referred to,
  // and without this copy it could not be put back for later tests.
  int saved = dup(STDERR_FILENO);
  int file = open(capture.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
  dup2(file, STDERR_FILENO);
  int result = Defaults().MessageBox(nullptr, "\r\n*** Copying process FAILED ***\r\n\tFile NOT FOUND: `x'.",
                                     nullptr, platform::kMbIconError);
  // Flushed again while descriptor 2 still leads to the file; text flushed after the switch back
  // would miss the capture.
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(file);
  EXPECT_EQ(result, 1);
  std::string text = support::ReadFile(capture);
  // Each "\r\n" of the message arrives as a plain "\n", and a line end is added after the last
  // line, which has none in the text passed in.
  EXPECT_NE(text.find("\n*** Copying process FAILED ***\n\tFile NOT FOUND: `x'.\n"), std::string::npos) << text;
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find("Press Enter"), std::string::npos) << "waits only when a user is at a terminal";
}

TEST(PosixStrings, NullIsUnreadableAndNoByteLeads) {
  EXPECT_TRUE(Defaults().IsBadStringPtr(nullptr, 1));
  EXPECT_FALSE(Defaults().IsBadStringPtr("x", 1));
  // Holds for a single-byte code page, which is what the machine uses when CUSTOMCHECK_CODEPAGE is
  // unset. This test has no fixture and takes the environment as it finds it: with 932 set, the
  // loop would fail at 0x81.
  for (int byte = 0; byte < 256; ++byte) EXPECT_FALSE(Defaults().IsDBCSLeadByte(static_cast<unsigned char>(byte)));
}

}  // namespace

namespace {

// Fixture for the tests that change files. Its directory listing lets them compare a whole
// directory, so a leftover shows up even when the test does not know its name.
class PosixFiles : public support::TestMachine {
 protected:
  // Returns the names in byte order, because directory_iterator promises no order. Digits come
  // before capitals and capitals before small letters, which is why expected lists read "3",
  // "Filter.DLL", "late.dll". Names that begin with a dot are included, so an abandoned side file
  // is seen; "." and ".." are not.
  std::vector<std::string> DirectoryEntries(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(PosixFiles, CopyTakesModeAndTimeAndReplacesTheDestinationInOneRename) {
  std::string source = PackagePath("src.bin");
  std::string destination = DriverPath("dst.bin");
  support::WriteFile(source, std::string(100000, 'n'));
  chmod(source.c_str(), 0444);
  support::SetLastWriteTime(source, 133000000001234500ULL);
  support::WriteFile(destination, "old");
  // The copy never gives others more than the file it replaces had, whatever the umask made that one.
  ASSERT_EQ(chmod(destination.c_str(), 0644), 0);
  // Opened before the copy, so this descriptor stays on the old file after its name has moved to
  // the new one. It takes no lock, and a plain open reader does not stop the replacement.
  int reader = open(destination.c_str(), O_RDONLY);
  ASSERT_TRUE(Defaults().CopyFile(source.c_str(), destination.c_str(), false));
  struct stat info;
  ASSERT_EQ(stat(destination.c_str(), &info), 0);
  // The mode is the source's 0444. That fits inside the 0644 set on the old destination; a
  // destination of 0600 would have to give a narrower result.
  EXPECT_EQ(info.st_mode & 0777, 0444u);
  EXPECT_EQ(support::LastWriteTime(destination), 133000000001234500ULL);
  EXPECT_EQ(support::ReadFile(destination), std::string(100000, 'n'));
  // A reader of the old file still sees the old file whole: it was replaced, not rewritten.
  char old[4] = {};
  // Reads the three bytes of "old". The fourth element stays zero and ends the string for the
  // comparison.
  EXPECT_EQ(read(reader, old, 3), 3);
  EXPECT_STREQ(old, "old");
  close(reader);
  // "3" is the spooler's own, there from the start.
  EXPECT_EQ(DirectoryEntries(DriverDir()), (std::vector<std::string>{"3", "dst.bin"})) << "no stray file";
}

TEST_F(PosixFiles, CopyFailuresLeaveTheDestinationWholeAndNoStrayFile) {
  std::string source = PackagePath("src.bin");
  support::WriteFile(source, "new");
  support::WriteFile(DriverPath("readonly.bin"), "old");
  // A rename needs write permission on the directory, not on the file it replaces. The refusal
  // expected below must therefore come from a check of the destination's mode, because the rename
  // itself would succeed.
  chmod(DriverPath("readonly.bin").c_str(), 0444);
  support::WriteFile(DriverPath("busy.bin"), "old");
  support::WriteFile(DriverPath("exists.bin"), "old");
  support::MakeDirectory(DriverPath("folder"));
  support::InUse busy(DriverPath("busy.bin"));
  // Without the hold the copy onto busy.bin would succeed and the expectations below would fail
  // for a misleading reason, so the test stops here.
  ASSERT_TRUE(busy.held());
  struct Case {
    std::string source;
    std::string destination;
    bool failIfExists;
    platform::Dword error;
  };
  // One row for each way to fail. A directory gives "access denied" both as the source and as the
  // destination, and a missing source is told apart from a missing destination directory by its
  // error.
  const Case cases[] = {
      {source, DriverPath("readonly.bin"), false, platform::kErrorAccessDenied},
      {source, DriverPath("busy.bin"), false, platform::kErrorSharingViolation},
      {source, DriverPath("exists.bin"), true, platform::kErrorFileExists},
      {source, DriverPath("folder"), false, platform::kErrorAccessDenied},
      {PackagePath("missing.bin"), DriverPath("new.bin"), false, platform::kErrorFileNotFound},
      {source, DriverPath("nodir/new.bin"), false, platform::kErrorPathNotFound},
      {PackageDir(), DriverPath("new.bin"), false, platform::kErrorAccessDenied},
  };
  // Taken once the destinations exist and before the first attempt. Comparing with it at the end
  // shows that neither new.bin, which two rows try to make, nor a temporary file was left behind.
  std::vector<std::string> before = DirectoryEntries(DriverDir());
  for (const Case& c : cases) {
    EXPECT_FALSE(Defaults().CopyFile(c.source.c_str(), c.destination.c_str(), c.failIfExists)) << c.destination;
    EXPECT_EQ(Defaults().GetLastError(), c.error) << c.source << " -> " << c.destination;
  }
  for (const char* name : {"readonly.bin", "busy.bin", "exists.bin"}) EXPECT_EQ(support::ReadFile(DriverPath(name)), "old");
  EXPECT_EQ(DirectoryEntries(DriverDir()), before);
}

TEST_F(PosixFiles, CopyFindsTheDestinationAndItsDirectoryWithoutRegardToCase) {
  support::WriteFile(PackagePath("src.bin"), "new");
  support::WriteFile(DriverPath("Filter.DLL"), "old");
  support::MakeDirectory(DriverPath("Color"));
  // An existing entry that differs only in case is replaced, not joined by a second file.
  ASSERT_TRUE(Defaults().CopyFile(PackagePath("src.bin").c_str(), (DriverDir() + "\\filter.dll").c_str(), false));
  // A new file below a directory named in another case goes into that directory.
  ASSERT_TRUE(Defaults().CopyFile(PackagePath("src.bin").c_str(), (DriverDir() + "\\COLOR\\new.icm").c_str(), false));
  // The new content sits under the old spelling: the copy was asked for "filter.dll", found
  // "Filter.DLL" and replaced that entry under its own name.
  EXPECT_EQ(support::ReadFile(DriverPath("Filter.DLL")), "new");
  EXPECT_EQ(DirectoryEntries(DriverDir()), (std::vector<std::string>{"3", "Color", "Filter.DLL"}));
  EXPECT_EQ(DirectoryEntries(DriverPath("Color")), std::vector<std::string>{"new.icm"});
  // "COLOR" in the request was resolved to "Color", while the new file keeps the spelling it was
  // given, since no entry matched it.
  EXPECT_EQ(support::ReadFile(DriverPath("Color/new.icm")), "new");
  // The name that was just linked in is found under any case at once.
  EXPECT_EQ(Defaults().GetFileAttributes((DriverDir() + "\\color\\NEW.ICM").c_str()), platform::kFileAttributeArchive);
  EXPECT_FALSE(Defaults().CopyFile(PackagePath("src.bin").c_str(), (DriverDir() + "\\COLOR\\New.Icm").c_str(), true));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorFileExists) << "the case-insensitive match counts as existing";
}

TEST_F(PosixFiles, AMissingEntryIsToldFromAMissingDirectoryThroughCaseResolvedDirectories) {
  support::MakeDirectory(PackagePath("Drivers"));
  // A plain file, used below as if it were a directory.
  support::WriteFile(PackagePath("Drivers/plain"), "x");
  struct Case {
    std::string path;
    platform::Dword error;
    platform::Dword searchError;  // FindFirstFile refuses a path through a file as a name
  };
  // In each row the directories that exist are spelled in another case than on the disk, or the
  // first one is missing. The error has to depend on what is missing and not on the spelling. The
  // two error columns differ in the row that goes through the file "plain".
  const Case cases[] = {
      {PackageDir() + "\\DRIVERS\\missing", platform::kErrorFileNotFound, platform::kErrorFileNotFound},
      {PackageDir() + "\\DRIVERS\\nodir\\missing", platform::kErrorPathNotFound, platform::kErrorPathNotFound},
      {PackageDir() + "\\drivers\\PLAIN\\below", platform::kErrorPathNotFound, platform::kErrorInvalidName},
      {PackageDir() + "\\nodir\\missing", platform::kErrorPathNotFound, platform::kErrorPathNotFound},
  };
  // The last error is read straight after each call, because the next call may replace it. The
  // copy reports the same error for its source as GetFileAttributes does.
  for (const Case& c : cases) {
    platform::FindData data = {};
    EXPECT_EQ(Defaults().FindFirstFile(c.path.c_str(), &data), platform::InvalidFindHandle()) << c.path;
    EXPECT_EQ(Defaults().GetLastError(), c.searchError) << "FindFirstFile " << c.path;
    EXPECT_EQ(Defaults().GetFileAttributes(c.path.c_str()), platform::kInvalidFileAttributes) << c.path;
    EXPECT_EQ(Defaults().GetLastError(), c.error) << "GetFileAttributes " << c.path;
    EXPECT_FALSE(Defaults().CopyFile(c.path.c_str(), DriverPath("x").c_str(), false)) << c.path;
    EXPECT_EQ(Defaults().GetLastError(), c.error) << "CopyFile from " << c.path;
  }
  // All the rows copy to this one name, so a single check shows that no failed copy created its
  // destination.
  EXPECT_FALSE(support::Exists(DriverPath("x")));
  // A trailing separator keeps the directory it follows resolved.
  EXPECT_EQ(platform::posix::HostPath((PackageDir() + "\\DRIVERS\\").c_str()), PackagePath("Drivers") + "/");
}

TEST(PosixDirectoryIndex, FindsNamesInAnyCaseAndKeepsUpWithWhatIsMadeAndRemoved) {
  // The process number keeps test processes that run at the same time out of each other's
  // directory.
  std::string directory = std::filesystem::temp_directory_path().string() + "/customcheck-index-" +
                          std::to_string(getpid());
  std::filesystem::create_directories(directory);
  support::WriteFile(directory + "/Driver.DLL", "x");
  support::MakeDirectory(directory + "/Color");
  platform::posix::DirectoryIndex index;
  // Read fills the index from the disk. From here on Add and Remove change the index alone, so the
  // names added below are never files.
  ASSERT_TRUE(index.Read(directory));
  EXPECT_EQ(index.Find("driver.dll").value_or("(none)"), "Driver.DLL");
  EXPECT_EQ(index.Find("COLOR").value_or("(none)"), "Color");
  // The directory's own "." entry is not a name to be found, and the next line shows that a mere
  // beginning of a name is no match either.
  EXPECT_FALSE(index.Find(".").has_value());
  EXPECT_FALSE(index.Find("driver.dl").has_value());
  // Names made later: of two that differ only in case, the one Windows lists first is found, whichever was made
  // first (the same letters uppercased, then by their bytes); a name beyond ASCII in any case.
  index.Add("New.Icm");
  index.Add("NEW.ICM");
  index.Add("New.Icm");
  // Both names read "NEW.ICM" in capitals, so their bytes decide: 'E' (0x45) sorts before 'e'
  // (0x65), and "NEW.ICM" wins although it was added second.
  EXPECT_EQ(index.Find("new.icm").value_or("(none)"), "NEW.ICM");
  // Remove takes the exact spelling and leaves the other name of the pair in place, which then
  // becomes the one found.
  index.Remove("NEW.ICM");
  EXPECT_EQ(index.Find("new.icm").value_or("(none)"), "New.Icm");
  // "New.Icm" was added twice above, yet one Remove is enough. A name added again must not become
  // a second entry, or it would still be found after its file is gone.
  index.Remove("New.Icm");
  EXPECT_FALSE(index.Find("new.icm").has_value());
  index.Add("Caf\xC3\xA9.ini");
  // The two UTF-8 sequences are the small and the capital form of one letter, so matching has to
  // fold characters and not just the bytes of ASCII.
  EXPECT_EQ(index.Find("CAF\xC3\x89.INI").value_or("(none)"), "Caf\xC3\xA9.ini");
  // Enough names to grow the index many times over.
  for (int i = 0; i < 5000; ++i) index.Add("File" + std::to_string(i) + ".Bin");
  // Samples eleven names, 0 to 4990 in steps of 499, spread over the whole range.
  for (int i = 0; i < 5000; i += 499) {
    EXPECT_EQ(index.Find("FILE" + std::to_string(i) + ".bin").value_or("(none)"), "File" + std::to_string(i) + ".Bin");
  }
  // A name from the first Read must still be found after the index has grown.
  EXPECT_EQ(index.Find("DRIVER.dll").value_or("(none)"), "Driver.DLL");
  std::filesystem::remove_all(directory);
  platform::posix::DirectoryIndex missing;
  EXPECT_FALSE(missing.Read(directory));
  // errno has to be checked before any other call that could change it; Read leaves the reason for
  // its failure there.
  EXPECT_EQ(errno, ENOENT);
}

// Within a run a directory is read once; the run's own names are found at once, and the next run reads the
// directory again.
TEST_F(PosixFiles, WithinARunTheDirectoryIsReadOnceAndKeptUpToDate) {
  std::string source = PackagePath("src.bin");
  support::WriteFile(source, "new");
  support::WriteFile(DriverPath("Filter.DLL"), "old");
  // Joins with a backslash, so these paths take the same translation as those of a Windows-style
  // list.
  auto target = [&](const std::string& name) { return DriverDir() + "\\" + name; };
  // From BeginRun to EndRun the directory's names are remembered, so a copy or a deletion inside
  // the run has to update that memory as well as the disk.
  Defaults().BeginRun();
  ASSERT_TRUE(Defaults().CopyFile(source.c_str(), target("filter.dll").c_str(), false));
  ASSERT_TRUE(Defaults().CopyFile(source.c_str(), target("New.Icm").c_str(), false));
  EXPECT_EQ(Defaults().GetFileAttributes(target("NEW.ICM").c_str()), platform::kFileAttributeArchive);
  EXPECT_FALSE(Defaults().CopyFile(source.c_str(), target("NEW.icm").c_str(), true));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorFileExists);
  // Deleted under a third spelling. The file and its remembered name must both go, or the lookup
  // below would still find "New.Icm".
  ASSERT_TRUE(Defaults().DeleteFile(target("new.ICM").c_str()));
  EXPECT_EQ(Defaults().GetFileAttributes(target("NEW.ICM").c_str()), platform::kInvalidFileAttributes);
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorFileNotFound);
  // Another process makes a file of exactly the name that the run is about to copy to: it is not replaced
  // unseen, here because it is read-only.
  support::WriteFile(DriverPath("late.dll"), "theirs");
  chmod(DriverPath("late.dll").c_str(), 0444);
  // The run read the directory before late.dll existed, so its remembered names do not include it.
  // The copy must look at the disk for the exact name before it renames over it.
  EXPECT_FALSE(Defaults().CopyFile(source.c_str(), DriverPath("late.dll").c_str(), false));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorAccessDenied);
  EXPECT_EQ(Defaults().EndRun(), 0);
  EXPECT_EQ(support::ReadFile(DriverPath("late.dll")), "theirs");
  EXPECT_EQ(support::ReadFile(DriverPath("Filter.DLL")), "new");
  EXPECT_EQ(DirectoryEntries(DriverDir()), (std::vector<std::string>{"3", "Filter.DLL", "late.dll"})) << "no stray file";

  // Between runs another process makes a name: the next run finds it in any case.
  support::WriteFile(DriverPath("OTHER.DLL"), "theirs");
  // A new run must not reuse the old names. With them "OTHER.DLL" would be unknown, "other.dll"
  // would be made beside it, and the listing below would hold five names and not four.
  Defaults().BeginRun();
  ASSERT_TRUE(Defaults().CopyFile(source.c_str(), target("other.dll").c_str(), false));
  EXPECT_EQ(Defaults().EndRun(), 0);
  EXPECT_EQ(support::ReadFile(DriverPath("OTHER.DLL")), "new");
  EXPECT_EQ(DirectoryEntries(DriverDir()), (std::vector<std::string>{"3", "Filter.DLL", "OTHER.DLL", "late.dll"}));
}

TEST_F(PosixFiles, CopyOfLargeAndEmptyFilesIsWholeAndLeavesTheSourceAlone) {
  // Several megabytes with a pattern that shows any block out of place, and an empty file.
  std::string large(5 * 1024 * 1024 + 123, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>((i * 2654435761u) >> 13);
  support::WriteFile(PackagePath("large.bin"), large);
  support::WriteFile(PackagePath("empty.bin"), "");
  ASSERT_TRUE(Defaults().CopyFile(PackagePath("large.bin").c_str(), DriverPath("large.bin").c_str(), false));
  ASSERT_TRUE(Defaults().CopyFile(PackagePath("empty.bin").c_str(), DriverPath("empty.bin").c_str(), false));
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print both strings, megabytes of bytes, on
  // a mismatch.
  EXPECT_TRUE(support::ReadFile(DriverPath("large.bin")) == large) << "the copy differs from its source";
  EXPECT_TRUE(support::ReadFile(PackagePath("large.bin")) == large);
  EXPECT_EQ(support::ReadFile(DriverPath("empty.bin")), "");
  // Copied again over the first copy, from a shorter source: nothing of the longer file stays behind.
  support::WriteFile(PackagePath("large.bin"), "short");
  ASSERT_TRUE(Defaults().CopyFile(PackagePath("large.bin").c_str(), DriverPath("large.bin").c_str(), false));
  EXPECT_EQ(support::ReadFile(DriverPath("large.bin")), "short");
  EXPECT_EQ(DirectoryEntries(DriverDir()), (std::vector<std::string>{"3", "empty.bin", "large.bin"}));
}

TEST_F(PosixFiles, MissingDirectoriesAreMadeLevelByLevelAndAFileInTheWayFails) {
  std::string deep = PackagePath("a/b/c");
  // The result is an error code, with 0 for success. None of a, a/b and a/b/c exists yet, so one
  // call makes three levels.
  EXPECT_EQ(platform::posix::CreateDirectories(deep), 0u);
  struct stat info;
  ASSERT_EQ(stat(deep.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(platform::posix::CreateDirectories(deep), 0u) << "an existing directory is fine";
  support::WriteFile(PackagePath("a/file"), "");
  // The place of the file decides the error: as the last component it is "not a directory",
  // further up it makes the path "not found".
  EXPECT_EQ(platform::posix::CreateDirectories(PackagePath("a/file")), platform::kErrorDirectory);
  EXPECT_EQ(platform::posix::CreateDirectories(PackagePath("a/file/d")), platform::kErrorPathNotFound);
}

TEST_F(PosixFiles, ALinkAtTheDestinationIsReplacedNotFollowed) {
  std::string outside = PackagePath("outside.txt");
  support::WriteFile(outside, "precious");
  std::string destination = DriverPath("link.dll");
  ASSERT_EQ(symlink(outside.c_str(), destination.c_str()), 0);
  support::WriteFile(PackagePath("src"), "new");
  ASSERT_TRUE(Defaults().CopyFile(PackagePath("src").c_str(), destination.c_str(), false));
  // Had the copy opened the destination for writing, it would have followed the link and
  // overwritten this file outside the driver directory.
  EXPECT_EQ(support::ReadFile(outside), "precious");
  struct stat info;
  // lstat and not stat: stat would follow a surviving link to outside.txt and report a regular
  // file, hiding the mistake.
  ASSERT_EQ(lstat(destination.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(PosixFiles, TemporaryNamesAreNewPrivateFiles) {
  char first[platform::kPathChars];
  char second[platform::kPathChars];
  // With 0 as the number the call picks one itself and creates the file, which keeps the name from
  // being handed out twice. The fourth letter of "OSTX" is dropped.
  unsigned a = Defaults().GetTempFileName(TempDir().c_str(), "OSTX", 0, first);
  unsigned b = Defaults().GetTempFileName(TempDir().c_str(), "OST", 0, second);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_STRNE(first, second);
  for (const char* name : {first, second}) {
    std::string path = name;
    EXPECT_EQ(path.rfind(TempDir() + "OST", 0), 0u) << path << ": three characters of the prefix";
    EXPECT_EQ(path.substr(path.size() - 4), ".tmp");
    struct stat info;
    ASSERT_EQ(lstat(name, &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_size, 0);
    EXPECT_EQ(info.st_mode & 0077, 0u) << "not readable or writable by others";
  }
  char named[platform::kPathChars];
  // A number given by the caller is returned unchanged and written in small hexadecimal digits, so
  // 0xABC becomes "OSTabc.tmp".
  EXPECT_EQ(Defaults().GetTempFileName(TempDir().c_str(), "OST", 0xABC, named), 0xABCu);
  EXPECT_EQ(std::string(named), TempDir() + "OSTabc.tmp");
  EXPECT_FALSE(support::Exists(named)) << "a given number only forms the name";
  EXPECT_EQ(Defaults().GetTempFileName((TempDir() + "missing/").c_str(), "OST", 0, named), 0u);
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorDirectory);
}

TEST_F(PosixFiles, PendingReplacementsAreAppliedInOrderAndForgotten) {
  const std::string one = TempDir() + "OST1.tmp";
  // Never created, so that the second replacement fails in the middle of the list.
  const std::string missing = TempDir() + "OST2.tmp";
  const std::string two = TempDir() + "OST3.tmp";
  support::WriteFile(one, "1");
  support::WriteFile(two, "2");
  support::WriteFile(DriverPath("a"), "old a");
  constexpr platform::Dword kFlags = platform::kMovefileReplaceExisting | platform::kMovefileDelayUntilReboot;
  ASSERT_TRUE(Defaults().MoveFileEx(one.c_str(), (DriverDir() + "\\a").c_str(), kFlags));
  ASSERT_TRUE(Defaults().MoveFileEx(missing.c_str(), DriverPath("b").c_str(), kFlags));
  ASSERT_TRUE(Defaults().MoveFileEx(two.c_str(), DriverPath("a").c_str(), kFlags));
  EXPECT_EQ(support::ReadFile(DriverPath("a")), "old a") << "nothing moves before the restart";
  // One line for each replacement, source and destination with a tab between them, in the order of
  // the calls. The first destination was given with a backslash and is recorded as the translated
  // host path.
  EXPECT_EQ(support::ReadFile(support::MachinePath(platform::posix::Place::kPendingRenames)),
            one + "\t" + DriverPath("a") + "\n" + missing + "\t" + DriverPath("b") + "\n" + two + "\t" +
                DriverPath("a") + "\n");

  std::vector<platform::posix::AppliedRename> applied;
  // Goes through the three lines in order: "a" changes from "old a" to "1", the missing source
  // fails by itself, and then "a" becomes "2". One failure does not stop the later lines.
  ASSERT_EQ(platform::posix::ApplyPendingRenames(&applied), 0u);
  ASSERT_EQ(applied.size(), 3u);
  EXPECT_EQ(applied[0].error, 0u);
  EXPECT_EQ(applied[1].error, platform::kErrorFileNotFound);
  EXPECT_EQ(applied[2].error, 0u);
  EXPECT_EQ(support::ReadFile(DriverPath("a")), "2") << "the later replacement wins";
  // The failed line is dropped too; otherwise it would be tried again at every restart.
  EXPECT_TRUE(support::PendingReplacements().empty());
  EXPECT_FALSE(Defaults().MoveFileEx("a\tb", DriverPath("c").c_str(), kFlags)) << "a tab cannot be recorded";
}

// A line of the list records a replacement only as two absolute paths with one tab between them; any other
// line records nothing, stays in the list as it is and is never applied.
TEST_F(PosixFiles, ALineRecordsAReplacementOnlyAsTwoAbsolutePaths) {
  // Rows that record nothing break the form in different ways: a relative path on either side, an
  // empty side, a space where the tab belongs, a second tab, and an empty line.
  const struct {
    const char* line;
    bool records;
  } lines[] = {
      {"/t/OST1.tmp\t/d/a.dll", true},   {"/t/OST1.tmp\trelative.dll", false}, {"relative.tmp\t/d/a.dll", false},
      {"relative\tpaths", false},        {"\t/d/a.dll", false},                {"/t/OST1.tmp\t", false},
      {"/t/OST1.tmp /d/a.dll", false},    {"/t/a\t/d/b\t/d/c", false},         {"", false},
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line.line);
    // Overwrites the whole list, so nothing from the row before is counted.
    support::WriteFile(support::MachinePath(platform::posix::Place::kPendingRenames), std::string(line.line) + "\n");
    std::vector<platform::posix::PendingRename> pending;
    std::vector<platform::posix::PendingListProblem> problems;
    ASSERT_EQ(platform::posix::ReadPendingRenames(&pending, &problems), 0u);
    EXPECT_EQ(pending.size(), line.records ? 1u : 0u);
    // A line is either a replacement or a problem, never both and never dropped in silence.
    EXPECT_EQ(problems.size(), line.records ? 0u : 1u);
    std::vector<platform::posix::AppliedRename> applied;
    ASSERT_EQ(platform::posix::ApplyPendingRenames(&applied, &problems), 0u);
    // Counts the replacements tried, not those that succeeded: each result carries its own error,
    // so a source that is missing still counts as one.
    EXPECT_EQ(applied.size(), line.records ? 1u : 0u) << "applied";
    if (!line.records) {
      EXPECT_EQ(support::ReadFile(support::MachinePath(platform::posix::Place::kPendingRenames)),
                std::string(line.line) + "\n")
          << "kept as it is";
    }
  }
}

TEST_F(PosixFiles, DeletingRefusesReadOnlyFilesAndDirectories) {
  std::string file = PackagePath("ro");
  support::WriteFile(file, "x");
  // On POSIX, removing a name needs write permission on the directory and not on the file.
  // Refusing a read-only file, as Windows does, therefore takes a check of its own.
  chmod(file.c_str(), 0444);
  EXPECT_FALSE(Defaults().DeleteFile(file.c_str()));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorAccessDenied);
  EXPECT_TRUE(support::Exists(file));
  EXPECT_FALSE(Defaults().DeleteFile(PackageDir().c_str()));
  // With the owner's write bit back the same call succeeds, so the mode was the reason for the
  // refusal above.
  chmod(file.c_str(), 0644);
  EXPECT_TRUE(Defaults().DeleteFile(file.c_str()));
  EXPECT_FALSE(support::Exists(file));
}

}  // namespace

namespace {

class PosixSideNames : public support::TestMachine {};

// A copy writes its new content under a side name and then renames it onto the destination. A copy
// killed between the two steps leaves the side file, and the next copy to the same destination has
// to reuse that name, not fail on it or add another.
TEST_F(PosixSideNames, OneLeftByAKilledCopyIsTakenOverByTheNext) {
  std::string destination = DriverPath("filter.dll");
  support::WriteFile(destination, "old");
  support::WriteFile(PackagePath("filter.dll"), "new");
  std::string side = platform::posix::SideName(destination);
  // The side file lies in the destination's own directory, since a rename replaces a file in one
  // step only within one file system.
  EXPECT_EQ(side.rfind(DriverDir() + "/.customcheck-", 0), 0u) << side;
  EXPECT_EQ(side, platform::posix::SideName(destination)) << "the same name at every run";
  // The leftover content differs from both "old" and "new", so any of it that reached the
  // destination would show in the comparison below.
  support::WriteFile(side, "a copy killed before its rename");
  ASSERT_TRUE(Defaults().CopyFile(PackagePath("filter.dll").c_str(), destination.c_str(), false));
  EXPECT_EQ(support::ReadFile(destination), "new");
  EXPECT_FALSE(support::Exists(side));
}

}  // namespace
