// The hooks of the system-call sweep: one for each call of the table, and a mark for each platform operation
// that reaches one.
#include "SyscallSweep.h"

#include <dirent.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>

#include "Seam.h"

namespace support {

namespace {

bool IsOneOf(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* candidate : names) {
    if (name == candidate) return true;
  }
  return false;
}

// Installs the counting hook on one entry of the table. The hook's handler is a static that can
// outlive the sweep, so it shares ownership of the state instead of pointing into the sweep.
template <auto Member>
void Arm(const std::shared_ptr<SyscallSweep::State>& state) {
  const char* name = (sys::Calls().*Member).name;
  SyscallHook<Member>::Install([state, name](auto... args) {
    SyscallSweep::Call call{name, false};
    // Only open has flags in second place, so the branch is compiled for that entry alone.
    // O_TMPFILE is compared whole because it shares bits with O_DIRECTORY: a plain directory open
    // must not count as creating.
    if constexpr (kSameOperation<Member, &sys::Table::open>) {
      int flags = std::get<1>(std::make_tuple(args...));
      call.creates = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
    }
    // Numbers are 1-based and run across all entries together: after an open and a write, an fsync
    // is call 3. The call is recorded before the decision, so failed calls count too.
    int number = ++state->calls;
    state->seen.push_back(call);
    bool fail = false;
    if (state->target != 0) {
      if (state->mode == SyscallSweep::Mode::kOnce) {
        // A target whose errno is implausible for that call fails nothing, and the run goes on
        // undisturbed; Reached() then stays false.
        fail = number == state->target && SyscallSweep::Plausible(call, state->error);
      } else {
        // The chosen error is ignored here. With target 5, a close as call 5 goes through, a write
        // as call 6 fails, and so does each later call that needs room.
        fail = number >= state->target && SyscallSweep::Plausible(call, ENOSPC);
      }
    }
    using R = decltype(SyscallHook<Member>::CallOriginal(args...));
    if (!fail) return SyscallHook<Member>::CallOriginal(args...);
    if constexpr (kSameOperation<Member, &sys::Table::fsync> || kSameOperation<Member, &sys::Table::fdatasync>) {
      struct stat info;
      int fd = std::get<0>(std::make_tuple(args...));
      // Asked through the original function, so that this query is neither counted nor failed by
      // the sweep itself.
      if (sys::Calls().fstat.original(fd, &info) == 0 && S_ISREG(info.st_mode)) state->fileSyncFailed = true;
    }
    // Only the first failure names the call and the operation; later ones in a persistent sweep
    // just raise the count.
    if (state->failures++ == 0) {
      state->failed = name;
      state->operation = state->now;
    }
    // Linux releases the descriptor whatever close() returns.
    if constexpr (kSameOperation<Member, &sys::Table::close>) SyscallHook<Member>::CallOriginal(args...);
    // Set after the real close above, which may change errno itself.
    errno = state->mode == SyscallSweep::Mode::kOnce ? state->error : ENOSPC;
    return static_cast<R>(-1);
  });
}

// Marks the platform operation while it runs, calling whatever stood in the table before.
template <auto Member>
std::function<void()> Mark(const std::shared_ptr<SyscallSweep::State>& state, const char* name) {
  using H = Hook<Member>;
  auto before = platform::Current().*Member;
  typename H::Handler previousHandler = H::handler;
  // If the entry already points to the hook's Call, keeping that pointer would make the new
  // handler call itself without end, so the handler behind it is copied instead.
  typename H::Handler previous = before == &H::Call ? H::handler : typename H::Handler(before);
  H::Install([state, name, previous](auto... args) {
    // Saves the outer operation's name and puts it back on every way out, so when one marked
    // operation runs inside another, failures after the inner one returns are again charged to the
    // outer.
    struct Scope {
      SyscallSweep::State* state;
      std::string outer;
      ~Scope() { state->now = outer; }
    } scope{state.get(), state->now};
    state->now = name;
    return previous(args...);
  });
  // Puts back both the handler and the table entry, since the entry may be the hook's Call, which
  // works only with its earlier handler.
  return [before, previousHandler] {
    H::handler = previousHandler;
    platform::Current().*Member = before;
  };
}

}  // namespace

const std::vector<int>& SweptErrnos() {
  static const std::vector<int> kErrnos = {ENOSPC, EIO, EACCES, EINTR, ENAMETOOLONG, EMLINK};
  return kErrnos;
}

// The persistent mode passes ENOSPC here whatever error the sweep was given. An open can run out
// of room only when it may create a file, hence the look at call.creates.
bool SyscallSweep::Plausible(const Call& call, int error) {
  const std::string& name = call.name;
  switch (error) {
    case ENOSPC:
      return IsOneOf(name, {"write", "pwrite", "ftruncate", "fsync", "fdatasync", "mkdir", "rename", "link", "linkat",
                            "copy_file_range", "ioctl"}) ||
             (name == "open" && call.creates);
    case EIO: return name != "lseek";
    case EACCES:
      return IsOneOf(name, {"open", "stat", "lstat", "mkdir", "rename", "link", "linkat", "unlink", "fchmodat"});
    case EINTR:
      // close() too: it releases the descriptor, and nothing may make it again.
      return IsOneOf(name, {"open", "close", "read", "write", "pread", "pwrite", "ftruncate", "fsync", "fdatasync",
                            "fchmod", "fchmodat", "flock", "copy_file_range", "ioctl"});
    case ENAMETOOLONG:
      return IsOneOf(name, {"open", "stat", "lstat", "mkdir", "rename", "link", "linkat", "unlink", "fchmodat"});
    case EMLINK: return IsOneOf(name, {"mkdir", "rename", "link", "linkat"});
    // An errno without a case, 0 included, fails no call.
    default: return false;
  }
}

SyscallSweep::SyscallSweep(int target, int error, Mode mode) {
  state_->target = target;
  state_->error = error;
  state_->mode = mode;
// Expands to one Arm per entry of the table's own list, so a call added there is swept without a
// change here.
#define CUSTOMCHECK_ARM_SYSCALL(name, result, parameters, arguments, interruptible) Arm<&sys::Table::name>(state_);
  CUSTOMCHECK_POSIX_SYSCALLS(CUSTOMCHECK_ARM_SYSCALL)
#undef CUSTOMCHECK_ARM_SYSCALL
  using O = platform::Operations;
  restores_ = {
      Mark<&O::FindFirstFile>(state_, "FindFirstFile"),
      Mark<&O::FindClose>(state_, "FindClose"),
      Mark<&O::GetFileAttributes>(state_, "GetFileAttributes"),
      Mark<&O::SetFileAttributes>(state_, "SetFileAttributes"),
      Mark<&O::CopyFile>(state_, "CopyFile"),
      Mark<&O::GetTempPath>(state_, "GetTempPath"),
      Mark<&O::GetTempFileName>(state_, "GetTempFileName"),
      Mark<&O::MoveFileEx>(state_, "MoveFileEx"),
      Mark<&O::DeleteFile>(state_, "DeleteFile"),
      Mark<&O::CreateFile>(state_, "CreateFile"),
      Mark<&O::GetFileSize>(state_, "GetFileSize"),
      Mark<&O::CloseHandle>(state_, "CloseHandle"),
      Mark<&O::GetPrivateProfileSection>(state_, "GetPrivateProfileSection"),
      Mark<&O::GetPrinterDriverDirectory>(state_, "GetPrinterDriverDirectory"),
      Mark<&O::RegCreateKey>(state_, "RegCreateKey"),
      Mark<&O::RegSetValueEx>(state_, "RegSetValueEx"),
      Mark<&O::RegCloseKey>(state_, "RegCloseKey"),
      Mark<&O::BeginRun>(state_, "BeginRun"),
      Mark<&O::EndRun>(state_, "EndRun"),
  };
}

SyscallSweep::~SyscallSweep() {
  // Undone in reverse, so that marks laid over one another would unwind properly. The system calls
  // come back afterwards, when seam_ is destroyed.
  for (auto it = restores_.rbegin(); it != restores_.rend(); ++it) (*it)();
}

std::vector<int> OpenDescriptors() {
  std::vector<int> open;
  DIR* directory = opendir("/proc/self/fd");
  if (directory == nullptr) return open;
  // Listing the directory opens a descriptor of its own, which is left out so that lists taken
  // before and after a run can be compared.
  int own = dirfd(directory);
  while (dirent* entry = readdir(directory)) {
    if (entry->d_name[0] == '.') continue;
    int fd = std::atoi(entry->d_name);
    if (fd != own) open.push_back(fd);
  }
  closedir(directory);
  return open;
}

}  // namespace support
