// The POSIX machine as the host and the tests see it (Machine.h): its places below the machine root, its
// directories, the registry store read without a lock, and the list of pending replacements.
#include "Machine.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <utility>

#include "CaseFold.h"
#include "CodePage.h"
#include "FileTime.h"
#include "RegistryStore.h"
#include "posix/Files.h"
#include "posix/MachineRoot.h"
#include "posix/Paths.h"
#include "posix/PendingRenames.h"

namespace platform::machine {

namespace {

// A place of the machine as the library names it, or "" without a root or where the code page cannot write it.
std::string LayerPlace(posix::Place place) {
  std::string host;
  std::string path;
  if (posix::PlacePath(place, &host) != kErrorSuccess || !posix::PathFromHost(host, &path)) return std::string();
  return path;
}

// The key below HKEY_LOCAL_MACHINE that the layer opens for keyPath, folded: false for a path it refuses.
bool FoldedKeyPath(const std::string& keyPath, std::string* folded) {
  std::string relative;
  if (registry::ReadKeyPath(keyPath, &relative) != kErrorSuccess) return false;
  FoldName("HKEY_LOCAL_MACHINE" + (relative.empty() ? std::string() : "\\" + relative), folded);
  return true;
}

// Picks the values asked for out of the store as it is read, keeping nothing else: a value named twice is its
// later line, as the store reads it. The lines of other keys are passed over unread, unless readAll asks for
// every line to be read, so that a fault anywhere in the store is found.
class ValuePicker : public registry::TextVisitor {
 public:
  ValuePicker(const std::vector<ValueName>& names, std::vector<Value>* values, bool readAll = false)
      : values_(values), readAll_(readAll) {
    std::string folded;
    for (std::size_t i = 0; i < names.size(); ++i) {
      // A path the layer refuses has no values.
      if (!FoldedKeyPath(names[i].keyPath, &folded)) continue;
      std::string name;
      FoldName(names[i].name, &name);
      wanted_[folded].push_back({name, i});
    }
  }
  Want OnKey(std::string_view path, std::uint64_t) override {
    FoldName(path, &folded_);
    auto found = wanted_.find(folded_);
    current_ = found == wanted_.end() ? nullptr : &found->second;
    return current_ != nullptr || readAll_ ? Want::kValues : Want::kNothing;
  }
  void OnValue(std::string_view name, Dword type, std::string_view data) override {
    if (current_ == nullptr) return;
    FoldName(name, &folded_);
    for (const auto& [wantedName, index] : *current_) {
      if (wantedName == folded_) (*values_)[index] = Value{true, type, std::string(data)};
    }
  }

 private:
  std::vector<Value>* values_;
  bool readAll_;
  std::map<std::string, std::vector<std::pair<std::string, std::size_t>>> wanted_;
  const std::vector<std::pair<std::string, std::size_t>>* current_ = nullptr;
  std::string folded_;
};

// Tells whether the store has a key of a folded path, reading no value line.
class KeyFinder : public registry::TextVisitor {
 public:
  explicit KeyFinder(std::string folded) : wanted_(std::move(folded)) {}
  Want OnKey(std::string_view path, std::uint64_t) override {
    FoldName(path, &folded_);
    found_ = found_ || folded_ == wanted_;
    return Want::kNothing;
  }
  bool found() const { return found_; }

 private:
  std::string wanted_;
  std::string folded_;
  bool found_ = false;
};

}  // namespace

std::string DriverDirectory() { return LayerPlace(posix::Place::kDriverDirectory); }

std::string TempDirectory() { return LayerPlace(posix::Place::kTempDirectory); }

std::string NativePath(const std::string& path) { return posix::HostPath(path.c_str()); }

std::string NativeName(const std::string& ansiName) {
  return codepage::ToUtf8(codepage::Decode(ansiName, codepage::Ansi()));
}

unsigned NativeCodePage() { return codepage::kUtf8; }

std::string PathKey(const std::string& path) { return posix::HostPath(path.c_str()); }

std::size_t FullPathLength(const std::string& path) {
  return posix::FullPathUnits(posix::ReadAsWin32(path.c_str()).windows);
}

bool SamePath(const std::string& a, const std::string& b) { return PathKey(a) == PathKey(b); }

std::vector<Entry> ListDirectory(const std::string& nativeDirectory) {
  std::vector<Entry> entries;
  DIR* dir = opendir(nativeDirectory.c_str());
  if (dir == nullptr) return entries;
  while (dirent* found = readdir(dir)) {
    std::string name = found->d_name;
    if (name != "." && name != "..") entries.push_back({name});
  }
  closedir(dir);
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  for (Entry& entry : entries) {
    struct stat info;
    if (stat((nativeDirectory + "/" + entry.name).c_str(), &info) != 0) continue;
    entry.directory = S_ISDIR(info.st_mode);
    entry.readOnly = (info.st_mode & 0222) == 0;
    entry.size = static_cast<std::uint64_t>(info.st_size);
    entry.lastWrite = FileTimeUnitsFromUnix(info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  }
  return entries;
}

bool ReadRegularFile(const std::string& path, std::string* bytes) {
  bytes->clear();
  // Opened without waiting: a FIFO would wait in open() for a writer that may never come.
  int fd = open(NativePath(path).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  char chunk[8192];
  ssize_t got = 0;
  while (regular && (got = read(fd, chunk, sizeof chunk)) > 0) bytes->append(chunk, static_cast<std::size_t>(got));
  close(fd);
  return regular && got == 0;
}

bool InUse(const std::string& path) {
  int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  bool busy = posix::TakeReplaceLock(fd) == kErrorSharingViolation;
  close(fd);
  return busy;
}

struct FileHold::State {
  int fd = -1;
};

FileHold::FileHold(const std::string& nativePath, How how) : state_(new State) {
  state_->fd = open(nativePath.c_str(), O_RDONLY | O_CLOEXEC);
  bool held = how == How::kSharingNothing ? flock(state_->fd, LOCK_EX) == 0 : posix::HoldInUse(state_->fd);
  if (state_->fd >= 0 && !held) {
    close(state_->fd);
    state_->fd = -1;
  }
}

FileHold::~FileHold() {
  if (state_->fd >= 0) close(state_->fd);
}

bool FileHold::held() const { return state_->fd >= 0; }

Dword ReadValues(const std::vector<ValueName>& names, std::vector<Value>* values) {
  values->assign(names.size(), Value());
  if (names.empty()) return kErrorSuccess;
  std::vector<Value> read(names.size());
  ValuePicker picker(names, &read);
  Dword error = posix::VisitRegistryStore(&picker);
  if (error == kErrorSuccess) *values = std::move(read);
  return error;
}

bool KeyExists(const std::string& keyPath) {
  std::string folded;
  if (!FoldedKeyPath(keyPath, &folded)) return false;
  KeyFinder finder(folded);
  return posix::VisitRegistryStore(&finder) == kErrorSuccess && finder.found();
}

Dword RegistryReadable() {
  std::vector<Value> none;
  ValuePicker picker({}, &none, true);
  return posix::VisitRegistryStore(&picker);
}

Dword ListKeys(const std::string& keyPath, std::vector<KeyValues>* keys) {
  keys->clear();
  posix::RegistryStore store;
  Dword error = posix::ReadRegistryStore(&store);
  if (error != kErrorSuccess) return error;
  const std::string prefix = "HKEY_LOCAL_MACHINE\\" + keyPath;
  for (registry::Store::Key key = 0; key < store.KeyCount(); ++key) {
    std::string_view path = store.PathOf(key);
    if (path.size() < prefix.size() || (path.size() > prefix.size() && path[prefix.size()] != '\\') ||
        !SameName(path.substr(0, prefix.size()), prefix)) {
      continue;
    }
    KeyValues listed{std::string(path), {}};
    for (const registry::Value& value : store.ValuesOf(key)) {
      listed.values.push_back({std::string(value.name), value.type, std::string(value.data)});
    }
    keys->push_back(std::move(listed));
  }
  return kErrorSuccess;
}

Dword ReadPendingReplacements(std::vector<Replacement>* pending) {
  pending->clear();
  std::vector<posix::PendingRename> renames;
  Dword error = posix::ReadPendingRenames(&renames);
  // The list holds host paths; the library's names of them are in the code page.
  for (const posix::PendingRename& rename : renames) {
    pending->push_back({posix::NameFromHost(rename.source), posix::NameFromHost(rename.destination)});
  }
  return error;
}

}  // namespace platform::machine
