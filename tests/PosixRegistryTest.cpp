// The posix machine's registry store: its REGEDIT4 text, names without regard to case, a store that cannot be
// parsed or written, and that nothing is lost when writers crash or write at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "HostProcess.h"
#include "RegistryStore.h"
#include "SyscallSeam.h"
#include "TestMachine.h"
#include "posix/Lock.h"
#include "posix/MachineRoot.h"

namespace {

using platform::Defaults;
using platform::posix::RegistryStore;

class PosixRegistry : public support::TestMachine {
 protected:
  // Opens or creates a key below HKEY_LOCAL_MACHINE and sets one value in it, as the writer does.
  platform::Long Set(const std::string& key, const std::string& name, platform::Dword type, const std::string& data) {
    platform::RegistryKey handle = nullptr;
    platform::Long status = Defaults().RegCreateKey(platform::HkeyLocalMachine(), key.c_str(), &handle);
    if (status != 0) return status;
    status = Defaults().RegSetValueEx(handle, name.c_str(), 0, type,
                                      reinterpret_cast<const unsigned char*>(data.data()),
                                      static_cast<platform::Dword>(data.size()));
    Defaults().RegCloseKey(handle);
    return status;
  }
  std::string Store() { return support::ReadFile(support::MachinePath(platform::posix::Place::kRegistryStore)); }
  static int Sections(const std::string& text) {
    int count = 0;
    for (std::size_t at = text.find("; appended by customcheck: "); at != std::string::npos;
         at = text.find("; appended by customcheck: ", at + 1)) {
      ++count;
    }
    return count;
  }
};

TEST_F(PosixRegistry, TheWorkedExampleReadsAsRegedit4) {
  WriteList(
      "[CUSTOMREG]\nOptions,RetryCount,0,0,3\nOptions,Display Name,1,0,Front tray\nOptions,Mask,0,x, -1\n0,0,0,0,0\n"
      "[CUSTOMFILES]\n0 0 0\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  EXPECT_EQ(Store(),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0]\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\Options]\r\n"
            "\"RetryCount\"=dword:00000003\r\n"
            "\"Display Name\"=\"Front tray\"\r\n"
            "\"Mask\"=dword:ffffffff\r\n\r\n");
}

TEST_F(PosixRegistry, TextsAreEscapedAndNamesKeepTheirFirstCase) {
  ASSERT_EQ(Set("SOFTWARE\\Vendor\\Options", "Path", platform::kRegSz, "C:\\dir \"x\""), 0);
  ASSERT_EQ(Set("software\\VENDOR\\options", "PATH", platform::kRegSz, "again"), 0);
  ASSERT_EQ(Set("Software\\Vendor\\Options", "Raw", 3, std::string("\x00\x01\xfe", 3)), 0);
  ASSERT_EQ(Set("Software\\Vendor\\Options", "Lines", platform::kRegSz, "a\r\nb"), 0);
  std::string text = Store();
  EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Options]\r\n\"Path\"=\"again\"\r\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("VENDOR"), std::string::npos);
  EXPECT_NE(text.find("\"Raw\"=hex:00,01,fe\r\n"), std::string::npos);
  EXPECT_NE(text.find("\"Lines\"=hex(1):61,0d,0a,62\r\n"), std::string::npos) << "a line break would split the line";
  ASSERT_EQ(Set("SOFTWARE\\Vendor\\Options", "Path", platform::kRegSz, "C:\\dir \"x\""), 0);
  EXPECT_NE(Store().find("\"Path\"=\"C:\\\\dir \\\"x\\\"\"\r\n"), std::string::npos);

  // What is written reads back the same.
  RegistryStore store;
  std::size_t line = 0;
  ASSERT_TRUE(platform::posix::ParseRegistryText(Store(), &store, &line)) << line;
  EXPECT_EQ(platform::posix::FormatRegistryText(store), Store());
  auto key = store.Find("hkey_local_machine\\software\\vendor\\options");
  ASSERT_NE(key, RegistryStore::kNoKey);
  std::vector<platform::posix::RegistryValue> values = store.ValuesOf(key);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0].data, "C:\\dir \"x\"");
  EXPECT_EQ(values[2].data, "a\r\nb");
}

TEST_F(PosixRegistry, AStoreThatCannotBeParsedIsNeverReplaced) {
  const std::string broken = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\r\n\"Half\"=dword:zz\r\n";
  support::MakeDirectory(platform::posix::MachineRoot());
  support::WriteFile(support::MachinePath(platform::posix::Place::kRegistryStore), broken);
  platform::RegistryKey key = nullptr;
  EXPECT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\New", &key), platform::kErrorBadDb);
  EXPECT_EQ(Store(), broken);
  WriteList("[CUSTOMREG]\nK,V,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\n\tCan't create a registry key: "
                             "`SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\K'. (ErrorCode = 1009)");
  EXPECT_EQ(Store(), broken);

  std::size_t line = 0;
  RegistryStore store;
  for (const char* text : {"REGEDIT5\r\n", "REGEDIT4\r\n\"Orphan\"=\"x\"\r\n", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\nnoise\r\n",
                           "REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\A]\r\n", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=-\r\n"}) {
    EXPECT_FALSE(platform::posix::ParseRegistryText(text, &store, &line)) << text;
  }
  EXPECT_TRUE(platform::posix::ParseRegistryText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"V\"=hex:01,\\\n  02\n",
                                                 &store, &line));
  EXPECT_EQ(store.ValuesOf(store.Find("HKEY_LOCAL_MACHINE\\A"))[0].data, std::string("\x01\x02", 2));
}

TEST_F(PosixRegistry, AStoreThatCannotBeWritten) {
  // The machine root is a file: there is no directory to keep the store in.
  std::string root = PackagePath("machine-file");
  support::WriteFile(root, "not a directory");
  setenv("CUSTOMCHECK_ROOT", root.c_str(), 1);
  platform::RegistryKey key = nullptr;
  EXPECT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\X", &key),
            static_cast<platform::Long>(platform::kErrorDirectory));
  EXPECT_EQ(support::ReadFile(root), "not a directory");
}

TEST_F(PosixRegistry, AStoreBehindALinkIsNotFollowed) {
  support::MakeDirectory(platform::posix::MachineRoot());
  std::string elsewhere = PackagePath("elsewhere.reg");
  support::WriteFile(elsewhere, "REGEDIT4\r\n\r\n");
  ASSERT_EQ(symlink(elsewhere.c_str(), support::MachinePath(platform::posix::Place::kRegistryStore).c_str()), 0);
  EXPECT_NE(Set("SOFTWARE\\X", "V", platform::kRegDword, std::string(4, '\0')), 0);
  EXPECT_EQ(support::ReadFile(elsewhere), "REGEDIT4\r\n\r\n");
}

// Sets V<index> = data below key as the writer does, or ends this child process.
void SetOrExit(const std::string& key, int index, std::uint32_t data) {
  platform::RegistryKey handle = nullptr;
  if (Defaults().RegCreateKey(platform::HkeyLocalMachine(), key.c_str(), &handle) != 0) _exit(2);
  std::string name = "V" + std::to_string(index);
  if (Defaults().RegSetValueEx(handle, name.c_str(), 0, platform::kRegDword,
                               reinterpret_cast<const unsigned char*>(&data), 4) != 0) {
    _exit(3);
  }
  Defaults().RegCloseKey(handle);
}

// Writes values V0..V(count-1) = generation, again and again, until killed; once the first value is stored it
// writes a byte to ready.
[[noreturn]] void WriteForever(const std::string& key, int count, int ready) {
  for (std::uint32_t generation = 1;; ++generation) {
    for (int i = 0; i < count; ++i) {
      SetOrExit(key, i, generation);
      if (ready >= 0) {
        char stored = 1;
        if (write(ready, &stored, 1) != 1) _exit(4);
        close(ready);
        ready = -1;
      }
    }
  }
}

// Killed while it writes, be the store small (written whole at each change) or large (changes appended to it).
TEST_F(PosixRegistry, AWriterKilledAtAnyMomentLeavesAStoreThatParses) {
  constexpr int kValues = 8;
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "a large store" : "a small store");
    FreshMachine();
    if (large) support::SeedLargeStore();
    std::mt19937 random(12345);
    std::uniform_int_distribution<useconds_t> delay(0, 20000);
    std::vector<std::uint32_t> before(kValues, 0);  // each value after the round before; 0 while absent
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        close(ready[0]);
        WriteForever("SOFTWARE\\Crash", kValues, ready[1]);
      }
      close(ready[1]);
      // The delay starts at the writer's first stored value, so that the kill lands while it writes however
      // slow the disk is.
      char stored = 0;
      bool started = read(ready[0], &stored, 1) == 1;
      close(ready[0]);
      if (started) usleep(delay(random));
      kill(child, SIGKILL);
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(started) << "the writer stored nothing";
      ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own with " << WEXITSTATUS(status);
      RegistryStore store;
      ASSERT_EQ(platform::posix::ReadRegistryStore(&store), 0u);
      auto key = store.Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Crash");
      ASSERT_NE(key, RegistryStore::kNoKey) << "the key of the value stored before the kill is lost";
      std::vector<platform::posix::RegistryValue> values = store.ValuesOf(key);
      if (large) {
        EXPECT_EQ(store.ValueCount(), 3000u + values.size()) << "the seeded values are all there";
      }
      std::vector<std::uint32_t> after(kValues, 0);
      for (const auto& value : values) {
        ASSERT_EQ(value.data.size(), 4u) << value.name;
        int index = std::atoi(std::string(value.name.substr(1)).c_str());
        ASSERT_TRUE(index >= 0 && index < kValues) << value.name;
        std::memcpy(&after[index], value.data.data(), 4);
      }
      // Old or new, whole, and a state the writer passed through: V0..Vk of one generation, the values after
      // them of the generation before, or as the round before left them while the first generation is being
      // written.
      const std::uint32_t generation = after[0];
      ASSERT_GE(generation, 1u) << "V0 was stored before the kill";
      int last = 0;
      while (last + 1 < kValues && after[last + 1] == generation) ++last;
      for (int i = last + 1; i < kValues; ++i) {
        EXPECT_EQ(after[i], generation > 1 ? generation - 1 : before[i]) << "V" << i << " beside V0 = " << generation;
      }
      before = after;
    }
    if (large) {
      EXPECT_GT(Sections(Store()), 0) << "the changes were appended";
    }
  }
}

TEST_F(PosixRegistry, TwoProcessesWritingAtOnceBothKeepTheirValues) {
  constexpr int kValues = 40;
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "a large store" : "a small store");
    FreshMachine();
    if (large) support::SeedLargeStore();
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
      children[c] = fork();
      ASSERT_GE(children[c], 0);
      if (children[c] == 0) {
        for (int i = 0; i < kValues; ++i) {
          SetOrExit("SOFTWARE\\Shared\\Writer" + std::to_string(c), i, static_cast<std::uint32_t>(c * 1000 + i));
        }
        _exit(0);
      }
    }
    for (pid_t child : children) {
      int status = 0;
      waitpid(child, &status, 0);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RegistryStore store;
    ASSERT_EQ(platform::posix::ReadRegistryStore(&store), 0u);
    for (int c = 0; c < 2; ++c) {
      auto key = store.Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\Shared\\Writer" + std::to_string(c));
      ASSERT_NE(key, RegistryStore::kNoKey);
      EXPECT_EQ(store.ValuesOf(key).size(), static_cast<std::size_t>(kValues)) << "writer " << c;
    }
    if (large) {
      EXPECT_EQ(store.ValueCount(), 3000u + 2 * kValues);
    }
  }
}

// A large store takes each run's changes as a section appended to it, the text before untouched, as long as
// the sections with the new one stay within a quarter of the store they follow: the run whose section would
// pass that writes the store whole again, in the writer's own form.
TEST_F(PosixRegistry, ALargeStoreTakesChangesAsAppendedSectionsUntilTheyOutgrowIt) {
  const std::string seeded = support::SeedLargeStore();
  WriteList("[CUSTOMREG]\nOptions,Count,0,0,3\nOptions,Name,1,0,Front tray\nDeep\\Er,Mask,0,0,-1\n0,0,0,0,0\n"
            "[CUSTOMFILES]\n0 0 0\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  std::string text = Store();
  EXPECT_EQ(text.compare(0, seeded.size(), seeded), 0) << "what was there is left as it was";
  EXPECT_EQ(Sections(text), 1);
  const std::string key = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0";
  EXPECT_EQ(support::ReadRegistryValue(key + "\\Options", "Name").data, "Front tray");
  EXPECT_EQ(support::ReadRegistryValue(key + "\\Deep\\Er", "Mask").data, std::string(4, '\xFF'));
  EXPECT_TRUE(support::RegistryKeyExists("SOFTWARE\\Ostravel\\Merrowin")) << "the keys above are made too";
  EXPECT_EQ(support::ReadRegistryValue("SOFTWARE\\Seed\\Key17", "Seeded").data, "value 17");
  std::size_t appended = text.size() - seeded.size();  // the sections' bytes
  std::size_t section = appended;                      // the last one's
  int runs = 1;
  for (; runs < 1000; ++runs) {
    WriteList("[CUSTOMREG]\nOptions,Count,0,0," + std::to_string(runs) + "\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
    ASSERT_EQ(CallExport(), CFC_SUCCESS);
    std::string before = text;
    text = Store();
    if (Sections(text) == 0) break;
    ASSERT_EQ(text.compare(0, before.size(), before), 0) << "run " << runs << ": the text before was changed";
    section = text.size() - before.size();
    appended += section;
    ASSERT_LE(appended * 4, seeded.size()) << "run " << runs << ": the sections passed a quarter of the store";
  }
  ASSERT_LT(runs, 1000) << "the store was never written whole";
  EXPECT_GT((appended + section) * 4, seeded.size())
      << "written whole after " << runs << " runs, while one more section stayed within a quarter";
  RegistryStore store;
  std::size_t line = 0;
  ASSERT_TRUE(platform::posix::ParseRegistryText(text, &store, &line)) << line;
  EXPECT_EQ(platform::posix::FormatRegistryText(store), text) << "written whole in the writer's own form";
  EXPECT_EQ(store.ValueCount(), 3003u);
  EXPECT_EQ(support::ReadRegistryValue(key + "\\Options", "Count").data.substr(0, 1), std::string(1, static_cast<char>(runs)));
  EXPECT_EQ(support::ReadRegistryValue(key + "\\Options", "Name").data, "Front tray");
}

// A store takes appended sections from 64 KiB on; below that every change writes it whole, in the plain form
// the writer gives it.
TEST_F(PosixRegistry, AStoreIsAppendedToFrom64KiB) {
  constexpr std::size_t kAppendFrom = 64 * 1024;
  // A store of exactly bytes bytes in the writer's form: one key, with a value of that length less the rest.
  auto storeOf = [](std::size_t pad) {
    RegistryStore store;
    bool created = false;
    auto key = store.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Pad", &created);
    store.SetValue(key, "Pad", platform::kRegSz, std::string(pad, 'p'));
    return platform::posix::FormatRegistryText(store);
  };
  const std::size_t frame = storeOf(0).size();
  for (const auto& [bytes, appends] : {std::pair<std::size_t, bool>{kAppendFrom - 1, false}, {kAppendFrom, true}}) {
    SCOPED_TRACE(std::to_string(bytes) + " bytes");
    FreshMachine();
    const std::string seeded = storeOf(bytes - frame);
    ASSERT_EQ(seeded.size(), bytes);
    support::MakeDirectory(platform::posix::MachineRoot());
    support::WriteFile(support::MachinePath(platform::posix::Place::kRegistryStore), seeded);
    ASSERT_EQ(Set("SOFTWARE\\Pad", "More", platform::kRegDword, std::string(4, '\1')), 0);
    std::string text = Store();
    EXPECT_EQ(Sections(text), appends ? 1 : 0);
    EXPECT_EQ(text.compare(0, seeded.size(), seeded) == 0, appends) << "the store before stays as it was";
    EXPECT_EQ(support::ReadRegistryValue("SOFTWARE\\Pad", "More").data, std::string(4, '\1'));
  }
}

// A run's values are durable when the run ends: a large store's section is synced after it is written, and
// a small store's new file before it takes the store's name, its directory after.
TEST_F(PosixRegistry, ARunsValuesAreDurableWhenItEnds) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "a large store" : "a small store");
    FreshMachine();
    if (large) support::SeedLargeStore();
    WriteList("[CUSTOMREG]\nK,A,0,0,1\nL,B,1,0,two\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
    const std::string store = support::MachinePath(platform::posix::Place::kRegistryStore);
    std::vector<std::string> log;
    {
      support::SyscallSeam calls;
      calls.Log();
      ASSERT_EQ(CallExport(), CFC_SUCCESS);
      log = calls.log();
    }
    std::vector<std::size_t> renames = support::LinesStartingWith(log, "rename ");
    if (large) {
      EXPECT_TRUE(renames.empty()) << "a large store is appended to, not replaced";
      std::vector<std::size_t> writes = support::LinesStartingWith(log, "pwrite " + store);
      ASSERT_FALSE(writes.empty()) << "the section is written";
      EXPECT_TRUE(support::SyncedBetween(log, writes.back(), log.size(), store)) << "the section is not synced";
    } else {
      ASSERT_EQ(renames.size(), 1u);
      EXPECT_EQ(support::UnsyncedRenameOnto(log, store), "");
      EXPECT_TRUE(support::SyncedBetween(log, renames[0], log.size(), platform::posix::MachineRoot()))
          << "the rename is not made durable";
    }
  }
}

// Damage a crash cannot leave is reported, never read as a store with less or other values, and nothing is
// written over it: a changed byte in the first of three sections (its values, and the later sections', would
// be lost and then cut off), a last line cut short (it would read as another value), a section of no bytes.
// The export's registry calls fail with 1009 (the registry is corrupt), show with 74. A store whose line ends
// were changed to LF is no damage: it reads as it did.
TEST_F(PosixRegistry, DamageACrashCannotLeaveIsReportedAndNothingIsWrittenOverIt) {
  const std::string seeded = support::SeedLargeStore();
  for (int run = 0; run < 3; ++run) {
    std::string rows;
    for (int v = 0; v < 5; ++v) rows += "S" + std::to_string(run) + ",V" + std::to_string(v) + ",0,0," + std::to_string(v) + "\n";
    WriteList("[CUSTOMREG]\n" + rows + "0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
    ASSERT_EQ(CallExport(), CFC_SUCCESS);
  }
  const std::string appended = Store();
  ASSERT_EQ(Sections(appended), 3);
  const std::string key = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\S";
  RegistryStore read;
  ASSERT_EQ(platform::posix::ReadRegistryStore(&read), 0u);
  EXPECT_EQ(read.ValueCount(), 3000u + 15);

  // One LF for each CRLF: every appended value is read.
  std::string lineFeeds;
  for (char c : appended) {
    if (c != '\r') lineFeeds.push_back(c);
  }
  support::WriteFile(support::MachinePath(platform::posix::Place::kRegistryStore), lineFeeds);
  ASSERT_EQ(platform::posix::ReadRegistryStore(&read), 0u);
  EXPECT_EQ(read.ValueCount(), 3000u + 15);
  EXPECT_EQ(support::ReadRegistryValue(key + "2", "V4").data, std::string("\x04\0\0\0", 4));

  const std::size_t first = appended.find("; appended by customcheck: ");
  std::string digit = appended;
  std::size_t at = digit.find("dword:0000000", first) + 12;
  digit[at] = digit[at] == '1' ? '2' : '1';
  const std::string cut = seeded + "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Hand]\r\n\"b\"=dword:000";
  const std::pair<const char*, std::string> damaged[] = {
      {"a digit changed in the first of three sections", digit},
      {"a store cut inside its last line", cut},
      {"a section of no bytes", seeded + "; appended by customcheck: 0 bytes, sum 00000000\r\n"},
  };
  for (const auto& [what, text] : damaged) {
    SCOPED_TRACE(what);
    support::WriteFile(support::MachinePath(platform::posix::Place::kRegistryStore), text);
    EXPECT_EQ(platform::posix::ReadRegistryStore(&read), platform::kErrorBadDb);
    platform::RegistryKey handle = nullptr;
    EXPECT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "SOFTWARE\\New", &handle),
              static_cast<platform::Long>(platform::kErrorBadDb));
    WriteList("[CUSTOMREG]\nS9,V,0,0,1\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
    messages.Clear();
    EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
    EXPECT_NE(messages.Last().find("(ErrorCode = 1009)"), std::string::npos) << messages.Last();
    EXPECT_TRUE(Store() == text) << "nothing is cut off or written over the damaged store";
    support::HostOutcome shown = support::RunHostProcess({"--root", platform::posix::MachineRoot(), "show"}, PackageDir());
    EXPECT_EQ(shown.status, 74);
    EXPECT_NE(shown.err.find("error 1009: the configuration registry database is corrupt"), std::string::npos)
        << shown.err;
    EXPECT_TRUE(Store() == text);
  }
}

// A crash while a section is appended leaves it cut short, or with bytes that never reached the disk: it
// counts for nothing, and the next change is appended in its place.
TEST_F(PosixRegistry, ASectionCutShortCountsForNothingAndTheNextTakesItsPlace) {
  const std::string seeded = support::SeedLargeStore();
  const std::string key = "SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\K";
  // The cut section is much longer than the one that takes its place, so that nothing of it may stay after.
  WriteList("[CUSTOMREG]\nK,Lost,1,0,never\nK,More,1,0," + std::string(200, 'm') + "\nL,Lost,1,0," +
            std::string(200, 'l') + "\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  const std::string appended = Store();
  ASSERT_EQ(Sections(appended), 1);
  const std::size_t sectionSize = appended.size() - seeded.size();
  for (std::size_t cut : {std::size_t(1), std::size_t(40), sectionSize / 2, sectionSize - 10, sectionSize - 1}) {
    SCOPED_TRACE("cut " + std::to_string(cut) + " bytes into " + std::to_string(sectionSize));
    support::WriteFile(support::MachinePath(platform::posix::Place::kRegistryStore), appended.substr(0, seeded.size() + cut));
    EXPECT_FALSE(support::ReadRegistryValue(key, "Lost").found);
    EXPECT_EQ(support::ReadRegistryValue("SOFTWARE\\Seed\\Key3", "Seeded").data, "value 3");
    WriteList("[CUSTOMREG]\nK,Kept,1,0,yes\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
    ASSERT_EQ(CallExport(), CFC_SUCCESS);
    std::string text = Store();
    EXPECT_EQ(text.compare(0, seeded.size(), seeded), 0);
    EXPECT_EQ(Sections(text), 1) << "the new section stands where the cut one began";
    EXPECT_EQ(support::ReadRegistryValue(key, "Kept").data, "yes");
    EXPECT_FALSE(support::ReadRegistryValue(key, "Lost").found);
  }
  // A byte of the whole section changed: the checksum tells, and the store is refused rather than read without
  // the section (DamageACrashCannotLeaveIsReportedAndNothingIsWrittenOverIt).
  std::string changed = appended;
  changed[appended.size() - 5] ^= 0x20;
  support::WriteFile(support::MachinePath(platform::posix::Place::kRegistryStore), changed);
  RegistryStore store;
  EXPECT_EQ(platform::posix::ReadRegistryStore(&store), platform::kErrorBadDb);
}

// A run's values reach the store together when it ends: before, the store on disk holds none of them.
TEST_F(PosixRegistry, ARunsValuesReachTheStoreTogetherWhenItEnds) {
  ASSERT_EQ(Set("SOFTWARE\\Before", "Kept", platform::kRegDword, std::string(4, '\1')), 0);
  WriteList("[CUSTOMREG]\nK,A,0,0,1\nK,B,0,0,2\nL,C,1,0,three\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  auto seen = std::make_shared<std::vector<std::string>>();
  seam.Replace<&platform::Operations::RegCloseKey>([this, seen](platform::RegistryKey key) {
    seen->push_back(Store());
    return support::Hook<&platform::Operations::RegCloseKey>::CallDefault(key);
  });
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  ASSERT_EQ(seen->size(), 3u);
  for (const std::string& text : *seen) {
    EXPECT_NE(text.find("\"Kept\""), std::string::npos);
    EXPECT_EQ(text.find("\"A\""), std::string::npos) << "a value of the run is in the store before the run ends";
  }
  std::string text = Store();
  for (const char* name : {"\"Kept\"", "\"A\"", "\"B\"", "\"C\""}) EXPECT_NE(text.find(name), std::string::npos) << name;
}

// The store cannot be replaced when the run ends (here its directory has become a file): the run's values
// are lost, the old store stays whole, and the export says so.
TEST_F(PosixRegistry, AStoreThatCannotBeWrittenWhenTheRunEnds) {
  ASSERT_EQ(Set("SOFTWARE\\Before", "Kept", platform::kRegDword, std::string(4, '\1')), 0);
  const std::string before = Store();
  const std::string root = platform::posix::MachineRoot();
  WriteList("[CUSTOMREG]\nK,A,0,0,1\nK,B,0,0,2\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  auto closes = std::make_shared<int>(0);
  seam.Replace<&platform::Operations::RegCloseKey>([root, closes](platform::RegistryKey key) {
    if (++*closes == 2) {
      EXPECT_EQ(std::rename(root.c_str(), (root + ".moved").c_str()), 0);
      support::WriteFile(root, "not a directory");
    }
    return support::Hook<&platform::Operations::RegCloseKey>::CallDefault(key);
  });
  EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\n\tCan't set a value to the registry named as `A'. "
                             "(ErrorCode = 267)");
  EXPECT_EQ(support::ReadFile(root + ".moved/registry.reg"), before);
  std::remove(root.c_str());
  std::rename((root + ".moved").c_str(), root.c_str());
}

// Another process writes the store while a run is under way: what it wrote stays, and the run's values are
// added to the store as it stands at the run's end. A large store is changed in place (a section appended), a
// small one replaced: the run tells either from the store it read.
TEST_F(PosixRegistry, AValueAnotherProcessWritesDuringARunStays) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large ? "a large store" : "a small store");
    FreshMachine();
    if (large) support::SeedLargeStore();
    ASSERT_EQ(Set("SOFTWARE\\Before", "Kept", platform::kRegDword, std::string(4, '\1')), 0);
    WriteList("[CUSTOMREG]\nK,A,0,0,1\nK,B,0,0,2\nK,C,0,0,3\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
    auto closes = std::make_shared<int>(0);
    seam.Replace<&platform::Operations::RegCloseKey>([closes](platform::RegistryKey key) {
      if (++*closes == 2) {
        pid_t child = fork();
        if (child == 0) {
          // A run of its own: the parent's run came along with the fork, and a new one drops it.
          Defaults().BeginRun();
          SetOrExit("SOFTWARE\\Other", 7, 7);
          _exit(Defaults().EndRun() == 0 ? 0 : 4);
        }
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      }
      return support::Hook<&platform::Operations::RegCloseKey>::CallDefault(key);
    });
    ASSERT_EQ(CallExport(), CFC_SUCCESS);
    seam.Restore<&platform::Operations::RegCloseKey>();
    EXPECT_TRUE(support::ReadRegistryValue("SOFTWARE\\Other", "V7").found) << "the other process's value is lost";
    EXPECT_TRUE(support::ReadRegistryValue("SOFTWARE\\Before", "Kept").found);
    for (const char* name : {"A", "B", "C"}) {
      EXPECT_TRUE(support::ReadRegistryValue("SOFTWARE\\Ostravel\\Merrowin\\Driver\\3.0\\K", name).found) << name;
    }
    // The key and the value set before, the other process's run and this run: a section each.
    EXPECT_EQ(Sections(Store()), large ? 4 : 0);
  }
}

// The writers' lock is held elsewhere when the run ends: the run waits for it a bounded time, then its values
// are lost and the export says so, naming the first of them.
TEST_F(PosixRegistry, ARunWhoseEndCannotHaveTheWritersLock) {
  ASSERT_EQ(Set("SOFTWARE\\Before", "Kept", platform::kRegDword, std::string(4, '\1')), 0);
  const std::string before = Store();
  WriteList("[CUSTOMREG]\nK,A,0,0,1\nK,B,0,0,2\n0,0,0,0,0\n[CUSTOMFILES]\n0 0 0\n");
  int holder = open(support::MachinePath(platform::posix::Place::kRegistryLock).c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_SH), 0);
  int wait = platform::posix::SetLockWait(300);
  EXPECT_EQ(CallExport(), CFC_REGISTRY_FAILURE);
  platform::posix::SetLockWait(wait);
  close(holder);
  EXPECT_EQ(messages.Last(), "\r\n*** Copying process FAILED ***\r\n\tCan't set a value to the registry named as `A'. "
                             "(ErrorCode = 33)");
  EXPECT_EQ(Store(), before);
}

TEST_F(PosixRegistry, KeyNamesTheStoreCannotHoldAreRefused) {
  platform::RegistryKey key = nullptr;
  // As Windows: a leading separator is refused; a doubled one is one (KeyPathsAsWindowsReadsThem).
  EXPECT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "\\Leading", &key), 161);
  EXPECT_EQ(Defaults().RegCreateKey(platform::HkeyLocalMachine(), "A\nB", &key),
            static_cast<platform::Long>(platform::kErrorInvalidName));
  EXPECT_EQ(Defaults().RegSetValueEx(nullptr, "V", 0, platform::kRegSz, nullptr, 0),
            static_cast<platform::Long>(platform::kErrorInvalidHandle));
}

}  // namespace
