// customcheck plan foretells customcheck install: on the same machine, plan first (it changes nothing), then
// install, for each case the result code and every file's and value's outcome agree. Run with the host built
// for the platform: natively on the POSIX machine, and customcheck.exe under Wine on the real Windows API.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Cases.h"
#include "HostProcess.h"
#include "CaseMachine.h"
#include "TestMachine.h"

namespace {

// The differential test's own seed in the test run, so that both tests meet the same cases.
constexpr std::uint64_t kGeneratorSeed = 1;

// What a report says of one row: the row ("source -> target" or "sub-key\value name") and the kind of outcome,
// in words that plan and install share.
struct RowOutcome {
  std::string row;
  std::string kind;
  bool operator==(const RowOutcome& other) const { return row == other.row && kind == other.kind; }
};

std::ostream& operator<<(std::ostream& out, const RowOutcome& outcome) {
  return out << outcome.row << ": " << outcome.kind;
}

// Plan's words and install's for the same outcome; the text after them (the reason, a path) is compared only
// where both print it the same way.
struct Words {
  const char* plan;
  const char* install;
  const char* kind;
};
const Words kFileWords[] = {
    {"copy, read-only", "copied, read-only", "copied read-only"},
    {"copy", "copied", "copied"},
    {"leave in place (it exists", "left in place (it exists", "kept: exists"},
    {"leave in place (the installed file is newer", "left in place (the installed file is newer", "kept: newer"},
    {"wait for the next start", "waits for the next start", "at the next start"},
    {"fails with", "not installed", "failed"},
    {"not reached", "not reached", "not reached"},
};
const Words kValueWords[] = {
    {"write", "written", "written"},
    {"write", "unchanged", "written"},
    {"fails with", "not written", "failed"},
    {"not reached", "not reached", "not reached"},
};

std::vector<RowOutcome> Outcomes(const std::string& report, bool plan) {
  std::vector<RowOutcome> outcomes;
  bool values = false;
  std::size_t start = 0;
  while (start < report.size()) {
    std::size_t end = report.find('\n', start);
    if (end == std::string::npos) end = report.size();
    std::string line = report.substr(start, end - start);
    start = end + 1;
    if (line.rfind("values (", 0) == 0) values = true;
    if (line.rfind("  ", 0) != 0) continue;
    // Install shows a value's data after its name: "K\\V = dword:00000001: written".
    std::size_t colon = values && !plan ? line.rfind(": ") : line.find(": ");
    if (colon == std::string::npos) continue;
    std::string row = line.substr(2, colon - 2);
    std::string said = line.substr(colon + 2);
    if (values && !plan) row.resize(std::min(row.size(), row.find(" = ")));
    std::string kind = "unknown: " + said;
    for (const Words& words : values ? std::vector<Words>(std::begin(kValueWords), std::end(kValueWords))
                                     : std::vector<Words>(std::begin(kFileWords), std::end(kFileWords))) {
      if (said.rfind(plan ? words.plan : words.install, 0) == 0) {
        kind = words.kind;
        break;
      }
    }
    outcomes.push_back({row, kind});
  }
  return outcomes;
}

int ResultOf(const std::string& report) {
  std::size_t at = report.rfind("result: ");
  return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + 8);
}

class PlanForetellsInstall : public support::TestMachine {
 protected:
  void Source(const std::string& name, const std::string& content) { support::WriteFile(PackagePath(name), content); }

  // Plans, then installs, the list on this machine, and compares what each tells.
  void Compare(const std::string& list, const std::string& what) {
    SCOPED_TRACE(what);
    // A list file of its own each time: Wine keeps a profile it has just read. The host finds the machine
    // root in this test's environment.
    std::string name = "plan-" + std::to_string(++lists_) + ".ini";
    WriteList(list, name);
    auto run = [&](const char* command) {
      return support::RunHostProcess({command, PackagePath(name)}, PackageDir());
    };
    support::HostOutcome plan = run("plan");
    support::HostOutcome install = run("install");
    SCOPED_TRACE("plan:\n" + plan.out + plan.err + "install:\n" + install.out + install.err);
    EXPECT_EQ(plan.status, install.status);
    EXPECT_EQ(ResultOf(plan.out), install.status);
    std::vector<RowOutcome> foretold = Outcomes(plan.out, true);
    std::vector<RowOutcome> done = Outcomes(install.out, false);
    // A rejected list has no rows to tell; otherwise every file row is in both, and every value install saw.
    if (install.status == 3 || install.status == 5) return;
    EXPECT_EQ(foretold, done);
  }

  int lists_ = 0;
};

TEST_F(PlanForetellsInstall, ForEachKindOfOutcome) {
  Source("a.dll", "a");
  Source("b.dll", "b");
  support::MakeDirectory(PackagePath("folder"));
  const std::string reg = "[CUSTOMREG]\nOpt,Count,0,0,3\nOpt,Name,1,0,Front tray\n0,0,0,0,0\n";
  Compare(reg + "[CUSTOMFILES]\na.dll \\a.dll 0\nb.dll \\b.dll 3\n", "every file new");
  Compare(reg + "[CUSTOMFILES]\na.dll \\a.dll 2\nb.dll \\b.dll 1\n", "again: one kept, one replaced");
  Compare("[CUSTOMFILES]\na.dll \\nodir\\a.dll 1\nb.dll \\b2.dll 1\n", "a missing directory ends the pass");
  Compare("[CUSTOMFILES]\na.dll \\nul.dll 1\nb.dll \\nodir\\nul.dll 1\n", "NUL takes a copy, but not in a missing directory");
  Compare(reg + "[CUSTOMFILES]\nmissing.dll \\m.dll 1\n", "a missing source");
  Compare("[CUSTOMFILES]\nfolder \\folder.dll 1\n", "a directory as the source");
  support::WriteFile(DriverPath("newer.dll"), "installed");
  support::SetLastWriteTime(DriverPath("newer.dll"), support::LastWriteTime(PackagePath("a.dll")) + 10000000);
  Compare("[CUSTOMFILES]\na.dll \\newer.dll 0\n", "an installed file newer than its source");
  support::WriteFile(DriverPath("ro.dll"), "read-only");
  support::SetReadOnly(DriverPath("ro.dll"), true);
  Compare("[CUSTOMFILES]\na.dll \\ro.dll 2\n", "a read-only destination kept");
  Compare("[CUSTOMREG]\nK,V,0\n[CUSTOMFILES]\n0 0 0\n", "a refused CUSTOMREG section");
  Compare("[CUSTOMFILES]\na \\a 9\n", "a refused CUSTOMFILES section");
}

TEST_F(PlanForetellsInstall, ADestinationInUse) {
  Source("busy.dll", "new");
  support::WriteFile(DriverPath("busy.dll"), "old");
  support::InUse held(DriverPath("busy.dll"));
  ASSERT_TRUE(held.held());
  Compare("[CUSTOMFILES]\nbusy.dll \\busy.dll 1\n", "held open elsewhere");
}

TEST_F(PlanForetellsInstall, ATargetWithoutItsLeadingBackslash) {
  Source("pdrv.dll", "p");
#ifndef _WIN32
  // A machine that has never been installed into: the install makes the spooler's directories, the plan
  // knows that it will.
  support::RemoveTree(DriverDir().substr(0, DriverDir().rfind("/drivers/")));
#endif
  // The file lands beside the driver directory: in its parent, under the directory's name run on.
  std::string beside = DriverDir() + "pdrv.dll";
  Compare("[CUSTOMFILES]\npdrv.dll pdrv.dll 1\n", "joined straight onto the directory");
  EXPECT_TRUE(support::Exists(beside));
  support::RemoveTree(beside);
}

// Every case of the differential test's generator, on a fresh machine each: plan, then install, both as JSON,
// agree on the result code and on every file's and value's outcome. CUSTOMCHECK_PLAN_CASES and
// CUSTOMCHECK_PLAN_SEED make a longer run of other cases.
TEST(PlanForetellsInstallGenerated, EveryCase) {
  const char* cases = std::getenv("CUSTOMCHECK_PLAN_CASES");
  const char* seedText = std::getenv("CUSTOMCHECK_PLAN_SEED");
  const std::uint64_t seed = seedText != nullptr ? std::strtoull(seedText, nullptr, 10) : kGeneratorSeed;
#ifdef _WIN32
  const std::size_t count = cases != nullptr ? std::strtoul(cases, nullptr, 10) : 80;
  std::string work;
#else
  const std::size_t count = cases != nullptr ? std::strtoul(cases, nullptr, 10) : 400;
  char name[] = "/tmp/ccp.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  std::string work = name;
#endif
  std::size_t staged = 0;
  {
    differential::CaseMachine machine(work);
    for (std::size_t index = 0; index < count; ++index) {
      differential::Case c = differential::MakeCase(seed, index, 1252);
      std::string problem;
      // A case this machine cannot hold (a name its locale cannot spell) is no disagreement.
      if (!machine.Stage(c, &problem)) continue;
      ++staged;
      SCOPED_TRACE("case " + std::to_string(index) + " (" + c.mutations + ")");
      auto run = [&](const char* command) {
        return support::RunHostProcess({command, "--format", "json", machine.packageDirectory(), c.listName},
                                       machine.packageDirectory());
      };
      support::HostOutcome plan = run("plan");
      support::HostOutcome install = run("install");
      machine.Release();
      SCOPED_TRACE("plan:\n" + plan.out + plan.err + "install:\n" + install.out + install.err);
      ASSERT_EQ(plan.status, install.status);
      nlohmann::json foretold = nlohmann::json::parse(plan.out, nullptr, false);
      nlohmann::json done = nlohmann::json::parse(install.out, nullptr, false);
      ASSERT_FALSE(foretold.is_discarded() || done.is_discarded());
      EXPECT_EQ(foretold["result"], done["result"]);
      if (done["result"] == 3 || done["result"] == 5) continue;
      ASSERT_EQ(foretold["files"].size(), done["files"].size());
      for (std::size_t i = 0; i < done["files"].size(); ++i) {
        EXPECT_EQ(foretold["files"][i]["outcome"], done["files"][i]["outcome"]) << done["files"][i]["target"];
        EXPECT_EQ(foretold["files"][i].value("reason", ""), done["files"][i].value("reason", ""));
      }
      ASSERT_EQ(foretold["values"].size(), done["values"].size());
      for (std::size_t i = 0; i < done["values"].size(); ++i) {
        // A plan cannot tell a value written anew from one written again with the data it had.
        std::string outcome = done["values"][i]["outcome"];
        EXPECT_EQ(foretold["values"][i]["outcome"], outcome == "unchanged" ? "written" : outcome);
      }
    }
  }
#ifndef _WIN32
  support::RemoveTree(work);
#endif
  EXPECT_GE(staged, count * 3 / 4) << "too few cases could be put on this machine to say much";
}

}  // namespace
