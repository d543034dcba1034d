// The host killed at random moments while it installs large files and writes values, and two hosts
// installing different packages into one machine at once: nothing is torn and nothing is lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "RegistryStore.h"
#include "TestMachine.h"
#include "posix/MachineRoot.h"

extern char** environ;

namespace {

constexpr int kFiles = 6;
constexpr std::size_t kFileBytes = 2 << 20;

pid_t StartHost(const std::vector<std::string>& args) {
  std::vector<std::string> command = {CUSTOMCHECK_HOST};
  command.insert(command.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : command) argv.push_back(&arg[0]);
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = -1;
  EXPECT_EQ(posix_spawn(&child, CUSTOMCHECK_HOST, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Exit status, or -signal.
int Wait(pid_t child) {
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The content of file i in version v: large, and different in every byte position between versions.
std::string Content(int i, int version) {
  std::string text(kFileBytes, '\0');
  for (std::size_t at = 0; at < text.size(); ++at) text[at] = static_cast<char>((at * 31 + i * 7 + version * 101) & 0xFF);
  return text;
}

std::uint32_t ValueOf(int i, int version) { return static_cast<std::uint32_t>(version * 1000 + i); }

class PosixCrash : public support::TestMachine {
 protected:
  void WritePackage(const std::string& directory, const std::string& prefix, int version) {
    support::MakeDirectory(directory);
    std::string list = "[CUSTOMREG]\n";
    for (int i = 0; i < 4; ++i) {
      list += prefix + ",V" + std::to_string(i) + ",0,0," + std::to_string(ValueOf(i, version)) + "\n";
    }
    list += "0,0,0,0,0\n[CUSTOMFILES]\n";
    for (int i = 0; i < kFiles; ++i) {
      std::string name = prefix + std::to_string(i) + ".bin";
      support::WriteFile(directory + "/" + name, Content(i, version));
      list += name + " \\" + name + " 1\n";
    }
    support::WriteFile(directory + "/list.ini", list);
  }

  // Every destination holds one version whole, and every value one version's data; returns the versions
  // seen of the files.
  std::vector<int> CheckWhole(const std::string& prefix, const std::vector<int>& versions) {
    std::vector<int> seen;
    for (int i = 0; i < kFiles; ++i) {
      std::string path = DriverPath(prefix + std::to_string(i) + ".bin");
      std::string now = support::ReadFile(path);
      int match = -1;
      for (int version : versions) {
        if (now == Content(i, version)) match = version;
      }
      EXPECT_NE(match, -1) << path << " is torn (" << now.size() << " bytes)";
      seen.push_back(match);
    }
    platform::posix::RegistryStore store;
    EXPECT_EQ(platform::posix::ReadRegistryStore(&store), 0u) << "the store parses";
    // Every value was written by an earlier complete run, so each is there, of one of the versions.
    auto key = store.Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\" + prefix);
    EXPECT_NE(key, platform::posix::RegistryStore::kNoKey) << "the values of " << prefix << " are lost";
    if (key == platform::posix::RegistryStore::kNoKey) return seen;
    EXPECT_EQ(store.ValuesOf(key).size(), 4u);
    for (int i = 0; i < 4; ++i) {
      auto value = store.FindValue(key, "V" + std::to_string(i));
      EXPECT_TRUE(value.has_value()) << "V" << i << " is lost";
      if (!value) continue;
      EXPECT_EQ(value->data.size(), 4u) << "V" << i;
      std::uint32_t data = 0;
      std::memcpy(&data, value->data.data(), std::min<std::size_t>(4, value->data.size()));
      bool known = false;
      for (int version : versions) known = known || data == ValueOf(i, version);
      EXPECT_TRUE(known) << "V" << i << " = " << data;
    }
    return seen;
  }
};

TEST_F(PosixCrash, KilledAtRandomMomentsTheHostLeavesEveryFileAndValueWhole) {
  std::string package = PackagePath("pkg");
  std::string root = platform::posix::MachineRoot();
  WritePackage(package, "crash", 0);
  auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Wait(StartHost({"--root", root, "install", package, "list.ini"})), 0);
  // Kills land anywhere in a run: while it starts, copies, writes values, or after it has ended.
  auto full = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
  std::uniform_int_distribution<long> moment(0, full.count() * 2 + 1);
  std::mt19937 random(20261223);
  int interrupted = 0;
  constexpr int kRounds = 30;
  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int version = round % 2;
    WritePackage(package, "crash", version);
    pid_t host = StartHost({"--root", root, "install", package, "list.ini"});
    usleep(static_cast<useconds_t>(moment(random)));
    kill(host, SIGKILL);
    if (Wait(host) == -SIGKILL) ++interrupted;
    CheckWhole("crash", {0, 1});
    // A rerun completes and leaves the new version, and nothing else: a side name that the killed copy had
    // just given its new file is taken over and renamed into place.
    ASSERT_EQ(Wait(StartHost({"--root", root, "install", package, "list.ini"})), 0);
    EXPECT_EQ(CheckWhole("crash", {version}), std::vector<int>(kFiles, version));
    for (const auto& entry : std::filesystem::directory_iterator(DriverDir())) {
      if (entry.path().filename() == "3") continue;  // the spooler's own
      EXPECT_EQ(entry.path().filename().string().rfind("crash", 0), 0u) << "stray " << entry.path();
    }
    if (HasFailure()) return;
  }
  std::printf("crash test: %d rounds, %d installs killed while they ran, every file and value whole\n", kRounds,
              interrupted);
  EXPECT_GT(interrupted, 0) << "no kill landed while the host was working";
}

TEST_F(PosixCrash, TwoHostsInstallingIntoOneMachineAtOnceBothKeepEverything) {
  std::string root = platform::posix::MachineRoot();
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    WritePackage(PackagePath("one"), "one", round);
    WritePackage(PackagePath("two"), "two", round + 10);
    pid_t first = StartHost({"--root", root, "install", PackagePath("one"), "list.ini"});
    pid_t second = StartHost({"--root", root, "install", PackagePath("two"), "list.ini"});
    ASSERT_EQ(Wait(first), 0);
    ASSERT_EQ(Wait(second), 0);
    EXPECT_EQ(CheckWhole("one", {round}), std::vector<int>(kFiles, round));
    EXPECT_EQ(CheckWhole("two", {round + 10}), std::vector<int>(kFiles, round + 10));
    for (int i = 0; i < 4; ++i) {
      for (const auto& [prefix, version] : {std::pair<std::string, int>{"one", round}, {"two", round + 10}}) {
        support::StoredValue value =
            support::ReadRegistryValue("SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\" + prefix, "V" + std::to_string(i));
        ASSERT_TRUE(value.found) << prefix << " V" << i;
        std::uint32_t data = 0;
        std::memcpy(&data, value.data.data(), 4);
        EXPECT_EQ(data, ValueOf(i, version)) << prefix << " V" << i;
      }
    }
  }
}

}  // namespace
