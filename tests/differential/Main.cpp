// customcheck_differential: the cases of Cases.h run on this platform's machine, and two such runs compared.
//   customcheck_differential run SEED FIRST COUNT CODE_PAGE WORK_DIR OUTPUT
//   customcheck_differential compare WINE_RUN POSIX_RUN        (the POSIX build; exit 1 on a disagreement)
//   customcheck_differential show SEED INDEX CODE_PAGE          (one case, for a look at it)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "Cases.h"
#include "CodePage.h"
#include "Compare.h"
#include "CaseMachine.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: customcheck_differential run SEED FIRST COUNT CODE_PAGE WORK_DIR OUTPUT\n"
               "       customcheck_differential compare WINE_RUN POSIX_RUN\n"
               "       customcheck_differential show SEED INDEX CODE_PAGE\n");
  // The exit statuses here and below follow the sysexits convention: 64 for a wrong command line,
  // 65 for input that does not fit, 66 for unreadable input, 69 for an unusable machine, 73 for an
  // output that cannot be created, 74 for a failed write.
  return 64;
}

// Writes a header line and then, for each index, either one problem line or a block from "case" to
// "end". One CaseMachine serves all the cases in turn.
int RunCases(std::uint64_t seed, std::size_t first, std::size_t count, unsigned codePage, const std::string& work,
             const std::string& output) {
  // The fixtures decode a case's paths with Ansi(), while MakeCase is given codePage, so the two
  // must be equal. The check comes before the output is opened, so a refused run does not truncate
  // an existing file.
  if (platform::codepage::Ansi() != codePage) {
    std::fprintf(stderr, "customcheck_differential: this machine's code page is %u, not %u\n",
                 platform::codepage::Ansi(), codePage);
    return 69;
  }
  // Binary mode keeps each line end a single byte on Windows too, so both platforms write the same
  // form.
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  if (!out) {
    std::fprintf(stderr, "customcheck_differential: cannot write %s\n", output.c_str());
    return 73;
  }
  out << "run " << seed << " " << codePage << "\n";
  differential::CaseMachine machine(work);
  // A range can be run on its own, as each case is made from the seed and its index: FIRST 100 and
  // COUNT 50 give the cases 100 to 149.
  for (std::size_t index = first; index < first + count; ++index) {
    differential::Case c = differential::MakeCase(seed, index, codePage);
    std::string problem;
    std::vector<std::string> lines = machine.RunCase(c, &problem);
    // A case with a problem gets no block, and its lines are dropped; the run goes on with the
    // next index.
    if (!problem.empty()) {
      out << "problem " << index << " " << problem << "\n";
      continue;
    }
    out << "case " << index << "\n";
    for (const std::string& line : lines) out << line << "\n";
    out << "end\n";
  }
  return out.good() ? 0 : 74;
}

int CompareRuns(const std::string& winePath, const std::string& posixPath) {
  differential::Run wine;
  differential::Run posix;
  std::string problem;
  // The second file is not read if the first fails, so problem tells of the first failure.
  if (!differential::ReadRun(winePath, &wine, &problem) || !differential::ReadRun(posixPath, &posix, &problem)) {
    std::fprintf(stderr, "customcheck_differential: %s\n", problem.c_str());
    return 66;
  }
  // An index stands for the same case only under the same seed and code page, so other pairs of
  // runs cannot be compared.
  if (wine.seed != posix.seed || wine.codePage != posix.codePage) {
    std::fprintf(stderr, "customcheck_differential: the runs are of other seeds or code pages\n");
    return 65;
  }
  differential::Comparison comparison = differential::Compare(wine, posix);
  for (const std::string& report : comparison.disagreements) std::printf("%s\n", report.c_str());
  std::printf("code page %u, seed %llu: %zu cases, %zu agree", wine.codePage,
              static_cast<unsigned long long>(wine.seed), comparison.cases, comparison.agreed);
  for (const auto& [name, count] : comparison.known) std::printf(", %zu agree but for %s", count, name.c_str());
  std::printf(", %zu disagree\n", comparison.disagreements.size());
  // Two runs without a case to compare also have no disagreement; that must not pass as success.
  // Known differences are printed above but leave the status at 0.
  if (comparison.cases == 0) return 1;
  return comparison.disagreements.empty() ? 0 : 1;
}

// Only makes the case and prints it: no CaseMachine is created and no fixture is called.
int Show(std::uint64_t seed, std::size_t index, unsigned codePage) {
  differential::Case c = differential::MakeCase(seed, index, codePage);
  std::printf("case %zu of seed %llu, code page %u: %s\nlist name: %s\nlist: %s\n", index,
              static_cast<unsigned long long>(seed), codePage, c.mutations.c_str(),
              differential::Escaped(c.listName).c_str(), differential::Escaped(c.list).c_str());
  for (const differential::Entry& entry : c.package) {
    std::printf("package %s%s%s\n", differential::Escaped(entry.path).c_str(), entry.directory ? " (directory)" : "",
                entry.readOnly ? " (read-only)" : "");
  }
  for (const differential::Entry& entry : c.driver) {
    std::printf("driver %s%s%s%s time %lld\n", differential::Escaped(entry.path).c_str(),
                entry.directory ? " (directory)" : "", entry.readOnly ? " (read-only)" : "",
                entry.inUse ? " (in use)" : "", static_cast<long long>(entry.writeTime));
  }
  for (const differential::Value& value : c.registry) {
    std::printf("value %s\\%s = %s\n", differential::Escaped(value.subKey).c_str(),
                differential::Escaped(value.name).c_str(), differential::Escaped(value.data).c_str());
  }
  return 0;
}

// Parsing stops at the first character that is not a digit and reports nothing: "12x" gives 12,
// "abc" gives 0.
std::uint64_t Number(const char* text) { return std::strtoull(text, nullptr, 10); }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  // The count includes the program and the command, so 8 means six operands. A known command with
  // another count falls through to Usage.
  if (command == "run" && argc == 8) {
    return RunCases(Number(argv[2]), Number(argv[3]), Number(argv[4]), static_cast<unsigned>(Number(argv[5])), argv[6],
                    argv[7]);
  }
  if (command == "compare" && argc == 4) return CompareRuns(argv[2], argv[3]);
  if (command == "show" && argc == 5) return Show(Number(argv[2]), Number(argv[3]), static_cast<unsigned>(Number(argv[4])));
  return Usage();
}
