// Installing the listed files: the copy pass over CustomFileList with its copy modes, last-write-time
// comparison and read-only handling, and the placing of one file, through a temporary file and a replacement
// at the next system start when the destination is in use.
#pragma once

#include "ListFile.h"
#include "Platform.h"

namespace customcheck {

class RunObserver;

// The temporary directory, ending in a separator; empty until the first successful request of the process,
// then kept for the life of the process.
extern char TempPathCache[kPathChars];

// Installs every entry of CustomFileList up to its terminator into the printer-driver directory. Returns
// CFC_SUCCESS, CFC_FILE_INVALID or CFC_PATH_FAILURE for failures of the pass itself, or the non-zero code of
// TryCopyFile (CFC_PATH_FAILURE or CFC_COPY_FAILURE). An observer, when given, is told of each entry first.
int CopyCustomFiles(const char* installDir, RunObserver* observer = nullptr);

// The entries of a file table the copy pass walks: those before the terminator entry.
std::size_t FileEntriesOf(const CustomFileEntry* table);

// The destination of a target name: the driver directory and the name joined with nothing between them, as the
// pass forms it. False when the joined path does not fit in kPathChars with its NUL.
bool FormDestinationPath(char (&path)[kPathChars], const char* driverDir, const char* targetName);

// Looks path up as the pass does: true with its directory entry in found (zero-filled before the search) when
// something of that name exists; the search handle is closed at once.
bool FindEntry(const char* path, platform::FindData* found);

// 1 when the source was last written at the same time as the destination or later, 0 when earlier or when
// either cannot be found.
int FileDateTimeComp(const char* source, const char* destination);

// Copies source over destination, or, when the destination is in use, into a temporary file that replaces it
// at the next system start. With makeWritable set (any value but 0, the flag as the copy pass hands it over),
// the fresh copy loses a read-only attribute taken from the source. Returns CFC_SUCCESS, CFC_PATH_FAILURE (no
// temporary directory) or CFC_COPY_FAILURE.
int TryCopyFile(const char* source, const char* destination, int makeWritable);

// Clears the read-only attribute of path. Returns 1, or 0 after showing its message.
int MakeFileWritable(const char* path);

}  // namespace customcheck
