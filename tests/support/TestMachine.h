// A fresh machine and package folder for each test. On POSIX that is a new machine root; under Wine it is the
// prefix's own driver and temporary directories, from which every entry a test added is removed afterwards,
// with the driver key deleted from the registry before and after each test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "CustomCheck.h"
#include "Machine.h"
#include "Platform.h"
#include "Seam.h"
#ifndef _WIN32
#include "posix/MachineRoot.h"
#endif

namespace support {

constexpr char kSeparator = platform::machine::kNativeSeparator;

// A name in the machine's ANSI code page as this system's own file functions take it: UTF-8 on POSIX (the
// machine's names on disk), the name itself on Windows.
using platform::machine::NativeName;

#ifndef _WIN32
// A fixed place of the POSIX machine whose root the test has set; a test without a root fails here.
std::string MachinePath(platform::posix::Place place);
// Makes the machine's store large enough that a change is appended to it rather than written whole: 3,000
// keys of a value, in the form the writer gives it. Returns its text.
std::string SeedLargeStore();
#endif

#ifndef _WIN32
// An environment variable set (or, for nullptr, unset) for the life of the object, then put back as it was.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value);
  ~EnvironmentVariable();
  EnvironmentVariable(const EnvironmentVariable&) = delete;
  EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

 private:
  std::string name_;
  std::string saved_;
  bool had_ = false;
};
#endif

// Plain file helpers on native paths (posix/NativeMachine.cpp, win32/NativeMachine.cpp).
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
bool IsReadOnly(const std::string& path);
void SetReadOnly(const std::string& path, bool readOnly);
void MakeDirectory(const std::string& path);
// Last-write time in 100-nanosecond units since 1601, as the system itself reports it, never through the layer.
std::uint64_t LastWriteTime(const std::string& path);
void SetLastWriteTime(const std::string& path, std::uint64_t time);
// Removes a file or a whole tree, read-only entries included.
void RemoveTree(const std::string& path);

// The replacements waiting for the next system start (platform/Machine.h), read as the host reads them; a
// list that cannot be read fails the test.
using PendingReplacement = platform::machine::Replacement;
std::vector<PendingReplacement> PendingReplacements();
// The next system start: POSIX applies the machine's list; under Wine `wineboot -r` does.
void SimulateRestart();
// True when two paths name the same file as the platform compares names.
using platform::machine::SamePath;

// A value below HKEY_LOCAL_MACHINE as the registry holds it: the machine's store, or Wine's registry; a store
// that cannot be read fails the test.
using StoredValue = platform::machine::Value;
StoredValue ReadRegistryValue(const std::string& keyPath, const std::string& name);
inline bool RegistryKeyExists(const std::string& keyPath) { return platform::machine::KeyExists(keyPath); }

// Holds a file in use while it lives: open without sharing (POSIX: a flock() lock), or mapped into memory.
using InUse = platform::machine::FileHold;

class TestMachine : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(); }
  void TearDown() override;
  // Removes everything the test put on the machine and starts again with a fresh one, within one test.
  void FreshMachine() {
    Clean();
    Prepare();
  }

  const std::string& PackageDir() const { return packageDir_; }
  std::string PackagePath(const std::string& name) const { return packageDir_ + kSeparator + name; }
  // The printer-driver directory as the spooler gives it, and a file in it.
  const std::string& DriverDir() const { return driverDir_; }
  std::string DriverPath(const std::string& name) const { return driverDir_ + kSeparator + name; }
  const std::string& TempDir() const { return tempDir_; }
  // Files of the temporary directory that a test added, with the given name prefix.
  std::vector<std::string> NewTempFiles(const std::string& prefix = "OST") const;
  // Names in the driver directory that a test added.
  std::vector<std::string> NewDriverEntries() const;

  // Writes a list file into the package.
  void WriteList(const std::string& text, const std::string& name = "list.ini") { WriteFile(PackagePath(name), text); }
  // Calls the export on the package, as a setup script does.
  int CallExport(const std::string& listName = "list.ini") {
    return CustomFileCheckUnderDir(packageDir_.c_str(), listName.c_str());
  }

  Seam seam;
  MessageCapture messages;
  TraceCapture traces;

 private:
  void Prepare();
  void Clean();

  std::string scratch_;
  std::string packageDir_;
  std::string driverDir_;
  std::string tempDir_;
  std::set<std::string> driverBefore_;
  std::set<std::string> tempBefore_;
};

}  // namespace support
