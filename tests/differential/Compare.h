// Two runs of the same cases compared, case by case and line by line, with the short list of differences
// between the platforms that are known and stay (each with why it stays).
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "Cases.h"

namespace differential {

// One run's observations: each case's lines, by index, and the run's seed and code page.
struct Run {
  std::uint64_t seed = 0;
  unsigned codePage = 0;
  std::map<std::size_t, std::vector<std::string>> cases;
  std::map<std::size_t, std::string> problems;  // cases that could not be put on the machine
};
// Reads a run written by the runner; false with a reason.
bool ReadRun(const std::string& path, Run* run, std::string* problem);

// A difference that stays: its name, why, and how it shows, as a change to both sides' lines that makes them
// agree when the difference is all there is.
struct KnownDifference {
  const char* name;
  const char* why;
  // Changes the lines of the reference (Wine) and of the POSIX machine where the difference shows; returns
  // whether it changed anything.
  bool (*Settle)(const Case& c, std::vector<std::string>* wine, std::vector<std::string>* posix);
};
const std::vector<KnownDifference>& KnownDifferences();

struct Comparison {
  std::size_t cases = 0;
  std::size_t agreed = 0;
  std::map<std::string, std::size_t> known;  // cases that agree once a known difference is settled, by its name
  std::vector<std::string> disagreements;    // a report of each case that still disagrees
};
// Compares the POSIX machine's run with Wine's, which is the reference.
Comparison Compare(const Run& wine, const Run& posix);

}  // namespace differential
