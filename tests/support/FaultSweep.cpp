// The hooks of the fault sweep, one for each operation that can fail.
#include "FaultSweep.h"

#include "Seam.h"

namespace support {

namespace {

template <auto Member>
void Arm(const std::shared_ptr<FaultSweep::State>& state, const char* name, platform::Dword code) {
  Hook<Member>::Install([state, name, code](auto... args) {
    using R = decltype(Hook<Member>::CallDefault(args...));
    if (++state->calls == state->target) {
      state->failed = name;
      state->code = code;
      platform::Defaults().SetLastError(code);
      return FailureValue<Member, R>(code);
    }
    return Hook<Member>::CallDefault(args...);
  });
}

}  // namespace

FaultSweep::FaultSweep(int target) {
  state_->target = target;
  using O = platform::Operations;
  Arm<&O::FindFirstFile>(state_, "FindFirstFile", platform::kErrorPathNotFound);
  Arm<&O::GetFileAttributes>(state_, "GetFileAttributes", platform::kErrorAccessDenied);
  Arm<&O::SetFileAttributes>(state_, "SetFileAttributes", platform::kErrorAccessDenied);
  Arm<&O::CopyFile>(state_, "CopyFile", platform::kErrorDiskFull);
  Arm<&O::GetTempPath>(state_, "GetTempPath", platform::kErrorPathNotFound);
  Arm<&O::GetTempFileName>(state_, "GetTempFileName", platform::kErrorDiskFull);
  Arm<&O::MoveFileEx>(state_, "MoveFileEx", platform::kErrorAccessDenied);
  Arm<&O::DeleteFile>(state_, "DeleteFile", platform::kErrorAccessDenied);
  // A list closed to the user; one held by another process for a moment is waited for (ListFileTest).
  Arm<&O::CreateFile>(state_, "CreateFile", platform::kErrorAccessDenied);
  Arm<&O::GetFileSize>(state_, "GetFileSize", platform::kErrorInvalidHandle);
  Arm<&O::GlobalAlloc>(state_, "GlobalAlloc", platform::kErrorNotEnoughMemory);
  Arm<&O::GlobalLock>(state_, "GlobalLock", platform::kErrorInvalidHandle);
  Arm<&O::GetPrivateProfileSection>(state_, "GetPrivateProfileSection", platform::kErrorReadFault);
  Arm<&O::GetPrinterDriverDirectory>(state_, "GetPrinterDriverDirectory", platform::kErrorAccessDenied);
  Arm<&O::RegCreateKey>(state_, "RegCreateKey", platform::kErrorAccessDenied);
  Arm<&O::RegSetValueEx>(state_, "RegSetValueEx", platform::kErrorDiskFull);
  Arm<&O::EndRun>(state_, "EndRun", platform::kErrorDiskFull);

  // Every search handle of a run is closed, on the failure paths too.
  auto search = Hook<&O::FindFirstFile>::handler;
  Hook<&O::FindFirstFile>::Install([state = state_, search](const char* path, platform::FindData* data) {
    platform::FindHandle handle = search(path, data);
    if (handle != platform::InvalidFindHandle()) ++state->searchesOpen;
    return handle;
  });
  Hook<&O::FindClose>::Install([state = state_](platform::FindHandle handle) {
    if (handle != platform::InvalidFindHandle()) --state->searchesOpen;
    return Hook<&O::FindClose>::CallDefault(handle);
  });
}

}  // namespace support
