// The list file's handle and memory block of the win32 backend: each passes straight to the Windows call of
// the same name.
#include "Backend.h"
#include "Win32.h"

namespace platform::backend {

FileHandle CreateFile(const char* path, Dword desiredAccess, Dword shareMode, Dword creationDisposition,
                      Dword flagsAndAttributes) {
  return ::CreateFileA(path, desiredAccess, shareMode, nullptr, creationDisposition, flagsAndAttributes, nullptr);
}

Dword GetFileSize(FileHandle file, Dword* sizeHigh) {
  DWORD high = 0;
  DWORD low = ::GetFileSize(file, sizeHigh != nullptr ? &high : nullptr);
  if (sizeHigh != nullptr) *sizeHigh = high;
  return low;
}

bool CloseHandle(FileHandle file) { return ::CloseHandle(file) != FALSE; }

MemoryHandle GlobalAlloc(Dword flags, std::size_t bytes) { return ::GlobalAlloc(flags, bytes); }
void* GlobalLock(MemoryHandle block) { return ::GlobalLock(block); }
bool GlobalUnlock(MemoryHandle block) { return ::GlobalUnlock(block) != FALSE; }
MemoryHandle GlobalFree(MemoryHandle block) { return ::GlobalFree(block); }

}  // namespace platform::backend
