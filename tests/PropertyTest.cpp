// The property that keeps check, plan and install together, tried on the differential test's generated cases
// (names with double-byte characters that end in 0x5C and 0x7C, characters the code page cannot hold, paths
// of 259 and 260 characters once joined, names that differ only in case beyond ASCII, machines with
// destinations older, newer, read-only, in use or directories) in every code page the machine has, each case
// on a fresh machine:
// - plan's result and each entry's outcome, failure and line are install's;
// - check rejecting the list means that the install fails;
// - check accepting it without an error means that the install fails only for what the package cannot show:
//   the machine's own destination (in use, read-only, a directory) or a folder or device check warned of.
// posix: every code page, by CUSTOMCHECK_CODEPAGE; under Wine: the test process's own, which the locale of the
// run chooses. CUSTOMCHECK_PROPERTY_CASES and CUSTOMCHECK_PROPERTY_SEED make a longer run of other cases.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "CaseFold.h"
#include "CaseMachine.h"
#include "Cases.h"
#include "CodePage.h"
#include "HostProcess.h"
#include "TestMachine.h"
#include "WindowsNames.h"

namespace {

using nlohmann::json;

// The differential test's own seed in the test run, so that both tests meet the same cases.
constexpr std::uint64_t kSeed = 1;
#ifdef _WIN32
constexpr std::size_t kCasesPerCodePage = 15;  // a host process under Wine takes a tenth of a second
#else
constexpr std::size_t kCasesPerCodePage = 200;
#endif

std::vector<unsigned> CodePages() {
#ifdef _WIN32
  // The run that asks for a code page by CUSTOMCHECK_PROPERTY_CODE_PAGE must have it from its locale.
  const char* wanted = std::getenv("CUSTOMCHECK_PROPERTY_CODE_PAGE");
  if (wanted != nullptr) {
    EXPECT_EQ(std::to_string(platform::codepage::Ansi()), wanted) << "the locale's code page";
  }
  return {platform::codepage::Ansi()};
#else
  return platform::codepage::MachineCodePages();
#endif
}

std::uint64_t Setting(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : otherwise;
}

// What a command said, as a JSON document; discarded when it wrote none.
json Document(const support::HostOutcome& outcome) { return json::parse(outcome.out, nullptr, false); }

// The rules whose warnings say that an install may fail on some machines for what the package cannot show.
bool TellsOfTheMachine(const std::string& rule) {
  return rule == "target-folder-missing" || rule == "target-device" || rule == "source-path-too-long" ||
         rule == "list-path-too-long";
}

// A path below the driver directory (in codePage) in the form Windows compares names: resolved, folded, '\'
// between.
std::string Placed(const std::string& relative, unsigned codePage) {
  platform::names::WindowsPath read = platform::names::ReadAnsiPath(relative, codePage);
  std::string key;
  for (const std::u32string& directory : read.directories) {
    key += platform::FoldedUtf8Name(platform::codepage::ToUtf8(directory)) + "\\";
  }
  return key + platform::FoldedUtf8Name(platform::codepage::ToUtf8(read.last));
}

// Whether the case's machine held something at the target (or a folder on its way) before the run: its name.
std::string Before(const differential::Case& c, const json& file) {
  // The report's JSON is UTF-8; the case's names are in its code page.
  std::string target = Placed(file["target"].get<std::string>(), platform::codepage::kUtf8);
  for (const differential::Entry& entry : c.driver) {
    std::string there = Placed(entry.path, c.codePage);
    if (target == there || target.rfind(there + "\\", 0) == 0) return there;
  }
  return std::string();
}

// Why an install that check accepted failed, when the case shows it: "" when nothing does.
std::string MachineReason(const differential::Case& c, const json& check, const json& install) {
  for (const json& file : install["files"]) {
    if (file["outcome"] != "not-installed") continue;
    std::size_t line = file.value("line", 0u);
    for (const json& finding : check["findings"]) {
      if (finding.value("line", 0u) == line && TellsOfTheMachine(finding["rule"])) {
        return "check warned: " + finding["rule"].get<std::string>();
      }
    }
    // The destination, or a folder on its way, was on the machine before the run.
    std::string there = Before(c, file);
    return there.empty() ? std::string() : "the machine's " + there;
  }
  return std::string();
}

TEST(CheckPlanAndInstall, AgreeOnEveryGeneratedCaseInEveryCodePage) {
  const std::uint64_t seed = Setting("CUSTOMCHECK_PROPERTY_SEED", kSeed);
  const std::size_t count = Setting("CUSTOMCHECK_PROPERTY_CASES", kCasesPerCodePage);
#ifdef _WIN32
  std::string work;
#else
  char name[] = "/tmp/ccp.XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  std::string work = name;
#endif
  for (unsigned codePage : CodePages()) {
    SCOPED_TRACE("code page " + std::to_string(codePage));
#ifndef _WIN32
    support::EnvironmentVariable page("CUSTOMCHECK_CODEPAGE", std::to_string(codePage).c_str());
#endif
    std::size_t staged = 0;
    std::size_t rejected = 0;
    std::size_t failedForTheMachine = 0;
    differential::CaseMachine machine(work);
    for (std::size_t index = 0; index < count; ++index) {
      differential::Case c = differential::MakeCase(seed, index, codePage);
      std::string problem;
      // A case this machine cannot hold (a name its locale cannot spell) is no disagreement.
      if (!machine.Stage(c, &problem)) continue;
      ++staged;
      SCOPED_TRACE("case " + std::to_string(index) + " (" + c.mutations + ")");
      auto run = [&](const char* command) {
        return support::RunHostProcess({command, "--format", "json", machine.packageDirectory(), c.listName},
                                       machine.packageDirectory());
      };
      // check and plan change nothing, so all three meet the machine as the case made it.
      support::HostOutcome checked = run("check");
      support::HostOutcome planned = run("plan");
      support::HostOutcome installed = run("install");
      machine.Release();
      SCOPED_TRACE("check:\n" + checked.out + "plan:\n" + planned.out + planned.err + "install:\n" + installed.out +
                   installed.err);
      json check = Document(checked);
      json plan = Document(planned);
      json install = Document(installed);
      ASSERT_FALSE(check.is_discarded() || plan.is_discarded() || install.is_discarded());
      const bool accepted = check.value("accepted", false) && checked.status == 0;
      // A list the host finds no file for (a name the export would not find either) runs nothing: check says
      // so too.
      if (!install.contains("result")) {
        EXPECT_EQ(planned.status, installed.status);
        EXPECT_FALSE(accepted);
        ++rejected;
        continue;
      }

      // plan foretells install: the result, and every entry as install tells it.
      ASSERT_EQ(planned.status, installed.status);
      EXPECT_EQ(plan["result"], install["result"]);
      EXPECT_EQ(plan.value("stopped", ""), install.value("stopped", ""));
      ASSERT_EQ(plan["files"].size(), install["files"].size());
      for (std::size_t i = 0; i < install["files"].size(); ++i) {
        json file = install["files"][i];
        json foreseen = plan["files"][i];
        // Only install knows the temporary file that waits for the next start.
        file.erase("pendingSource");
#ifdef _WIN32
        // Wine's CopyFile over a file keeps that file's attributes, where Windows (and the plan) gives it the
        // source's: the known difference of docs/platform-notes.md.
        if (!Before(c, file).empty()) {
          file.erase("readOnly");
          foreseen.erase("readOnly");
        }
#endif
        EXPECT_EQ(foreseen, file);
      }
      EXPECT_EQ(plan["values"], install["values"]);

      // check's verdict holds for the install.
      const int result = install["result"];
      if (!accepted) {
        ++rejected;
        EXPECT_NE(result, 0) << "check rejected a list that installs";
      } else if (result != 0) {
        std::string reason = MachineReason(c, check, install);
        EXPECT_NE(reason, "") << "check accepted a list whose install fails for what the package shows";
        ++failedForTheMachine;
      }
    }
    std::printf("property, code page %u: %zu cases, %zu rejected by check, %zu failing for the machine alone\n",
                codePage, staged, rejected, failedForTheMachine);
    EXPECT_GE(staged, count * 3 / 4) << "too few cases could be put on this machine to say much";
  }
#ifndef _WIN32
  support::RemoveTree(work);
#endif
}

}  // namespace
