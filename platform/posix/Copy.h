// The copy engine of the posix backend's CopyFile: a file's data copied inside the kernel where it can be.
#pragma once

#include <sys/stat.h>

namespace platform::posix {

// Copies the whole of in (source, as measured when it was opened) into the empty file out, inside the kernel
// where it can: a reflink where the file system shares extents, else copy_file_range, else reads and writes
// through one fixed buffer; a source with holes only its data, so that the copy keeps the holes. The data never
// passes through a buffer the size of the file. False with errno set.
bool CopyData(int in, int out, const struct stat& source);

}  // namespace platform::posix
