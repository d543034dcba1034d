// Installing the listed files through the export: the copy modes against every state of the destination,
// read-only sources and destinations, path limits, the replacement of a destination in use, and every exit
// of the pass and of the placing of one file with its message and what it leaves on disk.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FileInstall.h"
#include "TestMachine.h"

using platform::Operations;
using support::Hook;

namespace {

constexpr std::uint64_t kTime = 133500000000000000ULL;  // a last-write time in 2024
// Last-write times here count units of 100 ns, so 10,000,000 of them make one second. Destinations
// are dated kTime - kSecond or kTime + kSecond to be plainly older or newer than a source dated
// kTime.
constexpr std::uint64_t kSecond = 10000000ULL;

// Source fills the package, Destination sets up what the driver directory held before, Files
// writes the list, and Run then works on all three. The members are public because WorkedExample,
// a free function, calls them through a pointer.
class FileInstall : public support::TestMachine {
 public:
  // The base class makes the machine first, then the cached path is emptied. With a path left from
  // an earlier test, TemporaryDirectoryIsAskedForBeforeTheFirstCopy could not make GetTempPath
  // fail, since a filled cache keeps the library from asking.
  void SetUp() override {
    support::TestMachine::SetUp();
    // The cache lives for the process; each test starts as a fresh process would.
    customcheck::TempPathCache[0] = '\0';
  }

  // The order of the steps matters: writing the content would move the last-write time, so the
  // time is set after it, and the read-only attribute goes on last because a read-only file may
  // refuse the write.
  void Source(const std::string& name, const std::string& content, bool readOnly = false,
              std::uint64_t time = kTime) {
    support::WriteFile(PackagePath(name), content);
    support::SetLastWriteTime(PackagePath(name), time);
    if (readOnly) support::SetReadOnly(PackagePath(name), true);
  }
  // The default time equals that of Source, so with both defaults a mode 0 row copies (equal times
  // count as a reason to copy) and a mode 2 row keeps what is installed. Pass another time to test
  // an older or newer destination.
  void Destination(const std::string& name, const std::string& content, bool readOnly = false,
                   std::uint64_t time = kTime) {
    support::WriteFile(DriverPath(name), content);
    support::SetLastWriteTime(DriverPath(name), time);
    if (readOnly) support::SetReadOnly(DriverPath(name), true);
  }
  // A list of file rows only, so that nothing but the copy pass has work to do.
  void Files(const std::string& rows) { WriteList("[CUSTOMFILES]\n" + rows); }
  std::string Installed(const std::string& name) { return support::ReadFile(DriverPath(name)); }
  // The destination path as the pass forms it: the directory and the target name, nothing between them.
  std::string Target(const std::string& name) { return DriverDir() + "\\" + name; }
};

// How the platform copies a file over an existing one: whether it refuses a read-only destination (Wine run
// as root does not) and whether the copy takes the source's read-only attribute (Windows documents that it
// does; Wine 8 keeps the existing file's attributes).
struct CopyOutcome {
  bool copied;
  bool readOnly;
};
// Tries one real copy with the given attributes and reports what became of the destination. The
// copy goes through platform::Defaults(), so a CopyFile replaced on the seam has no say in it, and
// both probe files are removed so that they do not count as new driver entries.
CopyOutcome ProbeCopy(const std::string& directory, bool sourceReadOnly, bool destinationReadOnly) {
  std::string from = directory + support::kSeparator + "probe-from";
  std::string to = directory + support::kSeparator + "probe-to";
  support::WriteFile(from, "a");
  support::WriteFile(to, "b");
  support::SetReadOnly(from, sourceReadOnly);
  support::SetReadOnly(to, destinationReadOnly);
  CopyOutcome outcome;
  outcome.copied = platform::Defaults().CopyFile(from.c_str(), to.c_str(), false);
  // Read whether or not the copy succeeded; after a refused copy it is still the attribute the
  // destination was given above, so look at copied first.
  outcome.readOnly = support::IsReadOnly(to);
  support::RemoveTree(from);
  support::RemoveTree(to);
  return outcome;
}

// ---- The copy modes ------------------------------------------------------------------------------------

enum class State { kAbsent, kSourceNewer, kSameTime, kSourceOlder, kReadOnlySourceOlder, kDirectory };

// One row of the decision table: the mode and the destination's state go in, the other fields are
// expected afterwards. For kDirectory rows the loop checks result, sourceReadOnly and the message,
// and does not look at copied or installedReadOnly.
struct ModeCase {
  int mode;
  State state;
  int result;
  bool copied;             // the destination holds the source's content afterwards
  bool installedReadOnly;  // the destination is read-only afterwards
  bool sourceReadOnly;     // the source is read-only afterwards
};

// The switch has no default, so a compiler that warns of unhandled enumerators points out a state
// added without a name. The return after it serves values outside the enumeration.
const char* StateName(State state) {
  switch (state) {
    case State::kAbsent: return "absent";
    case State::kSourceNewer: return "source newer";
    case State::kSameTime: return "same time";
    case State::kSourceOlder: return "source older";
    case State::kReadOnlySourceOlder: return "read-only, source older";
    case State::kDirectory: return "directory";
  }
  return "?";
}

TEST_F(FileInstall, DecisionTable) {
  using S = State;
  constexpr int kOk = CFC_SUCCESS;
  constexpr int kInvalid = CFC_FILE_INVALID;
  const ModeCase cases[] = {
      // mode, destination before the run, result, copied, installed read-only, source read-only
      {0, S::kAbsent, kOk, true, false, false},
      {0, S::kSourceNewer, kOk, true, false, false},
      {0, S::kSameTime, kOk, true, false, false},
      {0, S::kSourceOlder, kOk, false, false, false},
      {0, S::kReadOnlySourceOlder, kOk, false, false, false},
      {0, S::kDirectory, kInvalid, false, false, false},
      {1, S::kAbsent, kOk, true, false, false},
      {1, S::kSourceNewer, kOk, true, false, false},
      {1, S::kSameTime, kOk, true, false, false},
      {1, S::kSourceOlder, kOk, true, false, false},
      {1, S::kReadOnlySourceOlder, kOk, true, false, false},
      {1, S::kDirectory, kInvalid, false, false, false},
      {2, S::kAbsent, kOk, true, false, false},
      {2, S::kSourceNewer, kOk, false, false, false},
      {2, S::kSameTime, kOk, false, false, false},
      {2, S::kSourceOlder, kOk, false, false, false},
      {2, S::kReadOnlySourceOlder, kOk, false, false, false},
      {2, S::kDirectory, kInvalid, false, false, false},
      {3, S::kAbsent, kOk, true, true, true},
      {3, S::kSourceNewer, kOk, true, true, true},
      {3, S::kSameTime, kOk, true, true, true},
      {3, S::kSourceOlder, kOk, true, true, true},
      {3, S::kReadOnlySourceOlder, kOk, true, true, true},
      {3, S::kDirectory, kInvalid, false, false, false},
  };
#ifdef _WIN32
  // The read-only copy of mode 3 rests on the copy taking its source's attributes, also over an existing file,
  // as Windows documents. Where the platform keeps the existing file's attributes instead (Wine 8), the
  // installed attribute of those rows is the platform's to give, not the library's: what the library does for
  // it, a read-only source at the copy and nothing changed after it, is checked in every row.
  const bool attributesOverExisting = ProbeCopy(DriverDir(), true, false).readOnly;
#else
  const bool attributesOverExisting = true;
#endif
  // The library's calls: each copy with whether its source was read-only then, and each attribute written.
  struct Call {
    std::string operation;
    std::string path;
    bool readOnly;  // a copy: its source was read-only; an attribute write: it sets the read-only bit
  };
  auto calls = std::make_shared<std::vector<Call>>();
  std::string current;  // the row's file name
  seam.Replace<&Operations::CopyFile>([this, calls, &current](const char* from, const char* to, bool failIfExists) {
    calls->push_back({"CopyFile", to, support::IsReadOnly(PackagePath(current))});
    return Hook<&Operations::CopyFile>::CallDefault(from, to, failIfExists);
  });
  seam.Replace<&Operations::SetFileAttributes>([calls](const char* path, platform::Dword attributes) {
    calls->push_back({"SetFileAttributes", path, (attributes & platform::kFileAttributeReadonly) != 0});
    return Hook<&Operations::SetFileAttributes>::CallDefault(path, attributes);
  });
  for (const ModeCase& c : cases) {
    const std::string what = std::string("mode ") + std::to_string(c.mode) + ", destination " + StateName(c.state);
    SCOPED_TRACE(what);
    std::string name = "m" + std::to_string(c.mode) + "s" + std::to_string(static_cast<int>(c.state)) + ".dat";
    current = name;
    Source(name, "new", false, kTime);
    switch (c.state) {
      case State::kAbsent: break;
      case State::kSourceNewer: Destination(name, "old", false, kTime - kSecond); break;
      case State::kSameTime: Destination(name, "old", false, kTime); break;
      case State::kSourceOlder: Destination(name, "old", false, kTime + kSecond); break;
      case State::kReadOnlySourceOlder: Destination(name, "old", true, kTime + kSecond); break;
      case State::kDirectory: support::MakeDirectory(DriverPath(name)); break;
    }
    Files(name + " \\" + name + " " + std::to_string(c.mode) + "\n");
    messages.Clear();
    calls->clear();
    ASSERT_EQ(CallExport(), c.result);
    EXPECT_EQ(support::IsReadOnly(PackagePath(name)), c.sourceReadOnly) << "the source's attribute";
    if (c.state == State::kDirectory) {
      ASSERT_EQ(messages.texts().size(), 1u);
      EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\n\tThe destination `" + Target(name) +
                                     "' is a DIRECTORY, NOT a FILE!");
      continue;
    }
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(Installed(name), c.copied ? "new" : "old");
    // One copy when it is copied, of a source that is read-only then exactly when the copy is to be; after it,
    // only a read-only copy that must not be is made writable.
    std::vector<Call> copies;
    std::vector<Call> after;
    for (const Call& call : *calls) {
      if (call.operation == "CopyFile") {
        copies.push_back(call);
      } else if (!copies.empty() && call.path == Target(name)) {
        after.push_back(call);
      }
    }
    ASSERT_EQ(copies.size(), c.copied ? 1u : 0u);
    if (c.copied) {
      EXPECT_EQ(copies[0].path, Target(name));
      EXPECT_EQ(copies[0].readOnly, c.installedReadOnly) << "the source's attribute at the copy";
      for (const Call& call : after) EXPECT_FALSE(call.readOnly || c.installedReadOnly) << "changed after the copy";
    }
    if (!c.installedReadOnly || c.state == State::kAbsent || attributesOverExisting) {
      EXPECT_EQ(support::IsReadOnly(DriverPath(name)), c.installedReadOnly) << "the installed file's attribute";
    }
    if (c.copied) {
      EXPECT_EQ(support::LastWriteTime(DriverPath(name)), kTime) << "the copy keeps the source's time";
    }
  }
}

// The machine of the worked example: filter.dll installed, read-only and newer than its source, and a
// writable layout.ini; help.chm and setup.dat not installed.
void WorkedExample(FileInstall* test, bool withLayoutSource) {
  test->Source("filter.dll", "filter v2", false, kTime);
  test->Source("help.chm", "help");
  // Left out, the third row of the list names a source that is missing while its destination
  // exists; AMissingSourceEndsThePassWhateverItsMode builds on that.
  if (withLayoutSource) test->Source("layout.ini", "layout v2");
  test->Source("setup.dat", "setup");
  // Sixty seconds newer than its source, so mode 0 keeps this file, and read-only, so that the
  // test can see the attribute go although nothing is copied.
  test->Destination("filter.dll", "filter v3", true, kTime + 60 * kSecond);
  test->Destination("layout.ini", "layout v1");
  // The rows vary their separators on purpose: commas, blanks around commas, a leading comma and a
  // doubled one. The third still reads as source layout.ini, target \layout.ini, mode 2, since
  // empty fields between separators are passed over.
  test->Files(
      "filter.dll,\\filter.dll,0\nhelp.chm , \\help.chm , 1\n,layout.ini,,\\layout.ini 2\nsetup.dat \\setup.dat 3\n");
}

TEST_F(FileInstall, WorkedExampleEndToEnd) {
  WorkedExample(this, true);
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(Installed("filter.dll"), "filter v3");
  EXPECT_FALSE(support::IsReadOnly(DriverPath("filter.dll")));
  EXPECT_EQ(Installed("help.chm"), "help");
  EXPECT_FALSE(support::IsReadOnly(DriverPath("help.chm")));
  EXPECT_EQ(Installed("layout.ini"), "layout v1");
  EXPECT_EQ(Installed("setup.dat"), "setup");
  EXPECT_TRUE(support::IsReadOnly(DriverPath("setup.dat")));
  EXPECT_TRUE(support::IsReadOnly(PackagePath("setup.dat")));
  EXPECT_TRUE(support::PendingReplacements().empty());
}

// Names are found without regard to case whoever made them: by this call, by an earlier one, or by another
// program between calls.
TEST_F(FileInstall, ADestinationIsFoundInAnyCaseWhoeverMadeIt) {
  Source("one.dll", "one");
  Source("two.dll", "two");
  Source("three.dll", "three");
  // A later row names, in other case, the file an earlier row of the same call made.
  Files("one.dll \\Filter.dll 1\ntwo.dll \\FILTER.DLL 1\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(NewDriverEntries(), std::vector<std::string>{"Filter.dll"});
  EXPECT_EQ(Installed("Filter.dll"), "two");
  // Another program makes a file between two calls: the next call finds it in any case, and keeps it.
  Destination("Other.DLL", "theirs");
  Files("three.dll \\other.dll 2\none.dll \\filter.DLL 2\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(Installed("Other.DLL"), "theirs");
  EXPECT_EQ(Installed("Filter.dll"), "two");
  EXPECT_EQ(NewDriverEntries(), (std::vector<std::string>{"Filter.dll", "Other.DLL"})) << "no second file";
}

TEST_F(FileInstall, AMissingSourceEndsThePassWhateverItsMode) {
  WorkedExample(this, false);
  ASSERT_EQ(CallExport(), CFC_FILE_INVALID);
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.Last(),
            "\r\n*** Copying process FAILED ***\r\n\tFile NOT FOUND: `" + PackageDir() + "\\layout.ini'.");
  EXPECT_EQ(Installed("help.chm"), "help");
  EXPECT_FALSE(support::IsReadOnly(DriverPath("filter.dll")));
  EXPECT_FALSE(support::Exists(DriverPath("setup.dat")));
  EXPECT_FALSE(support::IsReadOnly(PackagePath("setup.dat"))) << "the entry after the failure is not looked at";
}

TEST_F(FileInstall, SourceThatIsADirectory) {
  support::MakeDirectory(PackagePath("folder"));
  Files("folder \\folder 1\n");
  ASSERT_EQ(CallExport(), CFC_FILE_INVALID);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\n\nA source `" + PackageDir() +
                                 "\\folder' is a DIRECTORY, NOT a FILE!");
}

TEST_F(FileInstall, ADestinationDirectoryKeepsItsAttributes) {
  Source("d", "x");
  support::MakeDirectory(DriverPath("d"));
  support::SetReadOnly(DriverPath("d"), true);
  bool readOnly = support::IsReadOnly(DriverPath("d"));  // Wine keeps no read-only bit on directories
  Files("d \\d 1\n");
  ASSERT_EQ(CallExport(), CFC_FILE_INVALID);
  EXPECT_EQ(support::IsReadOnly(DriverPath("d")), readOnly);
  support::SetReadOnly(DriverPath("d"), false);
}

TEST_F(FileInstall, ReadOnlySources) {
  Source("a.dat", "a", true);
  Source("b.dat", "b", true);
  Source("c.dat", "c", true);
  Source("d.dat", "d", true);
  Files("a.dat \\a.dat 0\nb.dat \\b.dat 1\nc.dat \\c.dat 2\nd.dat \\d.dat 3\n");
  auto attributeWrites = std::make_shared<std::vector<std::string>>();
  seam.Replace<&Operations::SetFileAttributes>([attributeWrites](const char* path, platform::Dword attributes) {
    attributeWrites->push_back(path);
    return Hook<&Operations::SetFileAttributes>::CallDefault(path, attributes);
  });
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) {
    EXPECT_FALSE(support::IsReadOnly(DriverPath(name))) << name << ": the copy is made writable";
    EXPECT_TRUE(support::IsReadOnly(PackagePath(name))) << name << ": the source stays read-only";
  }
  EXPECT_TRUE(support::IsReadOnly(DriverPath("d.dat")));
  for (const std::string& path : *attributeWrites) {
    EXPECT_NE(path, PackageDir() + "\\d.dat") << "a source that is read-only already is not written";
  }
}

TEST_F(FileInstall, AWritableCopyIsReadAndNotWritten) {
  Source("a.dat", "a");
  Files("a.dat \\a.dat 1\n");
  auto reads = seam.Count<&Operations::GetFileAttributes>();
  auto writes = seam.Count<&Operations::SetFileAttributes>();
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(*reads, 1);
  EXPECT_EQ(*writes, 0);
}

TEST_F(FileInstall, TargetWithoutLeadingBackslashLandsBesideTheDirectory) {
  Source("filter.dll", "x");
  Files("filter.dll filter.dll 1\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_TRUE(support::Exists(DriverDir() + "filter.dll"));
  support::RemoveTree(DriverDir() + "filter.dll");
}

// ---- Path limits -----------------------------------------------------------------------------------------

TEST_F(FileInstall, SourcePathLimit) {
  // The installation directory, a backslash and the source name: 259 characters are searched for.
  std::string name259(259 - PackageDir().size() - 1, 's');
  Source(name259, "x");
  Source("first.dat", "1");
  Files("first.dat \\first.dat 1\n" + name259 + " \\long.dat 1\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(Installed("long.dat"), "x");

  std::string name260 = name259 + "s";
  Files("first.dat \\again.dat 1\n" + name260 + " \\longer.dat 1\n");
  auto searches = seam.Count<&Operations::FindFirstFile>();
  EXPECT_EQ(CallExport(), CFC_PATH_FAILURE);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(Installed("again.dat"), "1") << "the entries before it stay installed";
  EXPECT_EQ(*searches, 1 + 2) << "the list file, and the first entry's source and destination only";
}

TEST_F(FileInstall, DestinationPathLimit) {
  Source("a.dat", "a");
  Source("b.dat", "b");
  // The driver directory followed by the target name: 259 characters fit, 260 end the pass.
  std::string target259 = "\\" + std::string(259 - DriverDir().size() - 1, 't');
  Files("a.dat " + target259 + " 1\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_TRUE(support::Exists(DriverPath(target259.substr(1))));

  std::string target260 = target259 + "t";
  Files("a.dat \\a.dat 1\nb.dat " + target260 + " 1\n");
  auto searched = std::make_shared<std::vector<std::string>>();
  seam.Replace<&Operations::FindFirstFile>([searched](const char* path, platform::FindData* data) {
    searched->push_back(path);
    return Hook<&Operations::FindFirstFile>::CallDefault(path, data);
  });
  EXPECT_EQ(CallExport(), CFC_PATH_FAILURE);
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(Installed("a.dat"), "a");
  for (const std::string& path : *searched) EXPECT_EQ(path.find(target260), std::string::npos) << path;
}

// ---- Failures of the pass ------------------------------------------------------------------------------

TEST_F(FileInstall, DriverDirectoryUnavailableAlsoForAnEmptyTable) {
  Files("0 0 0\n");
  seam.FailCall<&Operations::GetPrinterDriverDirectory>(1, platform::kErrorInvalidParameter);
  EXPECT_EQ(CallExport(), CFC_PATH_FAILURE);
  EXPECT_TRUE(messages.texts().empty());
  seam.Restore<&Operations::GetPrinterDriverDirectory>();
  auto searches = seam.Count<&Operations::FindFirstFile>();
  EXPECT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(*searches, 1) << "an empty table searches for nothing but the list file";
}

TEST_F(FileInstall, DestinationThatCannotBeMadeWritable) {
  Source("keep.dat", "new");
  Source("over.dat", "new");
  Destination("keep.dat", "old", true);
  Destination("over.dat", "old", true);
  seam.Replace<&Operations::SetFileAttributes>([](const char*, platform::Dword) {
    platform::Defaults().SetLastError(platform::kErrorAccessDenied);
    return false;
  });
  Files("keep.dat \\keep.dat 2\n");
  EXPECT_EQ(CallExport(), CFC_SUCCESS) << "C4 lets the pass go on, and the entry is kept";
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\nThe destination `" + Target("keep.dat") +
                                 "' cannot be overwritten. (ErrorCode = 5)");
  EXPECT_EQ(Installed("keep.dat"), "old");

  // Windows refuses to copy over a read-only file; where the platform copies over it (Wine run as root), the
  // copy answers as Windows does, and the library's part is checked: it fails the pass without a second word.
  if (ProbeCopy(DriverDir(), false, true).copied) {
    seam.Replace<&Operations::CopyFile>([this](const char* from, const char* to, bool failIfExists) {
      if (support::IsReadOnly(DriverPath("over.dat"))) {
        platform::Defaults().SetLastError(platform::kErrorAccessDenied);
        return false;
      }
      return Hook<&Operations::CopyFile>::CallDefault(from, to, failIfExists);
    });
  }
  Files("over.dat \\over.dat 1\n");
  EXPECT_EQ(CallExport(), CFC_COPY_FAILURE) << "the copy meets a read-only destination";
  EXPECT_EQ(messages.texts().size(), 2u) << "C4 only: the failed copy shows nothing of its own";
  EXPECT_EQ(Installed("over.dat"), "old");
}

TEST_F(FileInstall, SourceThatCannotBeMadeReadOnly) {
  Source("s.dat", "s");
  Files("s.dat \\s.dat 3\n");
  seam.FailCall<&Operations::SetFileAttributes>(1, platform::kErrorAccessDenied);
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\nThe copied `" + PackageDir() +
                                 "\\s.dat' cannot be set READ-ONLY. (ErrorCode = 5)");
  EXPECT_FALSE(support::IsReadOnly(DriverPath("s.dat"))) << "installed from a writable source";
}

TEST_F(FileInstall, ACopyFailureEndsThePassAtOnce) {
  Source("a.dat", "a");
  Source("b.dat", "b");
  Source("c.dat", "c");
  Files("a.dat \\a.dat 1\nb.dat \\nodir\\b.dat 1\nc.dat \\c.dat 1\n");
  ASSERT_EQ(CallExport(), CFC_COPY_FAILURE) << "a missing destination directory";
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_EQ(Installed("a.dat"), "a");
  EXPECT_FALSE(support::Exists(DriverPath("c.dat")));
  EXPECT_TRUE(NewTempFiles().empty());
}

// ---- The placing of one file ---------------------------------------------------------------------------

TEST_F(FileInstall, TemporaryDirectoryIsAskedForBeforeTheFirstCopy) {
  Source("a.dat", "a");
  Files("a.dat \\a.dat 1\n");
  auto copies = seam.Count<&Operations::CopyFile>();
  seam.FailCall<&Operations::GetTempPath>(1, platform::kErrorPathNotFound);
  EXPECT_EQ(CallExport(), CFC_PATH_FAILURE);
  EXPECT_EQ(messages.Last(), "*** Copying process FAILED ***\n\nCannot get a temporary path. (ErrorCode = 3)");
  EXPECT_FALSE(support::Exists(DriverPath("a.dat")));
  EXPECT_EQ(customcheck::TempPathCache[0], '\0');

  // A path that needs a bigger buffer is a failure too, and nothing is read from the cache.
  seam.Replace<&Operations::GetTempPath>([](platform::Dword, char*) { return platform::Dword{300}; });
  EXPECT_EQ(CallExport(), CFC_PATH_FAILURE);
  EXPECT_EQ(messages.Last(), "*** Copying process FAILED ***\n\nCannot get a temporary path. (ErrorCode = 122)");
  EXPECT_EQ(customcheck::TempPathCache[0], '\0');
  EXPECT_EQ(*copies, 0);

  // Once filled, the cache serves every later copy and every later call of the process.
  auto requests = seam.Count<&Operations::GetTempPath>();
  Source("b.dat", "b");
  Files("a.dat \\a.dat 1\nb.dat \\b.dat 1\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(*requests, 1);
  EXPECT_STREQ(customcheck::TempPathCache, TempDir().c_str());
}

TEST_F(FileInstall, OtherCopyErrorsShowNothing) {
  Source("a.dat", "a");
  Files("a.dat \\a.dat 1\n");
  for (platform::Dword error : {platform::kErrorAccessDenied, platform::kErrorDiskFull, platform::kErrorPathNotFound}) {
    seam.FailCall<&Operations::CopyFile>(1, error);
    EXPECT_EQ(CallExport(), CFC_COPY_FAILURE) << error;
  }
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_TRUE(NewTempFiles().empty());
}

TEST_F(FileInstall, FreshCopyThatCannotBeMadeWritable) {
  Source("r.dat", "r", true);
  Files("r.dat \\r.dat 1\n");
  seam.FailCall<&Operations::GetFileAttributes>(1, platform::kErrorAccessDenied);
  EXPECT_EQ(CallExport(), CFC_COPY_FAILURE);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\n\tThe file attributes for `" + Target("r.dat") +
                                 "' cannot be retrieved. (ErrorCode = 5)");
  EXPECT_EQ(Installed("r.dat"), "r") << "the file has been copied";
  seam.Restore<&Operations::GetFileAttributes>();

  support::RemoveTree(DriverPath("r.dat"));
  seam.Replace<&Operations::SetFileAttributes>([](const char*, platform::Dword) {
    platform::Defaults().SetLastError(platform::kErrorWriteFault);
    return false;
  });
  EXPECT_EQ(CallExport(), CFC_COPY_FAILURE);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\n\tThe file `" + Target("r.dat") +
                                 "' cannot be made writable. (ErrorCode = 29)");
}

class Replacement : public FileInstall, public ::testing::WithParamInterface<support::InUse::How> {};

}  // namespace

namespace support {
// It stands in the namespace of InUse because googletest finds PrintTo by the argument's
// namespace; inside the unnamed namespace it would not be found.
void PrintTo(InUse::How how, std::ostream* out) { *out << (how == InUse::How::kOpen ? "open" : "mapped"); }
}  // namespace support

namespace {

TEST_P(Replacement, ADestinationInUseIsReplacedAtTheNextStart) {
  // A read-only source: the file that stands in place after the restart is writable only if the temporary
  // copy was made writable before its move was scheduled.
  Source("busy.dll", "new content", true);
  Destination("busy.dll", "old content");
  Files("busy.dll \\busy.dll 1\n");
  auto moves = std::make_shared<std::vector<platform::Dword>>();
  seam.Replace<&Operations::MoveFileEx>([moves](const char* from, const char* to, platform::Dword flags) {
    moves->push_back(flags);
    return Hook<&Operations::MoveFileEx>::CallDefault(from, to, flags);
  });
  {
    support::InUse held(DriverPath("busy.dll"), GetParam());
    ASSERT_TRUE(held.held());
    ASSERT_EQ(CallExport(), CFC_SUCCESS);
    EXPECT_TRUE(messages.texts().empty());
  }
  // MOVEFILE_REPLACE_EXISTING (1) with MOVEFILE_DELAY_UNTIL_REBOOT (4): the POSIX layer records a delayed move
  // whatever the other flags say, so only the call shows them.
  EXPECT_EQ(*moves, std::vector<platform::Dword>{5});
  EXPECT_EQ(Installed("busy.dll"), "old content");
  std::vector<std::string> temps = NewTempFiles("OST");
  ASSERT_EQ(temps.size(), 1u);
  EXPECT_EQ(support::ReadFile(temps[0]), "new content");
  EXPECT_FALSE(support::IsReadOnly(temps[0]));
  std::vector<support::PendingReplacement> pending = support::PendingReplacements();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_TRUE(support::SamePath(pending[0].source, temps[0])) << pending[0].source;
  EXPECT_TRUE(support::SamePath(pending[0].destination, DriverPath("busy.dll"))) << pending[0].destination;

  support::SimulateRestart();
  EXPECT_EQ(Installed("busy.dll"), "new content");
  EXPECT_FALSE(support::IsReadOnly(DriverPath("busy.dll")));
  EXPECT_FALSE(support::Exists(temps[0]));
  EXPECT_TRUE(support::PendingReplacements().empty());
}

#ifdef _WIN32
INSTANTIATE_TEST_SUITE_P(InUse, Replacement,
                         ::testing::Values(support::InUse::How::kOpen, support::InUse::How::kMapped));
#else
INSTANTIATE_TEST_SUITE_P(InUse, Replacement, ::testing::Values(support::InUse::How::kOpen));
#endif

TEST_F(FileInstall, AMappedFileTakesTheReplacementRoute) {
  Source("m.dll", "new");
  Destination("m.dll", "old");
  Files("m.dll \\m.dll 1\n");
  seam.FailCall<&Operations::CopyFile>(1, platform::kErrorUserMappedFile);
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(Installed("m.dll"), "old");
  EXPECT_EQ(support::PendingReplacements().size(), 1u);
}

// Each failure on the replacement route, with its message and what it leaves in the temporary directory.
TEST_F(FileInstall, ReplacementRouteFailures) {
  Source("warm.dat", "warm");
  Files("warm.dat \\warm.dat 1\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);  // fills the cache with a direct copy
  Source("busy.dll", "new content", true);
  Destination("busy.dll", "old content");
  Files("busy.dll \\busy.dll 1\n");
  support::InUse held(DriverPath("busy.dll"));
  ASSERT_TRUE(held.held());

  seam.FailCall<&Operations::GetTempFileName>(1, platform::kErrorDiskFull);
  EXPECT_EQ(CallExport(), CFC_COPY_FAILURE);
  EXPECT_EQ(messages.Last(), std::string("*** Copying process FAILED ***\n\nCannot get a temp file under `") +
                                 customcheck::TempPathCache + "'. (ErrorCode = 112)");
  EXPECT_TRUE(NewTempFiles().empty());
  seam.Restore<&Operations::GetTempFileName>();

  // The first CopyFile is the direct copy; the second fills the temporary file, which a full disk leaves as
  // it was made, empty: it is removed.
  std::string tempName;
  seam.Replace<&Operations::CopyFile>([calls = 0, &tempName](const char* from, const char* to,
                                                             bool failIfExists) mutable {
    if (++calls == 2) {
      tempName = to;
      EXPECT_TRUE(support::Exists(tempName));
      platform::Defaults().SetLastError(platform::kErrorDiskFull);
      return false;
    }
    return Hook<&Operations::CopyFile>::CallDefault(from, to, failIfExists);
  });
  EXPECT_EQ(CallExport(), CFC_COPY_FAILURE);
  EXPECT_TRUE(NewTempFiles().empty()) << "the empty temporary file is removed";
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\nCannot copy\n\t`" + PackageDir() +
                                 "\\busy.dll'\nto\n\t`" + tempName + "'. (ErrorCode = 112)");
  seam.Restore<&Operations::CopyFile>();

  seam.FailCall<&Operations::GetFileAttributes>(1, platform::kErrorAccessDenied);
  EXPECT_EQ(CallExport(), CFC_COPY_FAILURE);
  std::vector<std::string> temps = NewTempFiles();
  ASSERT_EQ(temps.size(), 1u) << "the temporary file stays, holding the whole copy";
  EXPECT_EQ(support::ReadFile(temps[0]), "new content");
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\n\tThe file attributes for `" + temps[0] +
                                 "' cannot be retrieved. (ErrorCode = 5)");
  support::RemoveTree(temps[0]);
  seam.Restore<&Operations::GetFileAttributes>();
  EXPECT_TRUE(support::PendingReplacements().empty());
}

TEST_F(FileInstall, AFailedSchedulingRemovesTheTemporaryFileAlsoWhenReadOnly) {
  Source("w.dll", "new");
  Source("r.dll", "new");
  Destination("w.dll", "old");
  Destination("r.dll", "old");
  auto heldW = std::make_unique<support::InUse>(DriverPath("w.dll"));
  auto heldR = std::make_unique<support::InUse>(DriverPath("r.dll"));
  seam.Replace<&Operations::MoveFileEx>([](const char*, const char*, platform::Dword) {
    platform::Defaults().SetLastError(platform::kErrorAccessDenied);
    return false;
  });
  for (const char* row : {"w.dll \\w.dll 1\n", "r.dll \\r.dll 3\n"}) {
    Files(row);
    std::vector<std::string> tempNames;
    seam.Replace<&Operations::GetTempFileName>(
        [&tempNames](const char* directory, const char* prefix, unsigned unique, char* buffer) {
          unsigned number = Hook<&Operations::GetTempFileName>::CallDefault(directory, prefix, unique, buffer);
          tempNames.push_back(buffer);
          return number;
        });
    EXPECT_EQ(CallExport(), CFC_COPY_FAILURE) << row;
    ASSERT_EQ(tempNames.size(), 1u);
    std::string name = row[0] == 'w' ? "w.dll" : "r.dll";
    EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\n\nCannot move\n\t`" + tempNames[0] +
                                   "'\nto\n\t`" + Target(name) + "'. (ErrorCode = 5)");
    EXPECT_TRUE(NewTempFiles().empty()) << row;
  }
  heldW.reset();
  heldR.reset();
  EXPECT_EQ(Installed("w.dll"), "old");
  EXPECT_EQ(Installed("r.dll"), "old");
}

}  // namespace
