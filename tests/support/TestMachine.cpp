// The per-test machine of both platforms; what differs between them is NativeMachine.h's.
#include "TestMachine.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "FileTime.h"
#include "NativeMachine.h"

namespace fs = std::filesystem;

namespace support {

namespace {

// The names of a directory's entries, as this system's narrow file functions spell them.
std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  for (const platform::machine::Entry& entry : platform::machine::ListDirectory(directory)) names.insert(entry.name);
  return names;
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void WriteFile(const std::string& path, const std::string& content) {
  // A read-only file might refuse to open for writing. The attribute is not put back afterwards.
  if (Exists(path) && IsReadOnly(path)) SetReadOnly(path, false);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << "cannot write " << path;
}

// A file that cannot be opened reads as "", just like an empty one; use Exists to tell them apart.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void MakeDirectory(const std::string& path) {
  std::error_code error;
  // The error code overload keeps a failure from throwing; the result is dropped, so a failure
  // shows only when the directory is used.
  fs::create_directories(path, error);
}

std::vector<PendingReplacement> PendingReplacements() {
  std::vector<PendingReplacement> pending;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and so fits only void
  // functions.
  EXPECT_EQ(platform::machine::ReadPendingReplacements(&pending), 0u) << "the pending replacements read";
  return pending;
}

StoredValue ReadRegistryValue(const std::string& keyPath, const std::string& name) {
  std::vector<StoredValue> values;
  EXPECT_EQ(platform::machine::ReadValues({{keyPath, name}}, &values), 0u) << "the registry reads";
  return values.empty() ? StoredValue() : values[0];
}

std::vector<std::string> TestMachine::NewTempFiles(const std::string& prefix) const {
  std::vector<std::string> files;
  for (const std::string& name : Entries(tempDir_)) {
    // Both sides are lowered, so "ost1.tmp" matches the prefix "OST"; rfind from position 0
    // matches at the start only. The snapshot is compared by exact name.
    if (tempBefore_.count(name) == 0 && Lower(name).rfind(Lower(prefix), 0) == 0) {
      // Joined without a separator: the path GetTempPath gave must already end in one.
      files.push_back(tempDir_ + name);
    }
  }
  return files;
}

std::vector<std::string> TestMachine::NewDriverEntries() const {
  std::vector<std::string> names;
  for (const std::string& name : Entries(driverDir_)) {
    if (driverBefore_.count(name) == 0) names.push_back(name);
  }
  return names;
}

void TestMachine::Prepare() {
  static int counter = 0;
  std::string base = fs::temp_directory_path().string();
  while (!base.empty() && (base.back() == '/' || base.back() == '\\')) base.pop_back();
  // The counter gives each Prepare of this process its own number. It starts again in the next
  // process, so a tree left under the same name is removed first.
  scratch_ = native::ScratchDirectory(base, ++counter);
  RemoveTree(scratch_);
  packageDir_ = scratch_ + kSeparator + "package";
  MakeDirectory(packageDir_);
  native::FreshMachine(scratch_);
  char directory[platform::kPathChars] = {};
  platform::Dword needed = 0;
  // The directories are asked for only after the fresh machine is set up, and from the default
  // operations, so hooks a test has installed are not involved.
  ASSERT_TRUE(platform::Defaults().GetPrinterDriverDirectory(nullptr, nullptr, 1, directory, sizeof directory,
                                                             &needed));
  driverDir_ = directory;
  char temp[platform::kPathChars] = {};
  ASSERT_GT(platform::Defaults().GetTempPath(sizeof temp, temp), 0u);
  tempDir_ = temp;
  // Taken last, so that whatever the setup itself created counts as already there and only the
  // test's own entries are reported or removed.
  driverBefore_ = Entries(driverDir_);
  tempBefore_ = Entries(tempDir_);
}

void TestMachine::TearDown() {
  // Done here and not in Clean, so a FreshMachine() call in mid-test does not itself reset the
  // table.
  platform::RestoreDefaults();
  Clean();
}

void TestMachine::Clean() {
  // A run whose end a test failed in the seam is still open in the layer: a new one drops it, and ending that
  // writes nothing.
  platform::Defaults().BeginRun();
  platform::Defaults().EndRun();
  // Needs the directories and snapshots of the last Prepare, so it must run before another Prepare
  // overwrites them.
  native::RestoreMachine(driverDir_, driverBefore_, tempDir_, tempBefore_);
  RemoveTree(scratch_);
}

}  // namespace support
