// The POSIX machine under adversity: full disks, killed and racing writers, planted FIFOs and links, other
// users holding locks, a relative machine root, holes in a source. Each case is made for real where this
// process can make it (a file-size limit stands for a full disk, a child process for another user) and through
// the preloaded shim (tests/support/SyscallShim.c) where a host must be watched or stopped at one call.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FileInstall.h"
#include "RegistryStore.h"
#include "SyscallSeam.h"
#include "TestMachine.h"
#include "posix/Lock.h"
#include "posix/MachineRoot.h"
#include "posix/NewFile.h"
#include "posix/Paths.h"
#include "posix/PendingRenames.h"
#include "posix/Trust.h"

// POSIX leaves it to the program to declare this variable. StartHost copies it, so whatever a test
// sets or unsets with setenv reaches the hosts it starts afterwards.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::Defaults;
// With both flags MoveFileEx moves nothing at once: it appends a source and destination line to
// the pending list, and ApplyPendingRenames or the host's restart command carries it out.
constexpr platform::Dword kAtRestart = platform::kMovefileReplaceExisting | platform::kMovefileDelayUntilReboot;

// Runs body in a child process and tells whether it finished, successfully, within seconds: a body that
// would wait forever (a FIFO's open, a lock held by another user) fails the test instead of hanging it.
bool FinishesWithin(int seconds, const std::function<bool()>& body) {
  // Empties the stdio buffers before the fork. Otherwise the child would inherit the unwritten
  // output, and a flush there would print it a second time.
  std::fflush(nullptr);
  pid_t child = fork();
  // The child must leave through _exit: returning would run the rest of the test program in a
  // second process. Only the exit status comes back, so whatever body changes in memory, captured
  // variables and fixture members included, is lost to the parent.
  if (child == 0) _exit(body() ? 0 : 1);
  // Polls every 10 ms, so 10 seconds are 1000 rounds. Sleeping and polling add a little, which
  // makes the bound approximate and never shorter than asked.
  for (int waited = 0; waited < seconds * 100; ++waited) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child still runs. A child that a signal ended
    // counts as a failure, like one whose body returned false.
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    usleep(10000);
  }
  kill(child, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this wait ends soon; it collects the child, which
  // would otherwise stay as a zombie.
  waitpid(child, nullptr, 0);
  return false;
}

// What a host run printed and how it ended (exit status, or -signal).
struct HostRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadAll(const std::string& path) { return support::ReadFile(path); }

// Starts the host with args and the extra environment entries; standard output and error go to files.
pid_t StartHost(const std::vector<std::string>& args, const std::vector<std::string>& environment,
                const std::string& outputs) {
  // The host's path serves as argv[0]; the caller's arguments follow it.
  std::vector<std::string> command = {CUSTOMCHECK_HOST};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // posix_spawn takes writable char pointers, so these point into the strings of command. The
  // vector must not grow after this, as moving its strings could leave the pointers dangling. The
  // same holds for variables and envp below.
  for (std::string& arg : command) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  // The extra entries stand before the inherited ones, so a lookup that stops at the first match
  // finds the test's value when a name occurs twice.
  std::vector<std::string> variables = environment;
  // A sanitized host checks that its runtime comes first among the preloaded libraries; the shim comes first.
  variables.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  for (char** entry = environ; *entry != nullptr; ++entry) variables.push_back(*entry);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // With an empty standard input a host that reads it sees the end of file at once instead of
  // waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_TRUNC lets a caller use the same outputs prefix for one host after another: each starts with
  // empty files. Hosts that run at the same time need different prefixes.
  posix_spawn_file_actions_addopen(&actions, 1, (outputs + ".out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (outputs + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t child = -1;
  // posix_spawn returns the error number itself and does not report through errno. EXPECT is
  // needed here because the ASSERT macros return without a value, which a function returning pid_t
  // cannot do.
  EXPECT_EQ(posix_spawn(&child, CUSTOMCHECK_HOST, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Takes the prefix that StartHost was given. The output files are read only after the host has
// ended, so they hold all it wrote. The wait has no bound of its own; tests that fear a hang call
// this inside FinishesWithin.
HostRun WaitHost(pid_t child, const std::string& outputs) {
  int status = 0;
  waitpid(child, &status, 0);
  HostRun run;
  // Exit status and signal share one number: a normal end gives 0 or more, a kill by SIGKILL gives
  // -9, which tests compare with -SIGKILL.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  run.out = ReadAll(outputs + ".out");
  run.err = ReadAll(outputs + ".err");
  return run;
}

class Reliability : public support::TestMachine {
 protected:
  void SetUp() override {
    support::TestMachine::SetUp();
    root_ = platform::posix::MachineRoot();
    // The export keeps the temporary directory of the first copy of the process: this machine's, here.
    customcheck::TempPathCache[0] = '\0';
  }
  void TearDown() override {
    platform::posix::SetLockWait(platform::posix::kLockWaitMilliseconds);
    platform::posix::SetAnonymousFiles(true);
    support::TestMachine::TearDown();
  }
  HostRun Host(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
    std::string outputs = PackagePath("host-" + std::to_string(++runs_));
    std::vector<std::string> all = {"--root", root_};
    all.insert(all.end(), args.begin(), args.end());
    return WaitHost(StartHost(all, environment, outputs), outputs);
  }
  static std::string Preload() { return std::string("LD_PRELOAD=") + CUSTOMCHECK_SHIM; }
  static int ModeOf(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
  }
  std::string List() { return support::ReadFile(support::MachinePath(platform::posix::Place::kPendingRenames)); }

  std::string root_;
  int runs_ = 0;
};

// --- The pending list ------------------------------------------------------------------------------------

// A file-size limit makes writes past it fail as a full disk does: the write that crosses it is cut short,
// the next one fails (EFBIG, reported as 112).
class FileSizeLimit {
 public:
  // The limit holds for the whole process and every regular file it writes, so an object of this
  // class should live only around the calls under test.
  explicit FileSizeLimit(rlim_t bytes) {
    // By default SIGXFSZ ends the process at the first write past the limit; ignored, it lets the
    // write fail with EFBIG.
    signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &saved_);
    struct rlimit limit = saved_;
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without privileges.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal's default action does, so no write in between can end
    // the process.
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, SIG_DFL);
  }

 private:
  struct rlimit saved_;
};

TEST_F(Reliability, AnAppendThatMeetsAFullDiskLeavesNothingThatSwallowsTheNextEntry) {
  std::string first = TempDir() + "OST1.tmp";
  std::string second = TempDir() + "OST2.tmp";
  std::string third = TempDir() + "OST3.tmp";
  ASSERT_TRUE(Defaults().MoveFileEx(first.c_str(), DriverPath("a.dll").c_str(), kAtRestart));
  std::string whole = List();
  {
    // Room for a few bytes of the next line only.
    FileSizeLimit full(whole.size() + 7);
    EXPECT_FALSE(Defaults().MoveFileEx(second.c_str(), DriverPath("b.dll").c_str(), kAtRestart));
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorDiskFull);
  }
  EXPECT_EQ(List(), whole) << "the failed append is undone";
  // Shows why the leftover matters: a fragment without a line break would become the start of this
  // entry's line, and its source would no longer be third.
  ASSERT_TRUE(Defaults().MoveFileEx(third.c_str(), DriverPath("c.dll").c_str(), kAtRestart));
  std::vector<platform::posix::PendingRename> pending;
  ASSERT_EQ(platform::posix::ReadPendingRenames(&pending), 0u);
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[1].source, third);
  EXPECT_EQ(pending[1].destination, DriverPath("c.dll"));
}

TEST_F(Reliability, ALastLineCutShortByACrashIsNeitherAppliedNorJoinedToTheNext) {
  support::WriteFile(TempDir() + "OST1.tmp", "one");
  support::WriteFile(TempDir() + "OST2.tmp", "two");
  support::WriteFile(TempDir() + "OST9.tmp", "cut");
  // The whole first entry, then an entry whose writer died before its line break: "...OST9.tmp<TAB>.../c.d".
  std::string cut = TempDir() + "OST9.tmp\t" + DriverPath("c.dll");
  support::WriteFile(support::MachinePath(platform::posix::Place::kPendingRenames),
                     TempDir() + "OST1.tmp\t" + DriverPath("a.dll") + "\n" + cut.substr(0, cut.size() - 2));
  std::vector<platform::posix::PendingRename> pending;
  ASSERT_EQ(platform::posix::ReadPendingRenames(&pending), 0u);
  EXPECT_EQ(pending.size(), 1u) << "the cut line records nothing";
  ASSERT_TRUE(Defaults().MoveFileEx((TempDir() + "OST2.tmp").c_str(), DriverPath("b.dll").c_str(), kAtRestart));
  std::vector<platform::posix::AppliedRename> applied;
  ASSERT_EQ(platform::posix::ApplyPendingRenames(&applied), 0u);
  ASSERT_EQ(applied.size(), 2u);
  EXPECT_EQ(applied[1].rename.source, TempDir() + "OST2.tmp") << "the next entry is whole";
  EXPECT_EQ(applied[1].error, 0u);
  EXPECT_EQ(support::ReadFile(DriverPath("a.dll")), "one");
  EXPECT_EQ(support::ReadFile(DriverPath("b.dll")), "two");
  EXPECT_FALSE(support::Exists(DriverPath("c.d"))) << "nothing moved to the cut destination";
  EXPECT_EQ(support::ReadFile(TempDir() + "OST9.tmp"), "cut");
  EXPECT_EQ(List(), "");
}

TEST_F(Reliability, WritersTakeTheListsAndTheStoresLocksExclusivelyAndWaitForThemBoundedly) {
  ASSERT_TRUE(Defaults().MoveFileEx((TempDir() + "OST1.tmp").c_str(), DriverPath("a.dll").c_str(), kAtRestart));
  platform::RegistryKey key = nullptr;
  ASSERT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\Before", &key), 0);
  Defaults().RegCloseKey(key);
  std::string list = List();
  std::string store = support::ReadFile(support::MachinePath(platform::posix::Place::kRegistryStore));
  platform::posix::SetLockWait(300);
  using platform::posix::Place;
  for (Place lock : {Place::kPendingRenamesLock, Place::kRegistryLock}) {
    SCOPED_TRACE(support::MachinePath(lock));
    // Another process's reader holds a shared lock: a writer that took a shared lock too would get through.
    int holder = open(support::MachinePath(lock).c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_SH), 0);
    auto started = std::chrono::steady_clock::now();
    if (lock == Place::kRegistryLock) {
      EXPECT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\During", &key),
                static_cast<platform::Long>(platform::kErrorLockViolation));
    } else {
      EXPECT_FALSE(Defaults().MoveFileEx((TempDir() + "OST2.tmp").c_str(), DriverPath("b.dll").c_str(), kAtRestart));
      EXPECT_EQ(Defaults().GetLastError(), platform::kErrorLockViolation);
      std::vector<platform::posix::AppliedRename> applied;
      EXPECT_EQ(platform::posix::ApplyPendingRenames(&applied), platform::kErrorLockViolation);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the wait has its bound";
    close(holder);
  }
  EXPECT_EQ(List(), list);
  EXPECT_EQ(support::ReadFile(support::MachinePath(platform::posix::Place::kRegistryStore)), store);
  // The locks are private to the machine's owner.
  EXPECT_EQ(ModeOf(support::MachinePath(platform::posix::Place::kRegistryLock)), 0600);
  EXPECT_EQ(ModeOf(support::MachinePath(platform::posix::Place::kPendingRenamesLock)), 0600);
}

// A lock file that group or others can open (left by a hand, a copy, an older version) is made private by the
// first writer that takes it, before it holds the lock.
TEST_F(Reliability, ALockFileThatOthersCanOpenIsMadePrivate) {
  using platform::posix::Place;
  const struct {
    Place lock;
    std::function<bool()> write;
  } writers[] = {
      {Place::kRegistryLock,
       [] {
         platform::RegistryKey key = nullptr;
         return Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\Private", &key) == 0 &&
                Defaults().RegCloseKey(key) == 0;
       }},
      {Place::kPendingRenamesLock,
       [this] {
         return Defaults().MoveFileEx((TempDir() + "OST1.tmp").c_str(), DriverPath("a.dll").c_str(), kAtRestart);
       }},
  };
  for (int mode : {0644, 0660, 0606, 0666}) {
    for (const auto& writer : writers) {
      std::string path = support::MachinePath(writer.lock);
      SCOPED_TRACE(path + " made " + std::to_string(mode));
      support::RemoveTree(path);
      support::WriteFile(path, "");
      ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(mode)), 0);
      ASSERT_TRUE(writer.write());
      EXPECT_EQ(ModeOf(path), 0600);
    }
  }
}

// Another user who can read the store and the list may lock them as long as they like: the writers do not
// wait for it, and cannot be made to, as their own lock files are closed to that user.
TEST_F(Reliability, AnotherUserCannotHoldTheWritersUp) {
  constexpr uid_t kNobody = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user in a child process";
  platform::RegistryKey key = nullptr;
  ASSERT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\Before", &key), 0);
  Defaults().RegCloseKey(key);
  ASSERT_TRUE(Defaults().MoveFileEx((TempDir() + "OST1.tmp").c_str(), DriverPath("a.dll").c_str(), kAtRestart));
  // The other user reaches the root through a descriptor opened here, as one who is given the machine's folder
  // would: the folders above it (a private TMPDIR) are none of the test's business.
  ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
  int rootDirectory = open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(rootDirectory, 0);
  using platform::posix::Place;
  auto nameOf = [](Place place) { return fs::path(support::MachinePath(place)).filename().string(); };
  const std::vector<std::string> files = {nameOf(Place::kRegistryStore), nameOf(Place::kPendingRenames)};
  const std::vector<std::string> locks = {nameOf(Place::kRegistryLock), nameOf(Place::kPendingRenamesLock)};
  // Readable by all, whatever the umask gave them: the other user is one who may read them.
  for (Place place : {Place::kRegistryStore, Place::kPendingRenames}) {
    ASSERT_EQ(chmod(support::MachinePath(place).c_str(), 0644), 0);
  }
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t other = fork();
  if (other == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    char verdict = 'y';
    for (const std::string& file : files) {
      int fd = openat(rootDirectory, file.c_str(), O_RDONLY);
      if (fd < 0 || flock(fd, LOCK_SH) != 0) verdict = 'n';
    }
    for (const std::string& lock : locks) {
      if (openat(rootDirectory, lock.c_str(), O_RDONLY) >= 0) verdict = 'L';
    }
    if (write(ready[1], &verdict, 1) != 1) _exit(3);
    pause();
    _exit(0);
  }
  close(rootDirectory);
  close(ready[1]);
  char verdict = 0;
  ASSERT_EQ(read(ready[0], &verdict, 1), 1);
  close(ready[0]);
  EXPECT_EQ(verdict, 'y') << "the other user holds shared locks on both files (L: opened a private lock file)";
  EXPECT_TRUE(FinishesWithin(10, [] {
    platform::RegistryKey child = nullptr;
    return Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\During", &child) == 0 &&
           platform::Defaults().MoveFileEx("/x/OST2.tmp", "/x/b.dll", kAtRestart);
  }));
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
}

// A start killed after its move and before it removed the entry, then an install whose temporary file gets the
// very name the moved file had: the next start must not move that file onto the first destination.
TEST_F(Reliability, ARestartKilledAfterAMoveNeverMovesAnotherFileOntoItsDestination) {
  support::WriteFile(PackagePath("a.dll"), "content of a");
  support::WriteFile(PackagePath("b.dll"), "content of b");
  WriteList("[CUSTOMFILES]\na.dll \\a.dll 1\n", "a.ini");
  WriteList("[CUSTOMFILES]\nb.dll \\b.dll 1\n", "b.ini");
  support::WriteFile(DriverPath("a.dll"), "old a");
  support::WriteFile(DriverPath("b.dll"), "old b");
  {
    // While a.dll is in use the install cannot replace it and records the replacement for the next
    // start. The scope ends before the restart, which then finds the file free.
    support::InUse held(DriverPath("a.dll"));
    ASSERT_EQ(Host({"install", PackageDir(), "a.ini"}).status, 0);
  }
  std::vector<platform::posix::PendingRename> pending;
  ASSERT_EQ(platform::posix::ReadPendingRenames(&pending), 0u);
  ASSERT_EQ(pending.size(), 1u);
  std::string moved = pending[0].source;
  // The kill comes right after the first rename: a.dll already has its new content, but its entry
  // is still in the list and the temporary name is free again.
  EXPECT_EQ(Host({"restart"}, {Preload(), "CUSTOMCHECK_SHIM_KILL_AFTER=rename:1"}).status, -SIGKILL);
  EXPECT_EQ(support::ReadFile(DriverPath("a.dll")), "content of a") << "killed after the move";
  // Every other temporary name is taken, so that the next install can only be given the moved file's name.
  for (unsigned number = 1; number <= 0xFFFF; ++number) {
    char name[32];
    std::snprintf(name, sizeof name, "OST%x.tmp", number);
    // The names run in lower-case hexadecimal from OST1.tmp to OSTffff.tmp. The moved file's own
    // name is skipped and stays free; names already in use are only opened, as O_CREAT without
    // O_EXCL permits.
    if (TempDir() + name != moved) close(open((TempDir() + name).c_str(), O_CREAT | O_WRONLY, 0600));
  }
  {
    support::InUse held(DriverPath("b.dll"));
    HostRun install = Host({"install", PackageDir(), "b.ini"});
    // Either outcome is allowed: the install may be given the one free name, or find none it can
    // use and report a copy failure. What counts is where b's content lands after the restart.
    EXPECT_TRUE(install.status == 0 || install.status == CFC_COPY_FAILURE) << install.status;
  }
  HostRun restart = Host({"restart"});
  EXPECT_EQ(support::ReadFile(DriverPath("a.dll")), "content of a") << "b's content must not land on a";
  EXPECT_NE(support::ReadFile(DriverPath("b.dll")), "content of a");
  EXPECT_EQ(restart.err, "") << restart.err;
  // The second restart reports the interrupted replacement as done, in its first line and with the
  // original source name, although the file itself moved before the kill.
  EXPECT_EQ(restart.out.find("replaced " + DriverPath("a.dll") + " with " + moved + "\n"), 0u) << restart.out;
  EXPECT_EQ(List(), "");
}

// A restart of three entries killed right after each of its calls that change the machine, one run for each
// call (counted from a first run that logs them) and each kill landing: run again, it applies every entry
// once, and leaves an empty list and nothing to say.
TEST_F(Reliability, ARestartKilledAtEachStepAppliesEveryEntryOnceWhenRunAgain) {
  constexpr int kEntries = 3;
  auto prepare = [&] {
    FreshMachine();
    root_ = platform::posix::MachineRoot();
    for (int i = 0; i < kEntries; ++i) {
      std::string temp = TempDir() + "OST" + std::to_string(i + 1) + ".tmp";
      support::WriteFile(temp, "new " + std::to_string(i));
      support::WriteFile(DriverPath("f" + std::to_string(i)), "old " + std::to_string(i));
      ASSERT_TRUE(Defaults().MoveFileEx(temp.c_str(), DriverPath("f" + std::to_string(i)).c_str(), kAtRestart));
    }
  };
  // The calls the shim can stop a host at, as a first restart makes them.
  prepare();
  std::string log = PackageDir() + "-calls.log";
  ASSERT_EQ(Host({"restart"}, {Preload(), "CUSTOMCHECK_SHIM_LOG=" + log}).status, 0);
  std::map<std::string, int> calls = {{"write", 0}, {"pwrite", 0}, {"fsync", 0}, {"rename", 0}, {"link", 0}, {"unlink", 0}};
  std::istringstream lines(support::ReadFile(log));
  for (std::string line; std::getline(lines, line);) ++calls[line.substr(0, line.find(' '))];
  std::remove(log.c_str());
  EXPECT_GE(calls["rename"], 2 * kEntries) << "each entry's move and the list without it";
  int kills = 0;
  int total = 0;
  for (const auto& [call, count] : calls) {
    total += count;
    for (int n = 1; n <= count; ++n) {
      SCOPED_TRACE(call + " " + std::to_string(n) + " of " + std::to_string(count));
      prepare();
      HostRun killed = Host({"restart"}, {Preload(), "CUSTOMCHECK_SHIM_KILL_AFTER=" + call + ":" + std::to_string(n)});
      EXPECT_EQ(killed.status, -SIGKILL) << "the restart took another course: the kill did not land";
      if (killed.status == -SIGKILL) ++kills;
      HostRun again = Host({"restart"});
      EXPECT_EQ(again.status, 0) << again.err;
      EXPECT_EQ(again.err, "");
      for (int i = 0; i < kEntries; ++i) {
        EXPECT_EQ(support::ReadFile(DriverPath("f" + std::to_string(i))), "new " + std::to_string(i));
      }
      EXPECT_EQ(List(), "");
      EXPECT_EQ(support::ReadFile(support::MachinePath(platform::posix::Place::kPendingJournal)), "")
          << "the journal names nothing once the list is empty";
      if (HasFailure()) return;
    }
  }
  EXPECT_EQ(kills, total);
  std::printf("restart killed: %d runs, one at each call (", total);
  for (const auto& [call, count] : calls) std::printf(" %s:%d", call.c_str(), count);
  std::printf(" )\n");
}

// Each step of a restart is durable before the next one counts on it: the journal names the entry (synced)
// before its move, the move is made durable with its directory before the entry leaves the list, and the list
// without it is synced before it takes the list's name.
TEST_F(Reliability, ARestartMakesEachStepDurableBeforeTheNext) {
  constexpr int kEntries = 3;
  auto real = [](const std::string& path) {
    return (fs::canonical(fs::path(path).parent_path()) / fs::path(path).filename()).string();
  };
  for (int i = 0; i < kEntries; ++i) {
    std::string temp = TempDir() + "OST" + std::to_string(i + 1) + ".tmp";
    support::WriteFile(temp, "new " + std::to_string(i));
    support::WriteFile(DriverPath("f" + std::to_string(i)), "old " + std::to_string(i));
    ASSERT_TRUE(Defaults().MoveFileEx(temp.c_str(), DriverPath("f" + std::to_string(i)).c_str(), kAtRestart));
  }
  const std::string journal = real(support::MachinePath(platform::posix::Place::kPendingJournal));
  const std::string list = real(support::MachinePath(platform::posix::Place::kPendingRenames));
  const std::string directory = fs::canonical(DriverDir()).string();
  std::vector<std::string> log;
  {
    support::SyscallSeam calls;
    calls.Log();
    std::vector<platform::posix::AppliedRename> applied;
    ASSERT_EQ(platform::posix::ApplyPendingRenames(&applied), 0u);
    ASSERT_EQ(applied.size(), static_cast<std::size_t>(kEntries));
    log = calls.log();
  }
  std::vector<std::size_t> listRenames;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("rename ", 0) == 0 && log[i].size() > list.size() &&
        log[i].compare(log[i].size() - list.size(), list.size(), list) == 0) {
      listRenames.push_back(i);
    }
  }
  ASSERT_EQ(listRenames.size(), static_cast<std::size_t>(kEntries)) << "the list is rewritten after each entry";
  for (int i = 0; i < kEntries; ++i) {
    SCOPED_TRACE("entry " + std::to_string(i));
    // The move is made between descriptors of the directories, which the log names as the system resolves them.
    std::string move = "rename " + real(TempDir() + "OST" + std::to_string(i + 1) + ".tmp") + " " +
                       real(DriverPath("f" + std::to_string(i)));
    std::vector<std::size_t> moves = support::LinesStartingWith(log, move);
    ASSERT_EQ(moves.size(), 1u) << move;
    std::size_t moved = moves[0];
    std::size_t journaled = log.size();
    for (std::size_t k : support::LinesStartingWith(log, "write " + journal)) {
      if (k < moved) journaled = k;
    }
    ASSERT_LT(journaled, moved) << "the journal is written before the move";
    EXPECT_TRUE(support::SyncedBetween(log, journaled, moved, journal)) << "the journal is not synced before the move";
    EXPECT_GT(listRenames[i], moved);
    EXPECT_TRUE(support::SyncedBetween(log, moved, listRenames[i], directory))
        << "the move is not made durable before the entry leaves the list";
  }
  EXPECT_EQ(support::UnsyncedRenameOnto(log, list), "");
}

// The temporary file of an entry is gone before the restart, and the journal cannot be written after the first
// time (a disk that fails): whichever restart tells of the entry says it could not be moved.
TEST_F(Reliability, AnEntryWhoseFileIsGoneIsNeverCountedMoved) {
  support::WriteFile(DriverPath("a.dll"), "old");
  ASSERT_TRUE(Defaults().MoveFileEx((TempDir() + "OST1.tmp").c_str(), DriverPath("a.dll").c_str(), kAtRestart));
  const std::string journal = support::MachinePath(platform::posix::Place::kPendingJournal);
  std::vector<platform::posix::AppliedRename> applied;
  {
    support::SyscallSeam calls;
    auto opened = std::make_shared<int>(0);
    calls.Replace<&support::sys::Table::open>([journal, opened](const char* name, int flags, mode_t mode) {
      if (name == journal && (flags & O_ACCMODE) == O_WRONLY && ++*opened > 1) {
        errno = EIO;
        return -1;
      }
      return support::SyscallHook<&support::sys::Table::open>::CallOriginal(name, flags, mode);
    });
    platform::posix::ApplyPendingRenames(&applied);
  }
  if (applied.empty()) {
    ASSERT_EQ(platform::posix::ApplyPendingRenames(&applied), 0u) << "the restart after the failed one";
  }
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].error, platform::kErrorFileNotFound) << "told moved";
  EXPECT_EQ(support::ReadFile(DriverPath("a.dll")), "old");
  EXPECT_TRUE(support::PendingReplacements().empty());
}

// The temporary file of an entry goes (another process removes it) between the look at it and its move, and
// the restart then stops before the entry leaves the list: the next restart must find the move failed, never
// take the missing file for a move already made.
TEST_F(Reliability, AnEntryWhoseFileGoesAtItsMoveIsNeverCountedMoved) {
  const std::string temp = TempDir() + "OST1.tmp";
  support::WriteFile(temp, "new");
  support::WriteFile(DriverPath("a.dll"), "old");
  ASSERT_TRUE(Defaults().MoveFileEx(temp.c_str(), DriverPath("a.dll").c_str(), kAtRestart));
  const std::string root = root_;
  std::vector<platform::posix::AppliedRename> applied;
  {
    support::SyscallSeam calls;
    // The next start moves an entry between descriptors of its directories (renameat).
    calls.Replace<&support::sys::Table::renameat>([temp](int fromDirectory, const char* from, int toDirectory,
                                                         const char* to) {
      if (std::string(from) == "OST1.tmp") {
        support::SyscallHook<&support::sys::Table::unlink>::CallOriginal(temp.c_str());
        errno = ENOENT;
        return -1;
      }
      return support::SyscallHook<&support::sys::Table::renameat>::CallOriginal(fromDirectory, from, toDirectory, to);
    });
    // The list without the entry cannot be written.
    calls.Replace<&support::sys::Table::open>([root](const char* path, int flags, mode_t mode) {
      if (path == root && (flags & O_TMPFILE) == O_TMPFILE) {
        errno = EIO;
        return -1;
      }
      return support::SyscallHook<&support::sys::Table::open>::CallOriginal(path, flags, mode);
    });
    EXPECT_EQ(platform::posix::ApplyPendingRenames(&applied), platform::kErrorIoDevice);
  }
  ASSERT_EQ(support::PendingReplacements().size(), 1u) << "the entry is still in the list";
  ASSERT_EQ(platform::posix::ApplyPendingRenames(&applied), 0u);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].error, platform::kErrorFileNotFound) << "told moved";
  EXPECT_EQ(support::ReadFile(DriverPath("a.dll")), "old");
}

// The pending list or the journal of a killed restart cannot be read (an I/O error): a temporary name may be a
// pending source, so none is given out; a restart cannot tell a move made from one to make, so it moves
// nothing.
TEST_F(Reliability, APendingListThatCannotBeReadStopsWhatDependsOnIt) {
  const std::string temp = TempDir() + "OST1.tmp";
  support::WriteFile(temp, "new");
  support::WriteFile(DriverPath("a.dll"), "old");
  ASSERT_TRUE(Defaults().MoveFileEx(temp.c_str(), DriverPath("a.dll").c_str(), kAtRestart));
  support::WriteFile(support::MachinePath(platform::posix::Place::kPendingJournal), "");
  using platform::posix::Place;
  for (Place unreadable : {Place::kPendingRenames, Place::kPendingJournal}) {
    const std::string path = support::MachinePath(unreadable);
    SCOPED_TRACE(path);
    support::SyscallSeam calls;
    calls.Replace<&support::sys::Table::open>([path](const char* name, int flags, mode_t mode) {
      if (name == path && (flags & O_ACCMODE) == O_RDONLY) {
        errno = EIO;
        return -1;
      }
      return support::SyscallHook<&support::sys::Table::open>::CallOriginal(name, flags, mode);
    });
    char name[platform::kPathChars] = {};
    EXPECT_EQ(Defaults().GetTempFileName(TempDir().c_str(), "OST", 0, name), 0u);
    EXPECT_EQ(Defaults().GetLastError(), platform::kErrorIoDevice);
    EXPECT_EQ(NewTempFiles().size(), 1u) << "a temporary file was left";
    if (unreadable == Place::kPendingJournal) {
      std::vector<platform::posix::AppliedRename> applied;
      EXPECT_EQ(platform::posix::ApplyPendingRenames(&applied), platform::kErrorIoDevice);
      EXPECT_TRUE(applied.empty());
      EXPECT_EQ(support::ReadFile(DriverPath("a.dll")), "old");
    }
  }
  EXPECT_EQ(support::PendingReplacements().size(), 1u);
}

// A journal that still names the last entry after the list was emptied (a start killed between the two) is
// cleared by the next start, and the entry's source may be given out again.
TEST_F(Reliability, AStaleJournalIsClearedByTheNextStart) {
  std::string source = TempDir() + "OST5.tmp";
  std::string journal = support::MachinePath(platform::posix::Place::kPendingJournal);
  support::WriteFile(support::MachinePath(platform::posix::Place::kPendingRenames), "");
  support::WriteFile(journal, source + "\t" + DriverPath("moved.dll") + "\n");
  bool pending = false;
  ASSERT_EQ(platform::posix::IsPendingSource(source, &pending), 0u);
  EXPECT_TRUE(pending) << "while the journal names it";
  HostRun restart = Host({"restart"});
  EXPECT_EQ(restart.status, 0) << restart.err;
  EXPECT_EQ(restart.out, "no replacements were pending\n");
  EXPECT_EQ(support::ReadFile(journal), "");
  ASSERT_EQ(platform::posix::IsPendingSource(source, &pending), 0u);
  EXPECT_FALSE(pending);
}

// A restart takes the list's lock for one entry at a time: a writer that comes while it works waits for one
// move, not for the whole list (a long restart made a waiting install give up with 33), and what it records
// meanwhile is moved by that restart too.
TEST_F(Reliability, ARestartHoldsTheListsLockForOneEntryAtATime) {
  constexpr int kEntries = 3;
  for (int i = 1; i <= kEntries + 1; ++i) {
    support::WriteFile(TempDir() + "OST" + std::to_string(i) + ".tmp", "new " + std::to_string(i));
    support::WriteFile(DriverPath("f" + std::to_string(i)), "old " + std::to_string(i));
  }
  for (int i = 1; i <= kEntries; ++i) {
    ASSERT_TRUE(Defaults().MoveFileEx((TempDir() + "OST" + std::to_string(i) + ".tmp").c_str(),
                                      DriverPath("f" + std::to_string(i)).c_str(), kAtRestart));
  }
  std::string outputs = PackagePath("restart");
  // Stopped after its first entry, before it takes the lock for the second.
  pid_t restart = StartHost({"--root", root_, "restart"}, {Preload(), "CUSTOMCHECK_SHIM_STOP_BEFORE=flock:2"}, outputs);
  int status = 0;
  ASSERT_EQ(waitpid(restart, &status, WUNTRACED), restart);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the restart never let go of the list's lock between two entries";
  platform::posix::SetLockWait(300);
  std::string last = std::to_string(kEntries + 1);
  EXPECT_TRUE(Defaults().MoveFileEx((TempDir() + "OST" + last + ".tmp").c_str(), DriverPath("f" + last).c_str(),
                                    kAtRestart))
      << "a writer has the lock between two entries: error " << Defaults().GetLastError();
  kill(restart, SIGCONT);
  HostRun run = WaitHost(restart, outputs);
  EXPECT_EQ(run.status, 0) << run.err;
  for (int i = 1; i <= kEntries + 1; ++i) {
    EXPECT_EQ(support::ReadFile(DriverPath("f" + std::to_string(i))), "new " + std::to_string(i));
  }
  EXPECT_EQ(List(), "");
}

// A writer waiting for a lock says so, and the holder sees it: a restart that takes the list's lock entry after
// entry gives such a writer its turn instead of taking the lock again at once (without it, an install waited
// for the whole of a long restart).
TEST_F(Reliability, AHolderSeesAWriterWaitingForItsLock) {
  using platform::posix::MachineLock;
  auto held = std::make_unique<MachineLock>(platform::posix::Place::kPendingRenamesLock);
  ASSERT_EQ(held->error(), 0u);
  EXPECT_FALSE(held->OthersWaiting());
  platform::posix::SetLockWait(10000);
  std::atomic<bool> had{false};
  std::thread writer([&] {
    MachineLock waiting(platform::posix::Place::kPendingRenamesLock);
    had = waiting.error() == 0;
  });
  bool seen = false;
  for (int i = 0; i < 500 && !seen; ++i) {
    seen = held->OthersWaiting();
    if (!seen) usleep(10000);
  }
  EXPECT_TRUE(seen) << "the waiting writer is seen";
  held.reset();
  writer.join();
  EXPECT_TRUE(had);
  MachineLock after(platform::posix::Place::kPendingRenamesLock);
  EXPECT_FALSE(after.OthersWaiting()) << "a writer that has the lock waits no more";
}

// What an install records survives a crash of the whole machine: the list is synced after the append, and a
// new store before it is renamed into place. The preloaded shim logs each write, sync and rename by file.
TEST_F(Reliability, TheListAndTheStoreAreSyncedBeforeTheyCount) {
  support::WriteFile(PackagePath("busy.dll"), "new");
  WriteList("[CUSTOMREG]\nOptions,Count,0,0,3\n0,0,0,0,0\n[CUSTOMFILES]\nbusy.dll \\busy.dll 1\n");
  support::WriteFile(DriverPath("busy.dll"), "old");
  std::string log = PackagePath("calls.log");
  {
    support::InUse held(DriverPath("busy.dll"));
    ASSERT_EQ(Host({"install", PackageDir(), "list.ini"}, {Preload(), "CUSTOMCHECK_SHIM_LOG=" + log}).status, 0);
  }
  auto identity = [](const std::string& path) {
    struct stat info;
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  };
  std::string list = identity(support::MachinePath(platform::posix::Place::kPendingRenames));
  std::string store = identity(support::MachinePath(platform::posix::Place::kRegistryStore));
  std::vector<std::string> calls;
  std::istringstream lines(support::ReadFile(log));
  for (std::string line; std::getline(lines, line);) calls.push_back(line);
  // The index of the last line that starts with prefix, before end; -1 when there is none.
  auto last = [&](const std::string& prefix, long end) {
    for (long i = end - 1; i >= 0; --i) {
      if (calls[static_cast<std::size_t>(i)].rfind(prefix, 0) == 0) return i;
    }
    return -1L;
  };
  long listWrite = std::max(last("write " + list, static_cast<long>(calls.size())),
                            last("pwrite " + list, static_cast<long>(calls.size())));
  ASSERT_GE(listWrite, 0) << "the append is seen";
  EXPECT_GT(last("fsync " + list, static_cast<long>(calls.size())), listWrite) << "the list is synced after its append";
  long storeRename = last("rename " + store + " " + support::MachinePath(platform::posix::Place::kRegistryStore), static_cast<long>(calls.size()));
  ASSERT_GE(storeRename, 0) << "the new store is renamed into place";
  long storeWrite = std::max(last("write " + store, storeRename), last("pwrite " + store, storeRename));
  ASSERT_GE(storeWrite, 0);
  EXPECT_GT(last("fsync " + store, storeRename), storeWrite) << "the new store is synced before its rename";
}

// --- The store ------------------------------------------------------------------------------------------

// A section whose sync fails is cut off again, as one whose write fails is: the values the report calls not
// written are not in the store.
TEST_F(Reliability, ASectionThatCannotBeSyncedIsCutOffAndItsValuesAreNotWritten) {
  const std::string seeded = support::SeedLargeStore();
  WriteList("[CUSTOMREG]\nOptions,Synced,1,0,never\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  HostRun run = Host({"install", PackageDir(), "list.ini"}, {Preload(), "CUSTOMCHECK_SHIM_FAIL=fdatasync:1:5"});
  EXPECT_EQ(run.status, CFC_REGISTRY_FAILURE) << run.out << run.err;
  EXPECT_NE(run.out.find("Options\\Synced = \"never\": not written"), std::string::npos) << run.out;
  EXPECT_TRUE(support::ReadFile(support::MachinePath(platform::posix::Place::kRegistryStore)) == seeded)
      << "the section is cut off";
  EXPECT_FALSE(support::ReadRegistryValue("SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\Options", "Synced").found);
  // Without the fault the same run appends its section.
  EXPECT_EQ(Host({"install", PackageDir(), "list.ini"}).status, CFC_SUCCESS);
  EXPECT_GT(support::ReadFile(support::MachinePath(platform::posix::Place::kRegistryStore)).size(), seeded.size());
}

// --- Files --------------------------------------------------------------------------------------------------

TEST_F(Reliability, TheTemporaryFileOfAReplacementIsPrivateWhateverTheSourcesMode) {
  for (const auto& [row, sourceMode, tempMode] :
       {std::tuple<const char*, int, int>{"open.dll \\open.dll 1\n", 0666, 0600},
        {"open.dll \\open.dll 3\n", 0444, 0400}}) {
    SCOPED_TRACE(row);
    FreshMachine();
    customcheck::TempPathCache[0] = '\0';
    support::WriteFile(PackagePath("open.dll"), "new");
    chmod(PackagePath("open.dll").c_str(), static_cast<mode_t>(sourceMode));
    support::WriteFile(DriverPath("open.dll"), "old");
    WriteList(std::string("[CUSTOMFILES]\n") + row);
    support::InUse held(DriverPath("open.dll"));
    ASSERT_EQ(CallExport(), CFC_SUCCESS);
    std::vector<std::string> temps = NewTempFiles();
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(ModeOf(temps[0]), tempMode);
  }
  // A direct copy of a file that all may write gives group and others no more than the umask allows.
  support::WriteFile(PackagePath("open.dll"), "new");
  chmod(PackagePath("open.dll").c_str(), 0666);
  ASSERT_TRUE(Defaults().CopyFile(PackagePath("open.dll").c_str(), DriverPath("fresh.dll").c_str(), false));
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(DriverPath("fresh.dll")), static_cast<int>(0666 & ~mask));
}

TEST_F(Reliability, CopiesIntoAFullDiskLeaveNoTemporaryFile) {
  support::WriteFile(PackagePath("big.dll"), std::string(1 << 20, 'b'));
  support::WriteFile(DriverPath("big.dll"), "old");
  WriteList("[CUSTOMFILES]\nbig.dll \\big.dll 1\n");
  support::InUse held(DriverPath("big.dll"));
  {
    FileSizeLimit full(4096);
    EXPECT_EQ(CallExport(), CFC_COPY_FAILURE);
  }
  EXPECT_NE(messages.Last().find("Cannot copy"), std::string::npos) << messages.Last();
  EXPECT_NE(messages.Last().find("(ErrorCode = 112)"), std::string::npos) << messages.Last();
  EXPECT_TRUE(NewTempFiles().empty()) << "the empty temporary file is removed";
  EXPECT_EQ(support::ReadFile(DriverPath("big.dll")), "old");
}

TEST_F(Reliability, ASparseSourceKeepsItsHoles) {
  constexpr off_t kSize = 64 << 20;
  std::string source = PackagePath("sparse.bin");
  int fd = open(source.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
  // Writing at 32 MiB leaves a hole between the two pieces of data, and the ftruncate below adds
  // another up to 64 MiB.
  ASSERT_EQ(pwrite(fd, "middle", 6, kSize / 2), 6);
  ASSERT_EQ(ftruncate(fd, kSize), 0);
  close(fd);
  struct stat from;
  ASSERT_EQ(stat(source.c_str(), &from), 0);
  // st_blocks counts units of 512 bytes. A file without holes would take at least 131072 of them,
  // and then there is nothing to test.
  if (from.st_blocks * 512 >= kSize) GTEST_SKIP() << "this file system keeps no holes";
  ASSERT_TRUE(Defaults().CopyFile(source.c_str(), DriverPath("sparse.bin").c_str(), false));
  struct stat to;
  ASSERT_EQ(stat(DriverPath("sparse.bin").c_str(), &to), 0);
  EXPECT_EQ(to.st_size, kSize);
  // The allowance of 64 blocks, 32 KiB, is for differences in how the file system allocates the
  // copy; filling even one of the holes would take far more.
  EXPECT_LE(to.st_blocks, from.st_blocks + 64) << "the holes were filled";
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 64 MiB strings on a failure.
  EXPECT_TRUE(support::ReadFile(DriverPath("sparse.bin")) == support::ReadFile(source));
}

TEST_F(Reliability, FifosAreRefusedAtOnce) {
  std::string fifo = PackagePath("pipe.dll");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  EXPECT_TRUE(FinishesWithin(10, [&] {
    return !Defaults().CopyFile(fifo.c_str(), DriverPath("pipe.dll").c_str(), false) &&
           Defaults().GetLastError() == platform::kErrorAccessDenied && !support::Exists(DriverPath("pipe.dll"));
  })) << "a FIFO as a source";

  ASSERT_EQ(mkfifo(support::MachinePath(platform::posix::Place::kRegistryStore).c_str(), 0644), 0);
  EXPECT_TRUE(FinishesWithin(10, [] {
    platform::RegistryKey key = nullptr;
    platform::posix::RegistryStore store;
    return Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\X", &key) != 0 &&
           platform::posix::ReadRegistryStore(&store) != 0;
  })) << "a FIFO as the store";

  ASSERT_EQ(mkfifo(support::MachinePath(platform::posix::Place::kPendingRenames).c_str(), 0644), 0);
  EXPECT_TRUE(FinishesWithin(10, [&] {
    std::vector<platform::posix::PendingRename> pending;
    std::vector<platform::posix::AppliedRename> applied;
    return !Defaults().MoveFileEx((TempDir() + "OST1.tmp").c_str(), DriverPath("a").c_str(), kAtRestart) &&
           platform::posix::ReadPendingRenames(&pending) == platform::kErrorAccessDenied &&
           platform::posix::ApplyPendingRenames(&applied) == platform::kErrorAccessDenied;
  })) << "a FIFO as the list of pending replacements";
  for (const char* command : {"show", "restart"}) {
    EXPECT_TRUE(FinishesWithin(10, [&] { return Host({command}).status != 0; })) << command;
  }

  // A FIFO as the list file: check reads the file's lines itself and must not wait for a writer either.
  std::string list = PackagePath("list.ini");
  ASSERT_EQ(mkfifo(list.c_str(), 0644), 0);
  EXPECT_TRUE(FinishesWithin(10, [&] { return Host({"check", list}).status != 0; })) << "check of a FIFO";
}

// Many writers of one new destination at once, with anonymous files and without: each copy puts a whole file
// in place or finds the destination in use (32, which sends the core to the replacement at the next start);
// none fails otherwise, and the destination is always one writer's whole file.
TEST_F(Reliability, WritersOfOneDestinationAtOnceEachPlaceAWholeFile) {
  constexpr int kWriters = 12;
  constexpr int kRounds = 40;
  constexpr std::size_t kBytes = 256 * 1024;
  // Each source repeats one letter, from 'a' for v0 to 'l' for v11, so a file mixed from two
  // writers shows by holding more than one letter.
  for (int i = 0; i < kWriters; ++i) support::WriteFile(PackagePath("v" + std::to_string(i)), std::string(kBytes, 'a' + i));
  for (bool anonymous : {true, false}) {
    SCOPED_TRACE(anonymous ? "with O_TMPFILE" : "without O_TMPFILE");
    // Switches the whole process, so it is done while no writer thread runs.
    platform::posix::SetAnonymousFiles(anonymous);
    std::atomic<int> otherFailures{0};
    for (int round = 0; round < kRounds; ++round) {
      std::string destination = DriverPath("shared" + std::to_string(round) + ".dll");
      std::atomic<int> waiting{kWriters};
      std::vector<std::thread> writers;
      for (int i = 0; i < kWriters; ++i) {
        // The index is captured by value because the loop changes it while the threads start. The
        // rest is captured by reference and outlives the threads, which are joined in the same
        // round.
        writers.emplace_back([&, i] {
          std::string source = PackagePath("v" + std::to_string(i));
          --waiting;
          // A spinning barrier: each thread counts itself down and waits for the last one, so the
          // copies start as close together as possible.
          while (waiting > 0) {
          }
          if (!Defaults().CopyFile(source.c_str(), destination.c_str(), false) &&
              Defaults().GetLastError() != platform::kErrorSharingViolation) {
            ++otherFailures;
          }
        });
      }
      for (std::thread& writer : writers) writer.join();
      std::string now = support::ReadFile(destination);
      // Has to stop the test on a wrong size, since the next line takes the first letter of the
      // contents and an empty file has none.
      ASSERT_EQ(now.size(), kBytes) << "round " << round;
      EXPECT_EQ(now, std::string(kBytes, now[0])) << "round " << round << ": torn";
    }
    EXPECT_EQ(otherFailures, 0);
    // The destinations all begin with "shared", so another name among the driver entries is a
    // temporary file that a writer left behind.
    for (const std::string& name : NewDriverEntries()) EXPECT_EQ(name.rfind("shared", 0), 0u) << "stray " << name;
  }
}

TEST_F(Reliability, HostsInstallingOneNewTargetAtOnceAllSucceedAndKeepTheirValues) {
  constexpr int kHosts = 8;
  for (const char* mode : {"", "CUSTOMCHECK_SHIM_NO_TMPFILE=1"}) {
    SCOPED_TRACE(*mode ? "without O_TMPFILE" : "with O_TMPFILE");
    FreshMachine();
    root_ = platform::posix::MachineRoot();
    std::vector<pid_t> hosts;
    for (int i = 0; i < kHosts; ++i) {
      std::string package = PackagePath("p" + std::to_string(i));
      support::MakeDirectory(package);
      // As with the threads, each host's file repeats its own letter, here 'a' to 'h', so that a
      // mixture shows.
      support::WriteFile(package + "/shared.dll", std::string(512 * 1024, 'a' + i));
      support::WriteFile(package + "/list.ini", "[CUSTOMREG]\nHost" + std::to_string(i) + ",Value,0,0," +
                                                    std::to_string(i) + "\n0,0,0,0,0\n[CUSTOMFILES]\nshared.dll \\shared.dll 1\n");
      std::vector<std::string> environment = {Preload()};
      if (*mode) environment.push_back(mode);
      // Starts the hosts without waiting, so they overlap; the loop below collects them by the
      // same output names.
      hosts.push_back(StartHost({"--root", root_, "install", package, "list.ini"}, environment,
                                PackagePath("out" + std::to_string(i))));
    }
    for (int i = 0; i < kHosts; ++i) {
      HostRun run = WaitHost(hosts[i], PackagePath("out" + std::to_string(i)));
      EXPECT_EQ(run.status, 0) << "host " << i << "\n" << run.out << run.err;
      support::StoredValue value =
          support::ReadRegistryValue("SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\Host" + std::to_string(i), "Value");
      // The hosts write to one store at the same time. A host that saved a store read before
      // another's change would wipe out that host's value.
      EXPECT_TRUE(value.found) << "host " << i;
    }
    // A host that found the target in use succeeds by recording a replacement, so the final
    // content is settled only after a restart.
    ASSERT_EQ(Host({"restart"}).status, 0);
    std::string now = support::ReadFile(DriverPath("shared.dll"));
    ASSERT_EQ(now.size(), 512u * 1024);
    EXPECT_EQ(now, std::string(now.size(), now[0])) << "torn";
    EXPECT_EQ(NewDriverEntries(), std::vector<std::string>{"shared.dll"});
  }
}

// Two hosts installing one new name in two cases at once (\Foo.dll and \FOO.DLL) leave one file, as Windows
// would: looking for the twin and placing the name are one step among the library's writers.
TEST_F(Reliability, HostsInstallingOneNameInTwoCasesAtOnceLeaveOneFile) {
  constexpr int kRounds = 100;
  constexpr std::size_t kBytes = 512 * 1024;
  const std::vector<std::string> spellings = {"Foo", "FOO"};
  for (std::size_t i = 0; i < spellings.size(); ++i) {
    std::string package = PackagePath("p" + std::to_string(i));
    support::MakeDirectory(package);
    support::WriteFile(package + "/v.dll", std::string(kBytes, static_cast<char>('a' + i)));
  }
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> hosts;
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      std::string package = PackagePath("p" + std::to_string(i));
      std::string target = "\\" + spellings[i] + std::to_string(round) + (i == 0 ? ".dll" : ".DLL");
      support::WriteFile(package + "/list.ini", "[CUSTOMFILES]\nv.dll " + target + " 1\n");
      hosts.push_back(StartHost({"--root", root_, "install", package, "list.ini"}, {}, PackagePath("out" + std::to_string(i))));
    }
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      HostRun run = WaitHost(hosts[i], PackagePath("out" + std::to_string(i)));
      EXPECT_EQ(run.status, 0) << run.out << run.err;
    }
    std::vector<std::string> twins;
    for (const std::string& name : NewDriverEntries()) {
      std::string folded = name;
      for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (folded == "foo" + std::to_string(round) + ".dll") twins.push_back(name);
    }
    ASSERT_EQ(twins.size(), 1u) << "two files for one Windows name";
    std::string content = support::ReadFile(DriverPath(twins[0]));
    EXPECT_TRUE(content == std::string(kBytes, 'a') || content == std::string(kBytes, 'b')) << "torn";
  }
}

TEST_F(Reliability, AttributesAreNeverChangedThroughALink) {
  std::string outside = PackagePath("outside.dll");
  support::WriteFile(outside, "outside");
  chmod(outside.c_str(), 0444);
  ASSERT_EQ(symlink(outside.c_str(), DriverPath("kept.dll").c_str()), 0);
  support::WriteFile(PackagePath("kept.dll"), "new");
  // Kept in mode 2, replaced in mode 1; each finds a read-only destination behind a link.
  WriteList("[CUSTOMFILES]\nkept.dll \\kept.dll 2\n");
  EXPECT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(ModeOf(outside), 0444) << "mode 2";
  WriteList("[CUSTOMFILES]\nkept.dll \\kept.dll 1\n");
  EXPECT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(ModeOf(outside), 0444) << "mode 1";
  EXPECT_EQ(support::ReadFile(DriverPath("kept.dll")), "new");
  EXPECT_EQ(support::ReadFile(outside), "outside");

  // A source behind a link in mode 3: the link's target is not made read-only.
  std::string target = PackagePath("target.dll");
  support::WriteFile(target, "target");
  chmod(target.c_str(), 0644);
  ASSERT_EQ(symlink(target.c_str(), PackagePath("linked.dll").c_str()), 0);
  WriteList("[CUSTOMFILES]\nlinked.dll \\linked.dll 3\n");
  EXPECT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(ModeOf(target), 0644);
  EXPECT_EQ(support::ReadFile(DriverPath("linked.dll")), "target");
  // As on Windows: the link itself took the read-only attribute, and the copy takes its target's.
  EXPECT_FALSE(support::IsReadOnly(DriverPath("linked.dll")));
  EXPECT_TRUE(Defaults().SetFileAttributes(PackagePath("linked.dll").c_str(), platform::kFileAttributeReadonly));
  EXPECT_EQ(ModeOf(target), 0644);
}

// --- The trace --------------------------------------------------------------------------------------------

// Runs body in a child process with SIGPIPE at its default action; how the child ended (exit status, or
// -signal).
int EndOfChild(const std::function<int()>& body) {
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    _exit(body());
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The trace descriptor a host hands over: a pipe or socket whose reader is gone never kills the caller nor
// changes the call's result, and a descriptor that names a file of the caller's is never written to.
TEST_F(Reliability, TheTraceDescriptorNeverKillsTheCallerNorWritesIntoItsFiles) {
  WriteList("[CUSTOMREG]\nOptions,Traced,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  enum class Kind { kPipe, kSocket };
  for (Kind kind : {Kind::kPipe, Kind::kSocket}) {
    SCOPED_TRACE(kind == Kind::kPipe ? "a pipe" : "a socket");
    int ends[2];
    ASSERT_EQ(kind == Kind::kPipe ? pipe(ends) : socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    // The reader is gone.
    close(ends[0]);
    setenv("CUSTOMCHECK_TRACE_FD", std::to_string(ends[1]).c_str(), 1);
    int ended = EndOfChild([&] {
      platform::RestoreDefaults();
      return CustomFileCheckUnderDir(PackageDir().c_str(), "list.ini");
    });
    unsetenv("CUSTOMCHECK_TRACE_FD");
    close(ends[1]);
    EXPECT_EQ(ended, CFC_SUCCESS) << "-13 is SIGPIPE";
    EXPECT_TRUE(support::ReadRegistryValue("SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\Options", "Traced").found);
  }

  // A live pipe takes the lines; a file of the caller's named by the variable gets none.
  std::string own = PackagePath("own-file.txt");
  support::WriteFile(own, "the caller's own\n");
  int file = open(own.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(file, 0);
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  for (int fd : {file, ends[1]}) {
    setenv("CUSTOMCHECK_TRACE_FD", std::to_string(fd).c_str(), 1);
    Defaults().OutputDebugString("Module.cpp(1) Function: a line");
  }
  unsetenv("CUSTOMCHECK_TRACE_FD");
  close(file);
  close(ends[1]);
  std::string piped;
  char chunk[256];
  for (ssize_t got; (got = read(ends[0], chunk, sizeof chunk)) > 0;) piped.append(chunk, static_cast<std::size_t>(got));
  close(ends[0]);
  EXPECT_EQ(piped, "Module.cpp(1) Function: a line\n");
  EXPECT_EQ(support::ReadFile(own), "the caller's own\n");
}

// --- What a killed writer leaves -----------------------------------------------------------------------------

// What writers killed at work left is taken away by a later run: temporary files no pending entry names and
// side names nobody holds, in the temporary and the driver directory. What a live writer holds, what a pending
// entry names and names of other patterns stay; show never lists a side name as a driver file.
TEST_F(Reliability, ALaterRunTakesAwayWhatKilledWritersLeft) {
  using platform::posix::SideName;
  const std::string orphan = TempDir() + "OST1a.tmp";
  const std::string named = TempDir() + "OST2b.tmp";
  const std::string tempSide = SideName(TempDir() + "OST3c.tmp");
  const std::string driverSide = SideName(DriverPath("gone.dll"));
  const std::string heldSide = SideName(DriverPath("held.dll"));
  const std::vector<std::string> others = {TempDir() + "OSTzz.tmp", TempDir() + "other.tmp", TempDir() + "OST12345.tmp",
                                           DriverPath("customcheck-x.dll")};
  for (const std::string& file : std::vector<std::string>{orphan, named, tempSide, driverSide, heldSide}) {
    support::WriteFile(file, "left");
  }
  for (const std::string& file : others) support::WriteFile(file, "not ours");
  ASSERT_TRUE(Defaults().MoveFileEx(named.c_str(), DriverPath("later.dll").c_str(), kAtRestart));
  // A writer at work holds its side name locked.
  int held = open(heldSide.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  HostRun shown = Host({"show"});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.find(".customcheck-"), std::string::npos) << shown.out;

  support::WriteFile(PackagePath("a.dll"), "a");
  WriteList("[CUSTOMFILES]\na.dll \\a.dll 1\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_FALSE(support::Exists(orphan));
  EXPECT_FALSE(support::Exists(tempSide));
  EXPECT_FALSE(support::Exists(driverSide));
  EXPECT_TRUE(support::Exists(named)) << "a pending entry's source";
  EXPECT_TRUE(support::Exists(heldSide)) << "a live writer's side name";
  for (const std::string& file : others) EXPECT_TRUE(support::Exists(file)) << file;
  close(held);

  // While another writer has temporary files at work (it holds temp.lock shared), they are left alone.
  support::WriteFile(orphan, "left");
  int writer = open(support::MachinePath(platform::posix::Place::kTempFilesLock).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(flock(writer, LOCK_SH), 0);
  customcheck::TempPathCache[0] = '\0';
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_TRUE(support::Exists(orphan));
  close(writer);
  customcheck::TempPathCache[0] = '\0';
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_FALSE(support::Exists(orphan));
}

// A writer with a temporary file at work holds temp.lock shared until its run ends, so that another run
// never takes that file for a killed writer's; its run's end lets go.
TEST_F(Reliability, AWriterHoldsItsTemporaryFilesUntilItsRunEnds) {
  const std::string lock = support::MachinePath(platform::posix::Place::kTempFilesLock);
  auto exclusiveNow = [&] {
    int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return free;
  };
  Defaults().BeginRun();
  char name[platform::kPathChars] = {};
  ASSERT_NE(Defaults().GetTempFileName(TempDir().c_str(), "OST", 0, name), 0u);
  EXPECT_FALSE(exclusiveNow()) << "held while the run works with its file";
  EXPECT_EQ(Defaults().EndRun(), 0);
  EXPECT_TRUE(exclusiveNow()) << "let go when the run ends";
}

// --- The machine root ----------------------------------------------------------------------------------------

TEST_F(Reliability, ARelativeRootIsMadeAbsoluteBeforeAnythingRecordsIt) {
  std::string saved = fs::current_path().string();
  // From the directory above the root the name "machine" means root_. From here until the state is
  // restored only EXPECT is used, as an ASSERT would return and leave a wrong directory and root
  // to later tests.
  fs::current_path(fs::path(root_).parent_path());
  setenv("CUSTOMCHECK_ROOT", "machine", 1);
  EXPECT_EQ(platform::posix::MachineRoot(), root_);
  support::WriteFile(TempDir() + "OST1.tmp", "new");
  // Relative paths go in; the result is kept and asserted only after the directory and the
  // variable are back.
  bool recorded = Defaults().MoveFileEx("machine/temp/OST1.tmp", "machine/spool/drivers/w32x86/a.dll", kAtRestart);
  // Anything still relative would now resolve below the package directory, so the entry is applied
  // from here.
  fs::current_path(PackageDir());
  EXPECT_EQ(platform::posix::MachineRoot(), root_) << "the same root from another directory";
  std::vector<platform::posix::AppliedRename> applied;
  EXPECT_EQ(platform::posix::ApplyPendingRenames(&applied), 0u);
  fs::current_path(saved);
  setenv("CUSTOMCHECK_ROOT", root_.c_str(), 1);
  ASSERT_TRUE(recorded);
  ASSERT_EQ(applied.size(), 1u);
  EXPECT_EQ(applied[0].rename.source, TempDir() + "OST1.tmp");
  EXPECT_EQ(applied[0].error, 0u);
  EXPECT_EQ(support::ReadFile(DriverPath("a.dll")), "new");
}

// The names in a directory, to tell that nothing was made there.
std::set<std::string> Listing(const std::string& directory) {
  std::set<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
  return names;
}

// A machine root that another user made first, in a folder all may write to (a sticky /tmp): that user's
// pending list named a file elsewhere, which root's restart moved there. Refused as a whole, as ssh and sudo
// refuse such files: by the host with one line that names the path and why (77), by the library with 5 for
// every place (so the export fails with 2), and nothing is moved, written or created in it.
TEST_F(Reliability, AMachineRootAnotherUserMadeIsRefused) {
  constexpr uid_t kNobody = 65534;
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user in a child process";
  const std::string shared = PackagePath("shared");
  support::MakeDirectory(shared);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  const std::string victim = PackagePath("victim.conf");
  support::WriteFile(victim, "precious");
  const std::string root = shared + "/machine";
  // The other user, reaching the shared folder through a descriptor opened here (the folders above it are
  // none of this test's business): its root, its temporary file, and a list that moves it onto the victim.
  int folder = open(shared.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  const std::string list = root + "/temp/OST1.tmp\t" + victim + "\n";
  pid_t other = fork();
  if (other == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    umask(022);
    if (mkdirat(folder, "machine", 0755) != 0 || mkdirat(folder, "machine/temp", 0755) != 0) _exit(3);
    int temp = openat(folder, "machine/temp/OST1.tmp", O_WRONLY | O_CREAT | O_EXCL, 0644);
    int pending = openat(folder, "machine/pending-renames", O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (temp < 0 || pending < 0 || write(temp, "planted", 7) != 7 ||
        write(pending, list.data(), list.size()) != static_cast<ssize_t>(list.size())) {
      _exit(4);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(other, &status, 0);
  close(folder);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"restart"}, {"show"}, {"install", PackageDir(), "list.ini"}}) {
    std::string outputs = PackagePath("refused");
    std::vector<std::string> args = {"--root", root};
    args.insert(args.end(), command.begin(), command.end());
    HostRun run = WaitHost(StartHost(args, {}, outputs), outputs);
    EXPECT_EQ(run.status, 77) << command[0];
    EXPECT_EQ(run.err, "customcheck: refusing the machine root '" + root + "': the machine root '" + root +
                           "' belongs to another user (uid 65534)\n")
        << command[0];
  }
  setenv("CUSTOMCHECK_ROOT", root.c_str(), 1);
  std::vector<platform::posix::AppliedRename> applied;
  EXPECT_EQ(platform::posix::ApplyPendingRenames(&applied), platform::kErrorAccessDenied);
  WriteList("[CUSTOMREG]\nOptions,Mask,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  EXPECT_EQ(CallExport(), CFC_PATH_FAILURE) << "the driver directory cannot be had";
  setenv("CUSTOMCHECK_ROOT", root_.c_str(), 1);
  EXPECT_EQ(support::ReadFile(victim), "precious");
  EXPECT_EQ(Listing(root), (std::set<std::string>{"pending-renames", "temp"})) << "nothing made in it";
}

// Each place of the machine and the way down to it: a link on the way (a spool link planted in the root made an
// install write into its target), or a directory or file that others than its owner may write to, is refused
// with a line that names it (77 from the host, 5 from the library for that place and nothing written).
TEST_F(Reliability, APlaceReachedThroughALinkOrWritableByOthersIsRefused) {
  enum class Damage { kSpoolLink, kRootOpen, kDriverDirectoryOpen, kTempOpen, kStoreOpen };
  for (Damage damage : {Damage::kSpoolLink, Damage::kRootOpen, Damage::kDriverDirectoryOpen, Damage::kTempOpen,
                        Damage::kStoreOpen}) {
    SCOPED_TRACE(static_cast<int>(damage));
    FreshMachine();
    root_ = platform::posix::MachineRoot();
    customcheck::TempPathCache[0] = '\0';
    const std::string elsewhere = PackagePath("elsewhere");
    const std::string spool = root_ + "/spool";
    const std::string drivers = spool + "/drivers/w32x86";
    const std::string temp = root_ + "/temp";
    const std::string store = root_ + "/registry.reg";
    support::MakeDirectory(elsewhere + "/drivers/w32x86");
    support::WriteFile(PackagePath("a.dll"), "a");
    WriteList("[CUSTOMREG]\nOptions,Mask,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\na.dll \\a.dll 1\n");
    std::string problem;
    int result = CFC_PATH_FAILURE;  // the export's: the driver directory, or the temporary one, cannot be had
    switch (damage) {
      case Damage::kSpoolLink:
        fs::remove_all(spool);
        fs::create_directory_symlink(elsewhere, spool);
        problem = "'" + spool + "' is a symbolic link, and the machine's places are never reached through one";
        break;
      case Damage::kRootOpen:
        chmod(root_.c_str(), 0777);
        problem = "others than its owner may write to the machine root '" + root_ + "' (mode 0777)";
        break;
      case Damage::kDriverDirectoryOpen:
        chmod(drivers.c_str(), 0757);
        problem = "others than its owner may write to '" + drivers + "' (mode 0757)";
        break;
      case Damage::kTempOpen:
        chmod(temp.c_str(), 01777);
        problem = "others than its owner may write to '" + temp + "' (mode 1777)";
        break;
      case Damage::kStoreOpen:
        support::WriteFile(store, "REGEDIT4\r\n\r\n");
        chmod(store.c_str(), 0666);
        problem = "others than its owner may write to '" + store + "' (mode 0666)";
        result = CFC_REGISTRY_FAILURE;
        break;
    }
    HostRun run = Host({"install", PackageDir(), "list.ini"});
    EXPECT_EQ(run.status, 77);
    EXPECT_EQ(run.err, "customcheck: refusing the machine root '" + root_ + "': " + problem + "\n");
    EXPECT_EQ(platform::posix::MachineProblem(), problem);
    EXPECT_EQ(CallExport(), result);
    EXPECT_FALSE(support::Exists(elsewhere + "/drivers/w32x86/a.dll")) << "nothing written through the link";
    EXPECT_TRUE(result != CFC_PATH_FAILURE || !support::Exists(drivers + "/a.dll"));
    EXPECT_TRUE(damage != Damage::kStoreOpen || support::ReadFile(store) == "REGEDIT4\r\n\r\n");
    chmod(root_.c_str(), 0700);
  }
}

// Whom a file's write bits let in: all users, or a group that is not its owner's own (a group unknown here,
// say), and another owner than this user and root.
TEST(Trust, WriteBitsAndOwners) {
  struct stat info = {};
  info.st_uid = geteuid();
  info.st_gid = 4000000;  // no such group
  const std::pair<mode_t, bool> modes[] = {{0755, true}, {0700, true}, {0644, true}, {0757, false},
                                           {0775, false}, {01777, false}, {0666, false}};
  for (const auto& [mode, trusted] : modes) {
    info.st_mode = S_IFDIR | mode;
    EXPECT_EQ(platform::posix::Distrust("/m", info).empty(), trusted) << std::oct << mode;
  }
  info.st_mode = S_IFREG | 0644;
  info.st_uid = 0;
  EXPECT_EQ(platform::posix::Distrust("/m", info), "") << "root's own";
  info.st_uid = geteuid() == 12345 ? 12346 : 12345;
  EXPECT_EQ(platform::posix::Distrust("/m", info), "'/m' belongs to another user (uid " + std::to_string(info.st_uid) + ")");
}

// The next start moves only the machine's own temporary files (OSTxxxx.tmp in its temporary directory, regular
// files) onto places below the root reached without a link: any other entry is refused (error 5) and what it
// names is left alone.
TEST_F(Reliability, ARestartMovesOnlyTheMachinesOwnTemporaryFilesOntoPlacesBelowTheRoot) {
  const std::string victim = PackagePath("victim.conf");
  support::WriteFile(victim, "precious");
  const std::string outsideFile = PackagePath("OST7.tmp");
  support::WriteFile(outsideFile, "outside");
  support::WriteFile(TempDir() + "OST1.tmp", "to the victim");
  support::WriteFile(TempDir() + "OST2.tmp", "through a link");
  ASSERT_EQ(symlink(victim.c_str(), (TempDir() + "OST3.tmp").c_str()), 0);
  support::WriteFile(TempDir() + "notours.tmp", "not a temporary file's name");
  support::WriteFile(TempDir() + "OST4.tmp", "new");
  fs::create_directory_symlink(PackageDir(), DriverPath("linked"));
  const std::vector<std::pair<std::string, std::string>> refused = {
      {outsideFile, DriverPath("a.dll")},                 // a source outside the temporary directory
      {TempDir() + "OST1.tmp", victim},                   // a destination outside the root
      {TempDir() + "OST2.tmp", DriverPath("linked/victim.conf")},  // below the root, through a link
      {TempDir() + "OST3.tmp", DriverPath("b.dll")},      // a source that is a link
      {TempDir() + "notours.tmp", DriverPath("c.dll")},   // a name the machine never gives
  };
  std::string list;
  for (const auto& [from, to] : refused) list += from + "\t" + to + "\n";
  list += TempDir() + "OST4.tmp\t" + DriverPath("d.dll") + "\n";
  support::WriteFile(support::MachinePath(platform::posix::Place::kPendingRenames), list);
  std::vector<platform::posix::AppliedRename> applied;
  ASSERT_EQ(platform::posix::ApplyPendingRenames(&applied), 0u);
  ASSERT_EQ(applied.size(), refused.size() + 1);
  for (std::size_t i = 0; i < refused.size(); ++i) {
    EXPECT_EQ(applied[i].error, platform::kErrorAccessDenied) << refused[i].first << " -> " << refused[i].second;
  }
  EXPECT_EQ(applied.back().error, 0u);
  EXPECT_EQ(support::ReadFile(DriverPath("d.dll")), "new");
  EXPECT_EQ(support::ReadFile(victim), "precious");
  EXPECT_EQ(support::ReadFile(outsideFile), "outside");
  EXPECT_FALSE(support::Exists(DriverPath("a.dll")));
  EXPECT_FALSE(support::Exists(DriverPath("b.dll")));
  EXPECT_FALSE(support::Exists(DriverPath("c.dll")));
  EXPECT_EQ(support::ReadFile(TempDir() + "OST2.tmp"), "through a link");
  EXPECT_EQ(List(), "");
}

// --- What the host says --------------------------------------------------------------------------------------

// A restart while an install runs takes the entries recorded before it away: the install's own entry is told by
// its temporary file and destination, not by where it stands in the list.
TEST_F(Reliability, TheInstallReportFindsItsOwnReplacementWhileARestartRuns) {
  for (int i = 1; i <= 2; ++i) {
    std::string temp = TempDir() + "OST" + std::to_string(i) + ".tmp";
    support::WriteFile(temp, "earlier " + std::to_string(i));
    ASSERT_TRUE(Defaults().MoveFileEx(temp.c_str(), DriverPath("earlier" + std::to_string(i)).c_str(), kAtRestart));
  }
  support::WriteFile(PackagePath("busy.dll"), "new");
  support::WriteFile(DriverPath("busy.dll"), "old");
  WriteList("[CUSTOMFILES]\nbusy.dll \\busy.dll 1\n");
  support::InUse held(DriverPath("busy.dll"));
  std::string outputs = PackagePath("stopped");
  // Stopped once its temporary copy is in place, before the copy is recorded.
  pid_t install = StartHost({"--root", root_, "install", PackageDir(), "list.ini"},
                            {Preload(), "CUSTOMCHECK_SHIM_STOP_AFTER=rename:1"}, outputs);
  int status = 0;
  ASSERT_EQ(waitpid(install, &status, WUNTRACED), install);
  ASSERT_TRUE(WIFSTOPPED(status));
  HostRun restart = Host({"restart"});
  EXPECT_EQ(restart.status, 0) << restart.err;
  kill(install, SIGCONT);
  HostRun run = WaitHost(install, outputs);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("busy.dll -> \\busy.dll: waits for the next start"), std::string::npos) << run.out;
  std::vector<platform::posix::PendingRename> pending;
  ASSERT_EQ(platform::posix::ReadPendingRenames(&pending), 0u);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].destination, DriverPath("busy.dll"));
}

TEST_F(Reliability, RestartTellsFailuresAndKeepsLinesItCannotRead) {
  support::WriteFile(TempDir() + "OST1.tmp", "new");
  support::WriteFile(support::MachinePath(platform::posix::Place::kPendingRenames),
                     TempDir() + "OST1.tmp\t" + DriverPath("a.dll") + "\n" +
                     "no tab here\n" +
                     TempDir() + "OST2.tmp\t" + DriverPath("b.dll") + "\n" +
                     "relative\tpaths\n");
  HostRun show = Host({"show"});
  EXPECT_EQ(show.status, 0);
  EXPECT_NE(show.out.find("(line 2, not understood and kept: 'no tab here')"), std::string::npos) << show.out;
  HostRun restart = Host({"restart"});
  EXPECT_EQ(restart.status, 1);
  EXPECT_EQ(restart.out, "replaced " + DriverPath("a.dll") + " with " + TempDir() + "OST1.tmp\n");
  EXPECT_NE(restart.err.find("could not replace " + DriverPath("b.dll") + " with " + TempDir() + "OST2.tmp (error 2)"),
            std::string::npos)
      << restart.err;
  EXPECT_NE(restart.err.find("line 2 of "), std::string::npos) << restart.err;
  EXPECT_NE(restart.err.find("line 4 of "), std::string::npos) << restart.err;
  EXPECT_EQ(List(), "no tab here\nrelative\tpaths\n") << "the lines that record nothing are kept";
  EXPECT_EQ(support::ReadFile(DriverPath("a.dll")), "new");
}

TEST_F(Reliability, AMachineRootThatCannotBeUsedIsAClearError) {
  std::string file = PackagePath("a-file");
  support::WriteFile(file, "not a directory");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"show"}, {"restart"}, {"install", PackageDir(), "list.ini"}, {"plan", PackageDir(), "list.ini"}}) {
    std::string outputs = PackagePath("root-file");
    // The root is given here by hand because Host would pass the test's own machine root.
    std::vector<std::string> args = {"--root", file};
    args.insert(args.end(), command.begin(), command.end());
    HostRun run = WaitHost(StartHost(args, {}, outputs), outputs);
    EXPECT_EQ(run.status, 66) << command[0];
    EXPECT_EQ(run.err, "customcheck: the machine root '" + file + "' is not a directory\n") << command[0];
    EXPECT_EQ(run.out, "");
  }
  EXPECT_EQ(support::ReadFile(file), "not a directory");

  // No root given and no HOME: nothing to fall back on (never the working directory).
  WriteList("[CUSTOMFILES]\n0 0 0\n");
  std::string outputs = PackagePath("no-home");
  // Copied into a string before the unsetenv, after which the pointer from getenv may no longer be
  // used.
  std::string saved = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  unsetenv("CUSTOMCHECK_ROOT");
  unsetenv("HOME");
  setenv("XDG_DATA_HOME", "relative/data", 1);
  // Started without --root, so the host has only its environment to go by, and StartHost copies
  // that from this process as changed above.
  HostRun run = WaitHost(StartHost({"install", PackageDir(), "list.ini"}, {}, outputs), outputs);
  unsetenv("XDG_DATA_HOME");
  if (!saved.empty()) setenv("HOME", saved.c_str(), 1);
  setenv("CUSTOMCHECK_ROOT", root_.c_str(), 1);
  EXPECT_EQ(run.status, 64);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("HOME is not set"), std::string::npos) << run.err;
  EXPECT_FALSE(support::Exists("relative")) << "the relative XDG_DATA_HOME is ignored";
}

// Without a machine root there is no place below it: no path is formed from the empty root (which would put
// the machine at the file system's own root), every operation that needs a place fails with 3, and a whole
// install makes nothing anywhere.
TEST_F(Reliability, WithoutAMachineRootNothingIsMadeAnywhere) {
  using platform::posix::Place;
  support::WriteFile(PackagePath("a.dll"), "a");
  WriteList("[CUSTOMREG]\nOptions,Mask,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\na.dll \\a.dll 0\n");
  std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
  unsetenv("CUSTOMCHECK_ROOT");
  setenv("HOME", "/home/author", 1);
  setenv("XDG_DATA_HOME", "data", 1);
  EXPECT_EQ(platform::posix::MachineRoot(), "/home/author/.local/share/customcheck")
      << "a relative XDG_DATA_HOME is ignored";
  unsetenv("HOME");
  EXPECT_EQ(platform::posix::MachineRoot(), "");
  EXPECT_NE(platform::posix::MachineRootProblem(), "");

  std::string working = fs::current_path();
  std::set<std::string> top = Listing("/");
  std::set<std::string> here = Listing(working);
  std::set<std::string> package = Listing(PackageDir());
  for (Place place : {Place::kRoot, Place::kSpool, Place::kDriverDirectory, Place::kTempDirectory,
                      Place::kRegistryStore, Place::kPendingRenames, Place::kPendingJournal, Place::kRegistryLock,
                      Place::kPendingRenamesLock}) {
    std::string path = "unchanged";
    EXPECT_EQ(platform::posix::PlacePath(place, &path), platform::kErrorPathNotFound) << static_cast<int>(place);
    EXPECT_EQ(path, "unchanged");
  }
  char buffer[platform::kPathChars] = {};
  platform::Dword needed = 0;
  EXPECT_FALSE(Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, buffer, sizeof buffer, &needed));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorPathNotFound);
  EXPECT_EQ(Defaults().GetTempPath(sizeof buffer, buffer), 0u);
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorPathNotFound);
  EXPECT_FALSE(Defaults().MoveFileEx(PackagePath("a.dll").c_str(), "C:\\a.dll", kAtRestart));
  EXPECT_EQ(Defaults().GetLastError(), platform::kErrorPathNotFound);
  platform::RegistryKey key = nullptr;
  EXPECT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\Any", &key),
            static_cast<platform::Long>(platform::kErrorPathNotFound));
  std::vector<platform::posix::AppliedRename> applied;
  EXPECT_EQ(platform::posix::ApplyPendingRenames(&applied), platform::kErrorPathNotFound);
  std::vector<platform::posix::PendingRename> pending;
  EXPECT_EQ(platform::posix::ReadPendingRenames(&pending), platform::kErrorPathNotFound);
  EXPECT_EQ(CallExport(), CFC_PATH_FAILURE) << "the driver directory cannot be had";

  unsetenv("XDG_DATA_HOME");
  if (!savedHome.empty()) setenv("HOME", savedHome.c_str(), 1);
  setenv("CUSTOMCHECK_ROOT", root_.c_str(), 1);
  EXPECT_EQ(Listing("/"), top) << "nothing made at the file system's root";
  EXPECT_EQ(Listing(working), here) << "nothing made in the working directory";
  EXPECT_EQ(Listing(PackageDir()), package) << "nothing made in the package";
}

}  // namespace
