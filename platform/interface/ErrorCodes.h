// The Win32 error codes that the core, the backends, the host and the tests speak: one list, from which the
// kError* constants (Platform.h), the texts the host prints for them and, in the win32 backend, a check of
// every number against <windows.h> are made, so that a code added here is added everywhere or the build fails.
//
// Each entry: the constant's name after kError, Windows' name after ERROR_, the number, and Windows' text for
// it as the host prints it where the system gives none (POSIX); "" where the host gives the number alone.
#pragma once

#define CUSTOMCHECK_ERROR_CODES(X)                                                                                \
  X(Success, SUCCESS, 0, "")                                                                                      \
  X(InvalidFunction, INVALID_FUNCTION, 1, "Incorrect function.")                                                  \
  X(FileNotFound, FILE_NOT_FOUND, 2, "The system cannot find the file specified.")                                \
  X(PathNotFound, PATH_NOT_FOUND, 3, "The system cannot find the path specified.")                                \
  X(TooManyOpenFiles, TOO_MANY_OPEN_FILES, 4, "The system cannot open the file.")                                 \
  X(AccessDenied, ACCESS_DENIED, 5, "Access is denied.")                                                          \
  X(InvalidHandle, INVALID_HANDLE, 6, "The handle is invalid.")                                                   \
  X(NotEnoughMemory, NOT_ENOUGH_MEMORY, 8, "Not enough memory resources are available to process this command.")  \
  X(OutOfMemory, OUTOFMEMORY, 14, "")                                                                             \
  X(NotSameDevice, NOT_SAME_DEVICE, 17, "The system cannot move the file to a different disk drive.")             \
  X(NoMoreFiles, NO_MORE_FILES, 18, "")                                                                           \
  X(WriteFault, WRITE_FAULT, 29, "")                                                                              \
  X(ReadFault, READ_FAULT, 30, "")                                                                                \
  X(GenFailure, GEN_FAILURE, 31, "")                                                                              \
  X(SharingViolation, SHARING_VIOLATION, 32,                                                                      \
    "The process cannot access the file because it is being used by another process.")                            \
  X(LockViolation, LOCK_VIOLATION, 33,                                                                            \
    "The process cannot access the file because another process has locked a portion of the file.")               \
  X(NotSupported, NOT_SUPPORTED, 50, "The request is not supported.")                                             \
  X(FileExists, FILE_EXISTS, 80, "The file exists.")                                                              \
  X(InvalidParameter, INVALID_PARAMETER, 87, "The parameter is incorrect.")                                       \
  X(BufferOverflow, BUFFER_OVERFLOW, 111, "The file name is too long.")                                           \
  X(DiskFull, DISK_FULL, 112, "There is not enough space on the disk.")                                           \
  X(CallNotImplemented, CALL_NOT_IMPLEMENTED, 120, "")                                                            \
  X(InsufficientBuffer, INSUFFICIENT_BUFFER, 122, "The data area passed to a system call is too small.")          \
  X(InvalidName, INVALID_NAME, 123, "The filename, directory name, or volume label syntax is incorrect.")         \
  X(DirNotEmpty, DIR_NOT_EMPTY, 145, "The directory is not empty.")                                               \
  X(BadPathname, BAD_PATHNAME, 161, "The specified path is invalid.")                                             \
  X(AlreadyExists, ALREADY_EXISTS, 183, "Cannot create a file when that file already exists.")                    \
  X(FilenameExcedRange, FILENAME_EXCED_RANGE, 206, "The filename or extension is too long.")                      \
  X(MoreData, MORE_DATA, 234, "")                                                                                 \
  X(Directory, DIRECTORY, 267, "The directory name is invalid.")                                                  \
  X(NoAccess, NOACCESS, 998, "Invalid access to memory location.")                                                \
  X(BadDb, BADDB, 1009, "The configuration registry database is corrupt.")                                        \
  X(CantOpen, CANTOPEN, 1011, "")                                                                                 \
  X(CantRead, CANTREAD, 1012, "")                                                                                 \
  X(CantWrite, CANTWRITE, 1013, "")                                                                               \
  X(KeyDeleted, KEY_DELETED, 1018,                                                                                \
    "Illegal operation attempted on a registry key that has been marked for deletion.")                           \
  X(NoUnicodeTranslation, NO_UNICODE_TRANSLATION, 1113, "")                                                       \
  X(IoDevice, IO_DEVICE, 1117, "The request could not be performed because of an I/O device error.")              \
  X(UserMappedFile, USER_MAPPED_FILE, 1224,                                                                       \
    "The requested operation cannot be performed on a file with a user-mapped section open.")                     \
  X(CantResolveFilename, CANT_RESOLVE_FILENAME, 1921, "The name of the file cannot be resolved by the system.")
