// The copy engine of the posix backend's CopyFile: a file's data copied inside the kernel where it can be.
#pragma once

#include <sys/stat.h>

#include <optional>

namespace platform::posix {

// The permission bits that a file created with mode gets in this run, when the run has learnt the process's
// file mode mask: a new copy created with its source's bits then needs no change of them afterwards.
// Outside a run, or where the mask cannot be read, nothing: the caller sets the bits itself.
std::optional<mode_t> CreatedMode(mode_t mode);
// The mask is read once for a run (Platform.h, BeginRun): another thread may change it between runs, never
// within the library's call.
void BeginCopyRun();
void EndCopyRun();

// Copies the whole of in (source, as measured when it was opened) into the empty file out, inside the kernel
// where it can: a reflink where the file system shares extents, else copy_file_range, else reads and writes
// through one fixed buffer. The data never passes through a buffer the size of the file. False with errno set.
bool CopyData(int in, int out, const struct stat& source);

}  // namespace platform::posix
