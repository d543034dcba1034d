// The checks of the machine's owner and modes, and the walk down from the root that never follows a link.
#include "Trust.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <linux/openat2.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "Syscalls.h"

namespace platform::posix {

namespace {

// Whether openat2 is known to be missing from the kernel (ENOSYS), so that the walk takes O_NOFOLLOW alone.
std::atomic<bool> gNoOpenat2{false};

// Opens one component below a directory without following it, nor anything on the way, when it is a link:
// a link comes back as an O_PATH descriptor of the link itself, for the caller to refuse.
int OpenComponent(int directory, const std::string& name) {
  if (!gNoOpenat2.load(std::memory_order_relaxed)) {
    struct open_how how = {};
    how.flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS;
    long fd = sys::openat2(directory, name.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    gNoOpenat2.store(true, std::memory_order_relaxed);
  }
  return sys::openat(directory, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

std::string LinkProblem(const std::string& path) {
  return Quoted(path) + " is a symbolic link, and the machine's places are never reached through one";
}

// Fails a walk: closes fd, sets errno and the problem, returns -1.
int FailWalk(int fd, int error, const std::string& why, std::string* problem) {
  if (fd >= 0) sys::close(fd);
  if (problem != nullptr) *problem = why;
  errno = error;
  return -1;
}

// The places that are directories, and those that are the writers' lock files.
bool IsDirectoryPlace(Place place) {
  return place == Place::kRoot || place == Place::kSpool || place == Place::kDriverDirectory ||
         place == Place::kTempDirectory;
}
bool IsLockPlace(Place place) {
  return place == Place::kRegistryLock || place == Place::kPendingRenamesLock || place == Place::kTempFilesLock ||
         place == Place::kNamesLock;
}

// What a run has checked already: the places, as bits, of the root it checked them in.
struct TrustRun {
  std::mutex mutex;
  bool active = false;
  std::string root;
  unsigned checked = 0;
};

TrustRun& TheRun() {
  static TrustRun run;
  return run;
}

unsigned BitOf(Place place) { return 1u << static_cast<unsigned>(place); }

// Whether gid is the private group of the user uid, as systems with a group for each user give one (a umask
// of 002 then leaves files group-writable): the user's primary group with no members listed, or a group whose
// only member is that user. Nobody else can write through such a group, so its write bit is no other's.
bool PrivateGroupOf(uid_t uid, gid_t gid) {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd user;
  struct passwd* found = nullptr;
  if (getpwuid_r(uid, &user, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  const std::string name = user.pw_name;
  const gid_t primary = user.pw_gid;
  size = sysconf(_SC_GETGR_R_SIZE_MAX);
  std::vector<char> groupBuffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct group group;
  struct group* groupFound = nullptr;
  for (int tries = 0; getgrgid_r(gid, &group, groupBuffer.data(), groupBuffer.size(), &groupFound) == ERANGE &&
                      tries < 8;
       ++tries) {
    groupBuffer.resize(groupBuffer.size() * 2);
  }
  if (groupFound == nullptr) return false;
  if (group.gr_mem[0] == nullptr) return primary == gid;
  return group.gr_mem[1] == nullptr && name == group.gr_mem[0];
}

// Distrust, naming the file as named says.
std::string DistrustNamed(const std::string& named, const struct stat& info) {
  if (info.st_uid != geteuid() && info.st_uid != 0) {
    return named + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
  }
  const bool othersWrite = (info.st_mode & S_IWOTH) != 0;
  const bool groupWrites = (info.st_mode & S_IWGRP) != 0 && !PrivateGroupOf(info.st_uid, info.st_gid);
  if (othersWrite || groupWrites) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    return "others than its owner may write to " + named + " (mode " + mode + ")";
  }
  return std::string();
}

}  // namespace

std::string Distrust(const std::string& path, const struct stat& info) { return DistrustNamed(Quoted(path), info); }

std::string DistrustOwner(const std::string& path, const struct stat& info) {
  if (info.st_uid == geteuid() || info.st_uid == 0) return std::string();
  return Quoted(path) + " belongs to another user (uid " + std::to_string(info.st_uid) + ")";
}

int OpenBelowRoot(const std::string& relative, std::string* problem) {
  if (problem != nullptr) problem->clear();
  std::string path = MachineRoot();
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  // The root itself is reached as it is named, links in its own path included: only below it is a link
  // never followed.
  int fd = sys::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (sys::fstat(fd, &info) != 0) return FailWalk(fd, errno, std::string(), problem);
  std::string why = DistrustNamed("the machine root " + Quoted(path), info);
  if (!why.empty()) return FailWalk(fd, EACCES, why, problem);
  for (std::size_t start = 0; start < relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string::npos) end = relative.size();
    std::string component = relative.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    path += "/" + component;
    int next = OpenComponent(fd, component);
    if (next < 0) return FailWalk(fd, errno, errno == ELOOP ? LinkProblem(path) : std::string(), problem);
    sys::close(fd);
    fd = next;
    if (sys::fstat(fd, &info) != 0) return FailWalk(fd, errno, std::string(), problem);
    if (S_ISLNK(info.st_mode)) return FailWalk(fd, ELOOP, LinkProblem(path), problem);
    if (!S_ISDIR(info.st_mode)) return FailWalk(fd, ENOTDIR, std::string(), problem);
    why = Distrust(path, info);
    if (!why.empty()) return FailWalk(fd, EACCES, why, problem);
  }
  return fd;
}

void BeginTrustRun() {
  TrustRun& run = TheRun();
  std::lock_guard<std::mutex> hold(run.mutex);
  run.active = true;
  run.checked = 0;
  run.root.clear();
}

void EndTrustRun() {
  TrustRun& run = TheRun();
  std::lock_guard<std::mutex> hold(run.mutex);
  run.active = false;
  run.checked = 0;
}

Dword CheckPlace(Place place, std::string* problem) {
  if (problem != nullptr) problem->clear();
  const int saved = errno;
  const std::string root = MachineRoot();
  TrustRun& run = TheRun();
  {
    std::lock_guard<std::mutex> hold(run.mutex);
    if (run.active && run.root == root && (run.checked & BitOf(place)) != 0) return kErrorSuccess;
  }
  std::string where = PlaceBelowRoot(place);
  std::string directory = IsDirectoryPlace(place) ? where : std::string();
  std::string why;
  int fd = OpenBelowRoot(directory, &why);
  // What is not there yet passes: this user makes it.
  if (fd < 0) {
    errno = saved;
    if (why.empty()) return kErrorSuccess;
    if (problem != nullptr) *problem = why;
    return kErrorAccessDenied;
  }
  if (!IsDirectoryPlace(place)) {
    struct stat info;
    if (sys::fstatat(fd, where.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      std::string path = root + "/" + where;
      why = S_ISLNK(info.st_mode) ? LinkProblem(path)
            : IsLockPlace(place)  ? DistrustOwner(path, info)
                                  : Distrust(path, info);
    }
  }
  sys::close(fd);
  errno = saved;
  if (!why.empty()) {
    if (problem != nullptr) *problem = why;
    return kErrorAccessDenied;
  }
  std::lock_guard<std::mutex> hold(run.mutex);
  if (run.active) {
    if (run.root != root) {
      run.root = root;
      run.checked = 0;
    }
    run.checked |= BitOf(place);
  }
  return kErrorSuccess;
}

std::string MachineProblem() {
  for (Place place : {Place::kRoot, Place::kSpool, Place::kDriverDirectory, Place::kTempDirectory,
                      Place::kRegistryStore, Place::kPendingRenames, Place::kPendingJournal, Place::kRegistryLock,
                      Place::kPendingRenamesLock, Place::kTempFilesLock, Place::kNamesLock}) {
    std::string problem;
    if (CheckPlace(place, &problem) != kErrorSuccess) return problem;
  }
  return std::string();
}

}  // namespace platform::posix
