// The comparison of two runs, and the known differences between Wine and the POSIX machine.
#include "Compare.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "CodePage.h"
#include "CaseMachine.h"

namespace differential {

bool ReadRun(const std::string& path, Run* run, std::string* problem) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *problem = "cannot read " + path;
    return false;
  }
  std::string line;
  std::vector<std::string>* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string word;
    words >> word;
    if (word == "run") {
      words >> run->seed >> run->codePage;
    } else if (word == "case") {
      std::size_t index = 0;
      words >> index;
      current = &run->cases[index];
    } else if (word == "problem") {
      std::size_t index = 0;
      words >> index;
      std::getline(words, run->problems[index]);
      current = nullptr;
    } else if (word == "end") {
      current = nullptr;
    } else if (current != nullptr) {
      current->push_back(line);
    }
  }
  return true;
}

namespace {

// Whether an observed entry of the driver directory is a file that the case had there before the run and
// that the run replaced: its content is no longer what it was.
bool WasReplaced(const Case& c, const std::string& line) {
  for (const Entry& entry : c.driver) {
    if (entry.directory) continue;
    std::string path = Escaped(platform::codepage::ToUtf8(platform::codepage::Decode(entry.path, c.codePage)));
    std::string prefix = "entry w32x86\\" + path + " file ";
    if (line.rfind(prefix, 0) == 0 && line.compare(prefix.size(), ContentOf(entry.content).size() + 1,
                                                   ContentOf(entry.content) + " ") != 0) {
      return true;
    }
  }
  return false;
}

// Wine's CopyFileA over an existing file leaves the destination's attributes as they were instead of giving it
// the source's: in the copy mode that keeps a copy read-only, a file that was there before and is replaced is
// read-only on Windows and on the POSIX machine but writable under Wine. The POSIX machine keeps Windows'
// answer; the read-only bit of such a file is not compared.
bool SettleAttributesOfAReplacedFile(const Case& c, std::vector<std::string>* wine, std::vector<std::string>* posix) {
  bool changed = false;
  auto settle = [&](std::vector<std::string>* lines) {
    for (std::string& line : *lines) {
      if (line.rfind("entry ", 0) != 0 || !WasReplaced(c, line)) continue;
      for (const char* bit : {" read-only ", " writable "}) {
        std::size_t at = line.find(bit);
        if (at != std::string::npos) {
          line.replace(at, std::string(bit).size(), " (either) ");
          changed = true;
        }
      }
    }
  };
  settle(wine);
  settle(posix);
  return changed;
}

std::string Report(std::size_t index, const Case& c, const std::vector<std::string>& wine,
                   const std::vector<std::string>& posix) {
  std::string text = "case " + std::to_string(index) + " (" + c.mutations + "), list name '" + Escaped(c.listName) +
                     "':\n  list: " + Escaped(c.list) + "\n";
  // Both sides, line by line, marking where they part.
  std::size_t lines = std::max(wine.size(), posix.size());
  for (std::size_t i = 0; i < lines; ++i) {
    const std::string a = i < wine.size() ? wine[i] : "(nothing)";
    const std::string b = i < posix.size() ? posix[i] : "(nothing)";
    if (a == b) {
      text += "    " + a + "\n";
    } else {
      text += "  wine:  " + a + "\n  posix: " + b + "\n";
    }
  }
  return text;
}

}  // namespace

const std::vector<KnownDifference>& KnownDifferences() {
  static const std::vector<KnownDifference> kKnown = {
      {"attributes-of-a-replaced-file",
       "Wine's CopyFileA over an existing file keeps the destination's attributes; Windows and the POSIX machine "
       "give it the source's",
       SettleAttributesOfAReplacedFile},
  };
  return kKnown;
}

Comparison Compare(const Run& wine, const Run& posix) {
  Comparison comparison;
  for (const auto& [index, wineLines] : wine.cases) {
    auto other = posix.cases.find(index);
    if (other == posix.cases.end()) continue;
    ++comparison.cases;
    if (wineLines == other->second) {
      ++comparison.agreed;
      continue;
    }
    Case c = MakeCase(wine.seed, index, wine.codePage);
    std::vector<std::string> a = wineLines;
    std::vector<std::string> b = other->second;
    std::string settledBy;
    for (const KnownDifference& known : KnownDifferences()) {
      if (known.Settle(c, &a, &b)) settledBy += (settledBy.empty() ? "" : "+") + std::string(known.name);
      if (a == b) break;
    }
    if (a == b) {
      ++comparison.known[settledBy];
    } else {
      comparison.disagreements.push_back(Report(index, c, wineLines, other->second));
    }
  }
  for (const auto& [index, problem] : wine.problems) {
    comparison.disagreements.push_back("case " + std::to_string(index) + " could not run under Wine:" + problem);
  }
  for (const auto& [index, problem] : posix.problems) {
    comparison.disagreements.push_back("case " + std::to_string(index) + " could not run natively:" + problem);
  }
  return comparison;
}

}  // namespace differential
