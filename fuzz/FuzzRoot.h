// What the fuzz targets share: a POSIX machine root of their own, confined so that no fuzzed path reaches
// anything outside it, reporting that prints nothing, and the check that ends a run with a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fuzz {

// Ends the process with a report that libFuzzer records as a crash, and keeps the input that caused it.
[[noreturn]] void Fail(const char* file, int line, const char* condition, const std::string& detail);

#define FUZZ_CHECK(condition, detail)                                         \
  do {                                                                        \
    if (!(condition)) ::fuzz::Fail(__FILE__, __LINE__, #condition, (detail)); \
  } while (false)

// The machine root of this process: a new directory under $TMPDIR (or /tmp), made at the first call, set as
// CUSTOMCHECK_ROOT and removed when the process exits normally. It holds the package directory "pkg".
class FuzzRoot {
 public:
  static FuzzRoot& Get();

  const std::string& root() const { return root_; }
  const std::string& package() const { return package_; }
  std::string PackagePath(std::string_view name) const { return package_ + "/" + std::string(name); }

  // Back to a fresh machine: nothing installed, no values, no replacements waiting, an empty temporary
  // directory, and a package that holds only files (name, content; a name ending in '/' is a directory, and
  // one whose content is "<read-only>" is a read-only file). Every input then starts from the same machine,
  // so that a finding reproduces from its input alone.
  void Reset(const std::vector<std::pair<std::string, std::string>>& files);

  // True when the Windows-style path, as the POSIX layer would resolve it, names an entry inside the root.
  bool Contains(const char* windowsPath) const;

 private:
  FuzzRoot();
  std::string root_;
  std::string canonicalRoot_;
  std::string package_;
};

// Writes bytes to path, replacing what was there.
void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size);

// Message boxes are answered at once as if OK was pressed, and trace lines are dropped: a run prints nothing
// and never waits for a user.
void SilenceReporting();

// Every operation that takes a path reaches the backend only for paths inside the machine root; any other
// path is missing (lookups, reads) or refused with access denied (changes). Target names such as
// "..\..\x" are legal in a list file, and a fuzzed one must never write or read the host's own files.
void ConfineToRoot();

// The POSIX machine in a double-byte code page (932), in place of its default single-byte one, so that the
// reader's decoding and the splitter's lead-byte path are walked too; and back.
void UseDoubleByteCodePage();
void UseSingleByteCodePage();

}  // namespace fuzz
