// Installing the listed files: the copy pass over CustomFileList with its copy modes, last-write-time
// comparison and read-only handling, and the placing of one file, through a temporary file and a replacement
// at the next system start when the destination is in use.
#pragma once

#include "ListFile.h"

namespace customcheck {

// The temporary directory, ending in a separator; empty until the first successful request of the process,
// then kept for the life of the process.
extern char TempPathCache[kTextChars];

// Installs every entry of CustomFileList up to its terminator into the printer-driver directory. Returns
// CFC_SUCCESS, CFC_FILE_INVALID or CFC_PATH_FAILURE for failures of the pass itself, or the non-zero code of
// TryCopyFile (CFC_PATH_FAILURE or CFC_COPY_FAILURE).
int CopyCustomFiles(const char* installDir);

// 1 when the source was last written at the same time as the destination or later, 0 when earlier or when
// either cannot be found.
int FileDateTimeComp(const char* source, const char* destination);

// Copies source over destination, or, when the destination is in use, into a temporary file that replaces it
// at the next system start. With makeWritable set, the fresh copy loses a read-only attribute taken from the
// source. Returns CFC_SUCCESS, CFC_PATH_FAILURE (no temporary directory) or CFC_COPY_FAILURE.
int TryCopyFile(const char* source, const char* destination, int makeWritable);

// Clears the read-only attribute of path. Returns 1, or 0 after showing its message.
int MakeFileWritable(const char* path);

}  // namespace customcheck
