// The differential test's case generator: the same case from the same seed and index, every time and on
// every platform, and many seeds' worth of cases made without a fault, each one a machine can be given.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "CaseFold.h"
#include "Cases.h"
#include "CodePage.h"

namespace {

std::string Folded(const std::string& name, unsigned codePage) {
  std::u32string text = platform::codepage::Decode(name, codePage);
  for (char32_t& c : text) c = platform::FoldCase(c);
  return platform::codepage::ToUtf8(text);
}

TEST(DifferentialCases, TheSameSeedAndIndexGiveTheSameCase) {
  for (std::size_t index : {0u, 1u, 77u, 4999u}) {
    differential::Case a = differential::MakeCase(42, index, 1252);
    differential::Case b = differential::MakeCase(42, index, 1252);
    EXPECT_EQ(a.list, b.list);
    EXPECT_EQ(a.mutations, b.mutations);
    EXPECT_EQ(a.package.size(), b.package.size());
    EXPECT_EQ(a.driver.size(), b.driver.size());
    EXPECT_NE(a.list, differential::MakeCase(43, index, 1252).list) << "another seed, another case";
  }
  // A case that names no list file as the package holds it is no case a run could start from.
  differential::Case c = differential::MakeCase(7, 3, 932);
  EXPECT_EQ(c.package.back().path, c.listFile);
  EXPECT_EQ(c.package.back().content, c.list);
}

TEST(DifferentialCases, EveryCaseCanBePutOnAMachine) {
  std::set<std::string> mutations;
  for (unsigned codePage : {1252u, 932u, 936u, 949u, 950u}) {
    for (std::size_t index = 0; index < 4000; ++index) {
      differential::Case c = differential::MakeCase(index * 7919 + codePage, index, codePage);
      mutations.insert(c.mutations.substr(0, c.mutations.find(' ')));
      // One entry a name in the driver directory, as Windows compares names, and no device or directory
      // part: the machine holds what the case says before the run.
      std::set<std::string> names;
      for (const differential::Entry& entry : c.driver) {
        EXPECT_TRUE(names.insert(Folded(entry.path, codePage)).second) << "case " << index << ": " << entry.path;
      }
      std::set<std::string> files;
      for (const differential::Entry& entry : c.package) {
        EXPECT_TRUE(files.insert(entry.path).second) << "case " << index << ": " << entry.path;
      }
      if (HasFailure()) return;
    }
  }
  // The mutations are drawn: most of them turn up in the first place of some case.
  EXPECT_GT(mutations.size(), 25u);
}

}  // namespace
