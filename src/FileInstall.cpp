// The copy pass and the placing of one file.
#include "FileInstall.h"

#include <cstring>

#include "CustomCheck.h"
#include "Platform.h"
#include "Reporting.h"
#include "RunSequence.h"

namespace customcheck {

char TempPathCache[kPathChars];

namespace {

// Messages of the copy pass.
constexpr char kSourceNotFound[] = "\r\n" CC_FRAME "\r\n\tFile NOT FOUND: `%s'.";
constexpr char kSourceIsDirectory[] = "\r\n" CC_FRAME "\n\nA source `%s' is a DIRECTORY, NOT a FILE!";
constexpr char kDestinationIsDirectory[] = "\r\n" CC_FRAME "\r\n\tThe destination `%s' is a DIRECTORY, NOT a FILE!";
constexpr char kDestinationNotWritable[] =
    "\r\n" CC_FRAME "\r\nThe destination `%s' cannot be overwritten. (ErrorCode = %d)";
constexpr char kSourceNotReadOnly[] = "\r\n" CC_FRAME "\r\nThe copied `%s' cannot be set READ-ONLY. (ErrorCode = %d)";
// Messages of the placing of one file.
constexpr char kNoTempPath[] = CC_FRAME "\n\nCannot get a temporary path. (ErrorCode = %d)";
constexpr char kNoTempFile[] = CC_FRAME "\n\nCannot get a temp file under `%s'. (ErrorCode = %d)";
constexpr char kCannotCopy[] = "\r\n" CC_FRAME "\r\nCannot copy\n\t`%s'\nto\n\t`%s'. (ErrorCode = %d)";
constexpr char kCannotMove[] = "\r\n" CC_FRAME "\n\nCannot move\n\t`%s'\nto\n\t`%s'. (ErrorCode = %d)";
constexpr char kNoAttributes[] =
    "\r\n" CC_FRAME "\r\n\tThe file attributes for `%s' cannot be retrieved. (ErrorCode = %d)";
constexpr char kNotWritable[] = "\r\n" CC_FRAME "\r\n\tThe file `%s' cannot be made writable. (ErrorCode = %d)";

constexpr char kTempPrefix[] = "OST";
constexpr platform::Dword kReplaceAtRestart =
    platform::kMovefileReplaceExisting | platform::kMovefileDelayUntilReboot;

bool IsSet(platform::Dword attributes, platform::Dword bit) { return (attributes & bit) != 0; }

}  // namespace

bool FindEntry(const char* path, platform::FindData* found) {
  std::memset(found, 0, sizeof *found);
  platform::FindHandle search = platform::FindFirstFile(path, found);
  if (search == platform::InvalidFindHandle()) return false;
  platform::FindClose(search);
  return true;
}

bool FormDestinationPath(char (&path)[kPathChars], const char* driverDir, const char* targetName) {
  std::size_t directoryLength = std::strlen(driverDir);
  std::size_t targetLength = std::strlen(targetName);
  path[0] = '\0';
  if (directoryLength + targetLength >= kPathChars) return false;
  std::memcpy(path, driverDir, directoryLength);
  std::memcpy(path + directoryLength, targetName, targetLength + 1);
  return true;
}

std::size_t FileEntriesOf(const CustomFileEntry* table) {
  std::size_t count = 0;
  while (count < kTableEntries && std::strcmp(table[count].sourceName, LIST_TERMINATOR) != 0) ++count;
  return count;
}

int MakeFileWritable(const char* path) {
  platform::Dword attributes = platform::GetFileAttributes(path);
  if (attributes == platform::kInvalidFileAttributes) {
    platform::Dword error = platform::GetLastError();
    ShowErrorBox(nullptr, kNoAttributes, path, static_cast<int>(error));
    CC_TRACE_WITH(kGetFileAttributesFailed, error);
    return 0;
  }
  if (!IsSet(attributes, platform::kFileAttributeReadonly)) return 1;
  if (!platform::SetFileAttributes(path, attributes & ~platform::kFileAttributeReadonly)) {
    platform::Dword error = platform::GetLastError();
    ShowErrorBox(nullptr, kNotWritable, path, static_cast<int>(error));
    CC_TRACE_WITH(kSetFileAttributesFailed, error);
    return 0;
  }
  return 1;
}

int TryCopyFile(const char* source, const char* destination, int makeWritable) {
  // The temporary directory is asked for before the first copy of the process, so that a machine without one
  // fails at once and the same way whether or not a destination is in use.
  if (std::strlen(TempPathCache) == 0) {
    platform::Dword length = platform::GetTempPath(kPathChars, TempPathCache);
    if (length == 0 || length >= kPathChars) {
      platform::Dword error = length == 0 ? platform::GetLastError() : platform::kErrorInsufficientBuffer;
      TempPathCache[0] = '\0';
      ShowErrorBox(nullptr, kNoTempPath, static_cast<int>(error));
      CC_TRACE_WITH(kGetTempPathFailed, error);
      return CFC_PATH_FAILURE;
    }
  }

  if (platform::CopyFile(source, destination, false)) {
    if (makeWritable && !MakeFileWritable(destination)) return CFC_COPY_FAILURE;
    return CFC_SUCCESS;
  }
  platform::Dword error = platform::GetLastError();
  if (error != platform::kErrorSharingViolation && error != platform::kErrorUserMappedFile) {
    CC_TRACE_WITH(kCopyFileFailed, error);
    return CFC_COPY_FAILURE;
  }

  // The destination is in use: the new content waits in a temporary file for the next system start.
  char tempName[kPathChars] = {};
  if (platform::GetTempFileName(TempPathCache, kTempPrefix, 0, tempName) == 0) {
    error = platform::GetLastError();
    ShowErrorBox(nullptr, kNoTempFile, TempPathCache, static_cast<int>(error));
    CC_TRACE_WITH(kGetTempFileNameFailed, error);
    return CFC_COPY_FAILURE;
  }
  if (!platform::CopyFile(source, tempName, false)) {
    error = platform::GetLastError();
    ShowErrorBox(nullptr, kCannotCopy, source, tempName, static_cast<int>(error));
    CC_TRACE_WITH(kCopyToTemporaryFileFailed, error);
    // The temporary file holds nothing worth keeping (a full disk leaves it empty or partly written): it goes,
    // so that failed runs do not fill the temporary directory.
    platform::DeleteFile(tempName);
    return CFC_COPY_FAILURE;
  }
  // Made writable before it is scheduled, so that the file that finally stands in place is writable.
  if (makeWritable && !MakeFileWritable(tempName)) return CFC_COPY_FAILURE;
  if (platform::MoveFileEx(tempName, destination, kReplaceAtRestart)) return CFC_SUCCESS;

  error = platform::GetLastError();
  ShowErrorBox(nullptr, kCannotMove, tempName, destination, static_cast<int>(error));
  CC_TRACE_WITH(kMoveFileExFailed, error);
  // A read-only temporary copy (the copy mode that keeps it) could not be deleted: clear the bit first, so
  // that no stray read-only file stays in the temporary directory.
  platform::Dword attributes = platform::GetFileAttributes(tempName);
  if (attributes != platform::kInvalidFileAttributes && IsSet(attributes, platform::kFileAttributeReadonly)) {
    platform::SetFileAttributes(tempName, attributes & ~platform::kFileAttributeReadonly);
  }
  platform::DeleteFile(tempName);
  return CFC_COPY_FAILURE;
}

int FileDateTimeComp(const char* source, const char* destination) {
  platform::FindData found;
  if (!FindEntry(source, &found)) {
    CC_TRACE_WITH(kSourceSearchFailed, platform::GetLastError());
    return 0;
  }
  platform::FileTime sourceTime = found.lastWriteTime;
  if (!FindEntry(destination, &found)) {
    CC_TRACE_WITH(kDestinationSearchFailed, platform::GetLastError());
    return 0;
  }
  platform::FileTime destinationTime = found.lastWriteTime;
  return platform::CompareFileTime(&sourceTime, &destinationTime) == -1 ? 0 : 1;
}

int CopyCustomFiles(const char* installDir, RunObserver* observer) {
  char driverDir[kPathChars] = {};
  platform::Dword needed = 0;
  if (!platform::GetPrinterDriverDirectory(nullptr, nullptr, 1, driverDir, kPathChars, &needed)) {
    CC_TRACE_WITH(kDriverDirectoryFailed, platform::GetLastError());
    return CFC_PATH_FAILURE;
  }
  // The directory is asked for before the table is looked at: an empty table also needs it.
  int result = CFC_SUCCESS;
  const std::size_t entries = FileEntriesOf(CustomFileList);
  for (std::size_t index = 0; index < entries; ++index) {
    const CustomFileEntry& entry = CustomFileList[index];
    if (observer != nullptr) observer->FileEntryBegins(index);
    CC_TRACE_WITH(kFileEntry, entry.sourceName);

    char sourcePath[kPathChars] = {};
    if (!FormInstallPath(sourcePath, installDir, entry.sourceName)) {
      CC_TRACE_WITH(kSourcePathTooLong, sourcePath);
      return CFC_PATH_FAILURE;
    }

    platform::FindData found;
    if (!FindEntry(sourcePath, &found)) {
      ShowErrorBox(nullptr, kSourceNotFound, sourcePath);
      CC_TRACE_WITH(kNoSource, sourcePath);
      return CFC_FILE_INVALID;
    }
    if (IsSet(found.fileAttributes, platform::kFileAttributeDirectory)) {
      ShowErrorBox(nullptr, kSourceIsDirectory, sourcePath);
      CC_TRACE_WITH(kSourceIsDirectory, sourcePath);
      return CFC_FILE_INVALID;
    }

    // The target name is joined straight onto the directory; a destination that would not fit ends the pass
    // before anything of this entry is searched.
    char destinationPath[kPathChars] = {};
    if (!FormDestinationPath(destinationPath, driverDir, entry.targetName)) {
      CC_TRACE_WITH(kDestinationPathTooLong, entry.targetName);
      return CFC_PATH_FAILURE;
    }

    bool copy = true;
    if (FindEntry(destinationPath, &found)) {
      if (IsSet(found.fileAttributes, platform::kFileAttributeDirectory)) {
        ShowErrorBox(nullptr, kDestinationIsDirectory, destinationPath);
        CC_TRACE_WITH(kDestinationIsDirectory, destinationPath);
        return CFC_FILE_INVALID;
      }
      // An existing destination loses its read-only attribute in every mode, also when it is then kept.
      if (IsSet(found.fileAttributes, platform::kFileAttributeReadonly) &&
          !platform::SetFileAttributes(destinationPath, found.fileAttributes & ~platform::kFileAttributeReadonly)) {
        platform::Dword error = platform::GetLastError();
        ShowErrorBox(nullptr, kDestinationNotWritable, destinationPath, static_cast<int>(error));
        CC_TRACE_WITH(kDestinationAttributesFailed, error);
      }
      if (entry.copyMode == MODE_UPDATE) {
        copy = FileDateTimeComp(sourcePath, destinationPath) != 0;
      } else if (entry.copyMode == MODE_KEEP_EXISTING) {
        copy = false;
      }
    }
    if (!copy) {
      CC_TRACE_WITH(kLeftInPlace, destinationPath);
      continue;
    }

    int makeWritable = 1;
    if (entry.copyMode == MODE_OVERWRITE_READONLY) {
      // The copy takes the source's attributes, so a read-only source gives a read-only installed file.
      makeWritable = 0;
      if (FindEntry(sourcePath, &found) && !IsSet(found.fileAttributes, platform::kFileAttributeReadonly) &&
          !platform::SetFileAttributes(sourcePath, found.fileAttributes | platform::kFileAttributeReadonly)) {
        platform::Dword error = platform::GetLastError();
        ShowErrorBox(nullptr, kSourceNotReadOnly, sourcePath, static_cast<int>(error));
        CC_TRACE_WITH(kSourceAttributesFailed, error);
      }
    }
    result = TryCopyFile(sourcePath, destinationPath, makeWritable);
    if (result != CFC_SUCCESS) {
      CC_TRACE_WITH(kTryCopyFileFailed, sourcePath);
      return result;
    }
  }
  // The readers always place a terminator within the table, and the walk never goes past it.
  return result;
}

}  // namespace customcheck
