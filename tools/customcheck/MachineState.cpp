// A file as the host sees it, through the platform layer's own search.
#include "MachineState.h"

#include "FileTime.h"

namespace customcheck::tool {

FileState StatFile(const std::string& path) {
  FileState state;
  platform::FindData data = {};
  platform::FindHandle search = platform::Defaults().FindFirstFile(path.c_str(), &data);
  // A path that finds nothing yields the defaults: exists false, size and time zero.
  if (search == platform::InvalidFindHandle()) return state;
  platform::Defaults().FindClose(search);
  state.exists = true;
  state.directory = (data.fileAttributes & platform::kFileAttributeDirectory) != 0;
  state.readOnly = (data.fileAttributes & platform::kFileAttributeReadonly) != 0;
  // The high half is widened before the shift, which a 32-bit value could not hold: high 1 and low
  // 5 give 4294967301.
  state.size = (static_cast<std::uint64_t>(data.fileSizeHigh) << 32) | data.fileSizeLow;
  state.lastWrite = platform::FileTimeUnits(data.lastWriteTime);
  return state;
}

bool IsDirectory(const std::string& path) {
  platform::Dword attributes = platform::Defaults().GetFileAttributes(path.c_str());
  // The failure value is ruled out first, because its bits are no attributes and could pass the
  // directory test.
  return attributes != platform::kInvalidFileAttributes && (attributes & platform::kFileAttributeDirectory) != 0;
}

}  // namespace customcheck::tool
