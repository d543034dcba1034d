// The one interface through which the core reaches the operating system: files, profile sections, the
// registry, the print spooler, message boxes and the ANSI code page. The win32 backend passes each operation
// to the Windows call of the same name; the posix backend emulates it inside the machine root.
//
// Rules that hold for every operation below:
// - Paths are narrow strings in the ANSI code page (CodePage.h), Windows style. The posix backend reads them as
//   Win32 does (WindowsNames.h: '\' and '/' separate, '.' and '..' are resolved as text, trailing dots and
//   blanks leave the last name, refused characters give 123, device names are devices), names them in UTF-8
//   on the disk and, when a component does not exist under its exact name, uses an entry of the same
//   directory whose name matches it without regard to case (CaseFold.h), as Wine does.
// - Error codes are Win32 error numbers on both platforms (kError* below). An operation that fails and whose
//   contract says "last error" leaves its code for GetLastError(), to be read once, right after the call;
//   after a success the last error is unspecified. The registry operations return their code instead.
// - An out argument is defined if and only if the operation succeeds, but where an operation names its
//   exception (GetPrinterDriverDirectory's needed, as Windows defines it).
// - posix: an operation that needs a place of the machine (the driver or temporary directory, the registry
//   store, the pending list) fails with 3 when there is no machine root (posix/MachineRoot.h).
// - Every operation is reached through Current(), one replaceable table: tests swap single entries to make a
//   call fail with any error code, and RestoreDefaults() puts the backend's own functions back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ErrorCodes.h"

namespace platform {

using Dword = std::uint32_t;
using Long = std::int32_t;
using FindHandle = void*;
using FileHandle = void*;
using MemoryHandle = void*;
using RegistryKey = void*;
using WindowHandle = void*;

// A point in time as Windows keeps it: 100-nanosecond intervals since 1601-01-01 UTC, in two halves.
struct FileTime {
  Dword lowDateTime;
  Dword highDateTime;
};

// A path buffer (MAX_PATH): at most 259 characters and the terminating NUL. The one limit of a path, and of a
// list's text fields, each of which ends up in a path.
constexpr std::size_t kPathChars = 260;

// What a directory search reports of the entry found (the WIN32_FIND_DATAA fields the core may read).
struct FindData {
  Dword fileAttributes;
  FileTime creationTime;
  FileTime lastAccessTime;
  FileTime lastWriteTime;
  Dword fileSizeHigh;
  Dword fileSizeLow;
  char fileName[kPathChars];
};

// Win32 error numbers used by the core, the backends and the tests: kErrorFileNotFound and the others of the
// list in ErrorCodes.h.
#define CUSTOMCHECK_ERROR_CONSTANT(name, windowsName, number, text) constexpr Dword kError##name = number;
CUSTOMCHECK_ERROR_CODES(CUSTOMCHECK_ERROR_CONSTANT)
#undef CUSTOMCHECK_ERROR_CONSTANT

// File attribute bits and the values that stand for "none" or "failed".
constexpr Dword kFileAttributeReadonly = 0x1;
constexpr Dword kFileAttributeDirectory = 0x10;
constexpr Dword kFileAttributeArchive = 0x20;
constexpr Dword kFileAttributeNormal = 0x80;
constexpr Dword kInvalidFileAttributes = 0xFFFFFFFF;
constexpr Dword kInvalidFileSize = 0xFFFFFFFF;
inline FindHandle InvalidFindHandle() { return reinterpret_cast<FindHandle>(static_cast<std::intptr_t>(-1)); }
inline FileHandle InvalidFileHandle() { return reinterpret_cast<FileHandle>(static_cast<std::intptr_t>(-1)); }

// CreateFile arguments.
constexpr Dword kGenericRead = 0x80000000;
constexpr Dword kFileShareRead = 0x1;
constexpr Dword kOpenExisting = 3;

// GlobalAlloc flags.
constexpr Dword kGmemMoveable = 0x2;
constexpr Dword kGmemZeroinit = 0x40;

// MoveFileEx flags.
constexpr Dword kMovefileReplaceExisting = 0x1;
constexpr Dword kMovefileDelayUntilReboot = 0x4;

// Registry roots, value types and the message-box style.
inline RegistryKey HkeyLocalMachine() { return reinterpret_cast<RegistryKey>(static_cast<std::uintptr_t>(0x80000002u)); }
constexpr Dword kRegSz = 1;
constexpr Dword kRegDword = 4;
constexpr Dword kMbOk = 0x0;
constexpr Dword kMbIconError = 0x10;

struct Operations {
  // --- Errors -----------------------------------------------------------------------------------------------
  // The code that the last failed operation of this thread left. posix: a thread-local word.
  Dword (*GetLastError)();
  // Sets that code; the fault seam uses it to fail a call with a chosen code.
  void (*SetLastError)(Dword code);

  // --- Directory search and attributes ----------------------------------------------------------------------
  // Finds the first entry that matches path ('*' and '?' allowed in the last component). Returns a handle to
  // close with FindClose and fills data, or InvalidFindHandle() with last error 2, 3 or another code.
  // posix: stat of the resolved path; attributes from the file type and the write permission bits.
  FindHandle (*FindFirstFile)(const char* path, FindData* data);
  // Closes a search handle. Returns false with last error 6 for a handle that is not open.
  bool (*FindClose)(FindHandle handle);
  // The attribute word of path, or kInvalidFileAttributes with last error.
  // posix: kFileAttributeDirectory from the file type; kFileAttributeReadonly when no write bit is set;
  // kFileAttributeArchive for any other file.
  Dword (*GetFileAttributes)(const char* path);
  // Sets the attribute word of path; for a symbolic link, the link's own attributes, never its target's.
  // Returns false with last error. posix: only kFileAttributeReadonly has an effect: setting it clears every
  // write bit, clearing it gives the owner write permission back; a link has no attributes to change.
  bool (*SetFileAttributes)(const char* path, Dword attributes);
  // -1, 0 or 1 as first is earlier than, equal to or later than second.
  Long (*CompareFileTime)(const FileTime* first, const FileTime* second);

  // --- Copying, temporary files, replacement at restart -----------------------------------------------------
  // Copies source to destination; the copy takes the source's attributes and last-write time. With
  // failIfExists false an existing destination is replaced, unless it is read-only (5) or in use: open
  // elsewhere without sharing (32) or mapped into memory (1224). Missing source 2, missing directory 3, no
  // space 112, a source that is not a file (a directory, a FIFO, a device) 5 at once. Returns false with last
  // error.
  // posix: a new file without a name in the destination's directory, linked to a free destination or renamed
  // over an existing one once it is whole, so that a failure at any point leaves the old destination whole;
  // "in use" is a flock() lock held on the destination. The copy's permission bits are the source's, less
  // what the replaced file (for a new one, the umask) withheld from group and others; holes stay holes.
  bool (*CopyFile)(const char* source, const char* destination, bool failIfExists);
  // Writes the temporary directory, ending in a backslash (posix: '/'), into buffer. Returns its length, or
  // the size needed with its NUL when capacity is too small (buffer untouched), or 0 with last error.
  // posix: <root>/temp/, created on demand.
  Dword (*GetTempPath)(Dword capacity, char* buffer);
  // Creates a new empty file <directory><prefix><hex>.tmp and writes its path into buffer (kPathChars
  // characters). unique 0 asks for a number that is not in use. Returns the number, or 0 with last error.
  // posix: created with O_CREAT|O_EXCL and mode 0600, trying the next number after a collision; a name that
  // is still the source of a pending replacement counts as a collision.
  unsigned (*GetTempFileName)(const char* directory, const char* prefix, unsigned unique, char* buffer);
  // With kMovefileDelayUntilReboot, records that existing is to replace newName at the next system start and
  // moves nothing now. Returns false with last error.
  // posix: appends "existing<TAB>newName", both made absolute, to <root>/pending-renames, under its lock and
  // synced (PendingRenames.h).
  bool (*MoveFileEx)(const char* existing, const char* newName, Dword flags);
  // Deletes a file; a read-only file is refused with 5. Returns false with last error.
  bool (*DeleteFile)(const char* path);

  // --- The list file --------------------------------------------------------------------------------------
  // Opens an existing file. The core asks only for kGenericRead, share mode kFileShareRead and kOpenExisting.
  // Returns InvalidFileHandle() with last error (32 while another handle holds the file without sharing reads;
  // on Windows also while one has it open for writing). posix: share mode 0 takes a non-blocking exclusive flock(), kFileShareRead a shared
  // one, so that a file another process holds locked exclusively fails with 32.
  FileHandle (*CreateFile)(const char* path, Dword desiredAccess, Dword shareMode, Dword creationDisposition,
                           Dword flagsAndAttributes);
  // The low 32 bits of the file's size, or kInvalidFileSize with last error.
  Dword (*GetFileSize)(FileHandle file, Dword* sizeHigh);
  // Closes a file handle. Returns false with last error 6 for a handle that is not open.
  bool (*CloseHandle)(FileHandle file);
  // A memory block of bytes; kGmemZeroinit fills it with zeros. Returns nullptr with last error 8.
  MemoryHandle (*GlobalAlloc)(Dword flags, std::size_t bytes);
  // The block's address while it is locked, or nullptr with last error.
  void* (*GlobalLock)(MemoryHandle block);
  bool (*GlobalUnlock)(MemoryHandle block);
  // Frees the block. Returns nullptr on success, else the block.
  MemoryHandle (*GlobalFree)(MemoryHandle block);
  // Copies the lines of the first section named section (compared without regard to ASCII case) of the INI
  // file at path into buffer, each NUL-terminated, then one more NUL. Returns the characters stored before
  // that last NUL, 0 for a missing or empty section or a file that cannot be read. Only the last error tells
  // these apart: 0 after a section that was read (missing or empty ones too), the failure's code (2 for a
  // missing file, 32 for one held without sharing) after a file that could not be read. When buffer is too
  // small, and when the data and the last NUL fill it exactly, the data is cut and the result is
  // capacity - 2: callers must treat that as a failure.
  // posix: the rules of ProfileText.h (blank lines, comments and empty lines left out, white space and Ctrl-Z
  // trimmed, a name and a value that each end at a NUL, a list with a byte-order mark converted to the code
  // page), as Wine reads a file.
  Dword (*GetPrivateProfileSection)(const char* section, char* buffer, Dword capacity, const char* path);

  // --- The print spooler ------------------------------------------------------------------------------------
  // The printer-driver directory of the local machine (server and environment null, level 1), without a
  // trailing separator. needed receives the size the path needs with its NUL, also when the call fails with 122
  // because capacity is too small: the exception to the header's rule. Returns false with last error.
  // posix: <root>/spool/drivers/w32x86 in the code page (1113 when the code page cannot write the root's path),
  // created on demand, with the spooler's other directories for a new root.
  bool (*GetPrinterDriverDirectory)(const char* server, const char* environment, Dword level, char* buffer,
                                    Dword capacity, Dword* needed);

  // --- The registry -----------------------------------------------------------------------------------------
  // Opens the key subKey below root, creating it and every missing key on its path; empty components name no
  // key, and a subKey that begins with '\' is refused with 161. Key and value names compare without regard to
  // case (CaseFold.h). Returns 0 and an open key in result, or the error code. posix: the store
  // <root>/registry.reg in REGEDIT4 text, in the code page; 1009 when it cannot be parsed, 5 when it is not a
  // regular file, 33 when its writers' lock stays held (RegistryStore.h).
  Long (*RegCreateKey)(RegistryKey root, const char* subKey, RegistryKey* result);
  // Sets the value name of key to data of type and size bytes, replacing a value of that name of any type.
  // Returns 0 or the error code. posix: a read-modify-write of the store under an exclusive lock, the changed
  // keys appended to it and synced, or, for a small store, the store written to a new file, synced and
  // renamed over the old one (RegistryStore.h); within a run, made to the run's copy of the store and written
  // at EndRun.
  Long (*RegSetValueEx)(RegistryKey key, const char* valueName, Dword reserved, Dword type,
                        const unsigned char* data, Dword size);
  // Closes a key. Returns 0 or the error code.
  Long (*RegCloseKey)(RegistryKey key);

  // --- One run of the export ------------------------------------------------------------------------------
  // The export brackets each run with these two, so that the layer may keep what it learns within the run:
  // BeginRun before the run's first file or registry operation, EndRun after its last one, which is where the
  // registry writer's walk ends (ahead of its message when it fails) or where an earlier stage ends the run.
  // win32: both do nothing; Windows is asked for nothing.
  // posix: within a run, a directory that is searched for a name without regard to case is read once and
  // then looked up in memory, kept up to date with the names this process makes and removes in it (a name
  // that another process makes there meanwhile is seen from the next run on; one of exactly the same name
  // still keeps a copy from taking its place unseen). Registry changes are made to a copy of the store read
  // at the run's first change, so that the run writes the store once. BeginRun drops what a run that never
  // ended left.
  // BeginRun returns 0, or the error code that keeps the machine from running anything: then the run ends at
  // once, with nothing done and no EndRun. win32: 0. posix: 87 when CUSTOMCHECK_CODEPAGE names no code page
  // the machine has (CodePage.h), so that no name or text is read in another one; the layer shows an error
  // box that names the value and the code pages it has.
  Long (*BeginRun)();
  // Ends the run. posix: the run's registry changes go to the store together, all or none, made on the store
  // as it stands then, so that what other processes wrote meanwhile stays. Returns 0 once they are in the
  // store and durable (at once when there are none), else the error code that kept them out: a registry
  // change made within a run is in the store only when EndRun has returned 0. win32: 0.
  Long (*EndRun)();

  // --- Time ---------------------------------------------------------------------------------------------------
  // Waits milliseconds, for the short bounded waits of a reader that meets a file held by another process.
  // posix: nanosleep, resumed after a signal.
  void (*Sleep)(Dword milliseconds);

  // --- The user -------------------------------------------------------------------------------------------
  // Shows text in a modal box and returns when the user has dismissed it; a null caption gives the
  // platform's default caption. Returns the button pressed, or 0 or -1 when no box could be shown.
  // posix: the whole text to standard error as an error block, converted from the code page for the terminal,
  // control characters written out; it waits for Enter, as a box waits to be dismissed, only when
  // CUSTOMCHECK_PAUSE is set and not empty and standard input and standard error are both terminals, so that
  // a script or a program run by hand is never held up by a prompt it did not ask for.
  int (*MessageBox)(WindowHandle owner, const char* text, const char* caption, Dword type);
  // True when the first max characters at text cannot be read; a null pointer is never readable.
  // posix: null is unreadable; any other pointer counts as readable.
  bool (*IsBadStringPtr)(const char* text, std::size_t max);
  // True when byte is a lead byte of a double-byte character in the ANSI code page. posix: as the machine's
  // code page has them (none in 1252).
  bool (*IsDBCSLeadByte)(unsigned char byte);
  // The sink of the trace hook. win32: OutputDebugStringA (a program reads it with a vectored exception
  // handler for DBG_PRINTEXCEPTION_C, or a debugger does). posix: the line and a line feed to the descriptor
  // named by the environment variable CUSTOMCHECK_TRACE_FD when it is set and is a pipe or a socket (never a
  // file), without ever raising SIGPIPE (a reader gone costs the line only), and one line to standard error
  // when CUSTOMCHECK_TRACE is set and not empty.
  void (*OutputDebugString)(const char* text);

  // --- The table's own state ------------------------------------------------------------------------------
  // Whatever a replacement layer needs to keep (a dry run's overlay, a test's counters), as a file-system
  // layer carries its application data: the functions that stand in for the backend's find it here. The
  // backends keep none: nullptr.
  void* context;
};

// The table the core calls through.
Operations& Current();
// The backend's own functions.
const Operations& Defaults();
// Puts every entry of Current() back to its default.
void RestoreDefaults();
// The context of the table the core calls through, as the layer that installed it stored it.
template <typename T>
T& ContextOf() {
  return *static_cast<T*>(Current().context);
}

// Shorthands with the Win32 names, so the core reads as the system calls it makes.
inline Dword GetLastError() { return Current().GetLastError(); }
inline void SetLastError(Dword code) { Current().SetLastError(code); }
inline FindHandle FindFirstFile(const char* path, FindData* data) { return Current().FindFirstFile(path, data); }
inline bool FindClose(FindHandle handle) { return Current().FindClose(handle); }
inline Dword GetFileAttributes(const char* path) { return Current().GetFileAttributes(path); }
inline bool SetFileAttributes(const char* path, Dword attributes) {
  return Current().SetFileAttributes(path, attributes);
}
inline Long CompareFileTime(const FileTime* first, const FileTime* second) {
  return Current().CompareFileTime(first, second);
}
inline bool CopyFile(const char* source, const char* destination, bool failIfExists) {
  return Current().CopyFile(source, destination, failIfExists);
}
inline Dword GetTempPath(Dword capacity, char* buffer) { return Current().GetTempPath(capacity, buffer); }
inline unsigned GetTempFileName(const char* directory, const char* prefix, unsigned unique, char* buffer) {
  return Current().GetTempFileName(directory, prefix, unique, buffer);
}
inline bool MoveFileEx(const char* existing, const char* newName, Dword flags) {
  return Current().MoveFileEx(existing, newName, flags);
}
inline bool DeleteFile(const char* path) { return Current().DeleteFile(path); }
inline FileHandle CreateFile(const char* path, Dword desiredAccess, Dword shareMode, Dword creationDisposition,
                             Dword flagsAndAttributes) {
  return Current().CreateFile(path, desiredAccess, shareMode, creationDisposition, flagsAndAttributes);
}
inline Dword GetFileSize(FileHandle file, Dword* sizeHigh) { return Current().GetFileSize(file, sizeHigh); }
inline bool CloseHandle(FileHandle file) { return Current().CloseHandle(file); }
inline MemoryHandle GlobalAlloc(Dword flags, std::size_t bytes) { return Current().GlobalAlloc(flags, bytes); }
inline void* GlobalLock(MemoryHandle block) { return Current().GlobalLock(block); }
inline bool GlobalUnlock(MemoryHandle block) { return Current().GlobalUnlock(block); }
inline MemoryHandle GlobalFree(MemoryHandle block) { return Current().GlobalFree(block); }
inline Dword GetPrivateProfileSection(const char* section, char* buffer, Dword capacity, const char* path) {
  return Current().GetPrivateProfileSection(section, buffer, capacity, path);
}
inline bool GetPrinterDriverDirectory(const char* server, const char* environment, Dword level, char* buffer,
                                      Dword capacity, Dword* needed) {
  return Current().GetPrinterDriverDirectory(server, environment, level, buffer, capacity, needed);
}
inline Long RegCreateKey(RegistryKey root, const char* subKey, RegistryKey* result) {
  return Current().RegCreateKey(root, subKey, result);
}
inline Long RegSetValueEx(RegistryKey key, const char* valueName, Dword reserved, Dword type,
                          const unsigned char* data, Dword size) {
  return Current().RegSetValueEx(key, valueName, reserved, type, data, size);
}
inline Long RegCloseKey(RegistryKey key) { return Current().RegCloseKey(key); }
inline Long BeginRun() { return Current().BeginRun(); }
inline Long EndRun() { return Current().EndRun(); }
inline void Sleep(Dword milliseconds) { Current().Sleep(milliseconds); }
inline int MessageBox(WindowHandle owner, const char* text, const char* caption, Dword type) {
  return Current().MessageBox(owner, text, caption, type);
}
inline bool IsBadStringPtr(const char* text, std::size_t max) { return Current().IsBadStringPtr(text, max); }
inline bool IsDBCSLeadByte(unsigned char byte) { return Current().IsDBCSLeadByte(byte); }
inline void OutputDebugString(const char* text) { Current().OutputDebugString(text); }

}  // namespace platform
