// The fuzz targets' machine: its root, its reset between inputs, the confinement of paths and the quiet
// reporting hooks, all installed through the same operations table the tests use.
#include "FuzzRoot.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "Platform.h"
#include "Seam.h"
#include "posix/MachineRoot.h"
#include "posix/Paths.h"

namespace fs = std::filesystem;

namespace fuzz {

namespace {

using platform::Dword;
using platform::Operations;
// Install and CallDefault are both reached through the same member pointer, so a hook below that
// passes a call on must name the operation it was installed for.
template <auto Member>
using Hook = support::Hook<Member>;

// A heap copy that is never freed, because the machine object cannot serve here: RemoveRoot is
// registered inside its constructor, so at exit the object is destroyed first and the handler runs
// after it.
std::string* gRootToRemove = nullptr;

// A fixed place of the fuzzing machine, whose root is always set.
std::string PlaceOf(platform::posix::Place place) {
  std::string path;
  if (platform::posix::PlacePath(place, &path) != platform::kErrorSuccess) std::abort();
  return path;
}

void RemoveRoot() {
  if (gRootToRemove == nullptr) return;
  std::error_code error;
  fs::remove_all(*gRootToRemove, error);
}

// Removes every entry of directory except those named in keep.
void EmptyDirectory(const std::string& directory, const std::vector<std::string>& keep) {
  // A directory that cannot be opened gives an empty range, so there is nothing to remove and no
  // exception.
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(directory, error)) {
    std::string name = entry.path().filename().string();
    bool kept = false;
    for (const std::string& k : keep) kept = kept || name == k;
    if (!kept) fs::remove_all(entry.path(), error);
  }
}

// A null path counts as outside, so the hooks answer it themselves and it never reaches the
// backend.
bool Inside(const char* path) { return path != nullptr && FuzzRoot::Get().Contains(path); }

}  // namespace

void Fail(const char* file, int line, const char* condition, const std::string& detail) {
  std::fprintf(stderr, "\n%s:%d: check failed: %s\n  %s\n", file, line, condition, detail.c_str());
  std::fflush(stderr);
  // abort skips the atexit handlers, so the machine's directory stays on disk after a failed
  // check.
  std::abort();
}

FuzzRoot& FuzzRoot::Get() {
  static FuzzRoot machine;
  return machine;
}

FuzzRoot::FuzzRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/customcheck-fuzz.XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable, NUL-terminated copy of the
  // pattern.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) Fail(__FILE__, __LINE__, "mkdtemp", pattern);
  root_ = name.data();
  std::error_code error;
  // Contains compares resolved paths, so the root must be resolved too: if the temporary directory
  // is reached through a symbolic link, root_ itself would never match as a prefix.
  canonicalRoot_ = fs::canonical(root_, error).string();
  if (error) Fail(__FILE__, __LINE__, "canonical", root_);
  package_ = root_ + "/pkg";
  fs::create_directory(package_, error);
  if (error) Fail(__FILE__, __LINE__, "create_directory", package_);
  setenv("CUSTOMCHECK_ROOT", root_.c_str(), 1);
  gRootToRemove = new std::string(root_);
  std::atexit(RemoveRoot);
}

void FuzzRoot::Reset(const std::vector<std::pair<std::string, std::string>>& files) {
  // The temporary directory stays: the library asks for it once a process and then counts on it.
  EmptyDirectory(root_, {"pkg", "temp"});
  EmptyDirectory(PlaceOf(platform::posix::Place::kTempDirectory), {});
  EmptyDirectory(package_, {});
  for (const auto& [name, content] : files) {
    std::string path = PackagePath(name);
    std::error_code error;
    // Lets "sub/c.ini" create "sub" without an entry of its own.
    fs::create_directories(fs::path(path).parent_path(), error);
    if (!name.empty() && name.back() == '/') {
      fs::create_directories(path, error);
      continue;
    }
    bool readOnly = content == "<read-only>";
    // The unnamed stream closes at the end of this statement, so the content is written before
    // chmod takes the write permission away. A read-only file holds the marker text itself.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    if (readOnly) chmod(path.c_str(), 0444);
  }
}

bool FuzzRoot::Contains(const char* windowsPath) const {
  std::error_code error;
  fs::path host = fs::absolute(platform::posix::HostPath(windowsPath), error);
  if (error) return false;
  // Resolves links and ".." in the part of the path that exists and normalises the rest, so a
  // target not yet created can be judged as well. Any error on the way counts as outside.
  std::string resolved = fs::weakly_canonical(host, error).string();
  if (error) return false;
  // The character after the prefix must be a slash: for a root /tmp/r, "/tmp/r/x" is inside, while
  // "/tmp/rx" and "/tmp/r" itself are not. The size test comes first and keeps that index in
  // range.
  return resolved.size() > canonicalRoot_.size() && resolved.compare(0, canonicalRoot_.size(), canonicalRoot_) == 0 &&
         resolved[canonicalRoot_.size()] == '/';
}

void WriteBytes(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  // Closing flushes the stream, so a write that fails only then still shows in the check below.
  out.close();
  FUZZ_CHECK(out.good(), "cannot write " + path);
}

void SilenceReporting() {
  Hook<&Operations::MessageBox>::Install([](platform::WindowHandle, const char*, const char*, Dword) { return 1; });
  Hook<&Operations::OutputDebugString>::Install([](const char*) {});
}

// Each hook tests its paths first. An outside path sets the last error, where the hook sets one,
// and returns that operation's own failure value; an inside path goes on to the default operation.
// The hooks capture the two helpers by value, since they are used after this function has
// returned.
void ConfineToRoot() {
  auto missing = [] { platform::Defaults().SetLastError(platform::kErrorPathNotFound); };
  auto denied = [] { platform::Defaults().SetLastError(platform::kErrorAccessDenied); };

  Hook<&Operations::FindFirstFile>::Install([missing](const char* path, platform::FindData* data) {
    if (!Inside(path)) {
      missing();
      return platform::InvalidFindHandle();
    }
    return Hook<&Operations::FindFirstFile>::CallDefault(path, data);
  });
  Hook<&Operations::GetFileAttributes>::Install([missing](const char* path) {
    if (!Inside(path)) {
      missing();
      return platform::kInvalidFileAttributes;
    }
    return Hook<&Operations::GetFileAttributes>::CallDefault(path);
  });
  Hook<&Operations::SetFileAttributes>::Install([denied](const char* path, Dword attributes) {
    if (!Inside(path)) {
      denied();
      return false;
    }
    return Hook<&Operations::SetFileAttributes>::CallDefault(path, attributes);
  });
  Hook<&Operations::CopyFile>::Install([missing, denied](const char* source, const char* destination, bool fail) {
    // The source is tested first, so a copy with both paths outside reports a missing path, not a
    // denied one.
    if (!Inside(source)) {
      missing();
      return false;
    }
    if (!Inside(destination)) {
      denied();
      return false;
    }
    return Hook<&Operations::CopyFile>::CallDefault(source, destination, fail);
  });
  Hook<&Operations::GetTempFileName>::Install(
      [denied](const char* directory, const char* prefix, unsigned unique, char* buffer) {
        if (!Inside(directory)) {
          denied();
          return 0u;
        }
        return Hook<&Operations::GetTempFileName>::CallDefault(directory, prefix, unique, buffer);
      });
  Hook<&Operations::MoveFileEx>::Install([denied](const char* existing, const char* newName, Dword flags) {
    // Both ends must be inside, and a null new name is refused as well.
    if (!Inside(existing) || !Inside(newName)) {
      denied();
      return false;
    }
    return Hook<&Operations::MoveFileEx>::CallDefault(existing, newName, flags);
  });
  Hook<&Operations::DeleteFile>::Install([denied](const char* path) {
    if (!Inside(path)) {
      denied();
      return false;
    }
    return Hook<&Operations::DeleteFile>::CallDefault(path);
  });
  Hook<&Operations::CreateFile>::Install(
      [missing](const char* path, Dword access, Dword share, Dword disposition, Dword flags) {
        if (!Inside(path)) {
          missing();
          return platform::InvalidFileHandle();
        }
        return Hook<&Operations::CreateFile>::CallDefault(path, access, share, disposition, flags);
      });
  Hook<&Operations::GetPrivateProfileSection>::Install(
      [](const char* section, char* buffer, Dword capacity, const char* path) {
        if (!Inside(path)) {
          // As for a file that cannot be read: no sections.
          if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
          // Two NULs end an empty section list; a buffer of one character has room for just the
          // first.
          if (buffer != nullptr && capacity > 1) buffer[1] = '\0';
          // The explicit type matches the other return, as a lambda without a declared return type
          // needs.
          return Dword{0};
        }
        return Hook<&Operations::GetPrivateProfileSection>::CallDefault(section, buffer, capacity, path);
      });
}

// The setting belongs to the whole process and outlasts the input, so a caller must switch back
// before the next input expects the single-byte page.
void UseDoubleByteCodePage() { setenv("CUSTOMCHECK_CODEPAGE", "932", 1); }

void UseSingleByteCodePage() { unsetenv("CUSTOMCHECK_CODEPAGE"); }

}  // namespace fuzz
