// The differential test's hands on the POSIX machine: a machine root of its own for each case, and the case's
// files written and walked by their UTF-8 host names.
#include "CaseFixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CodePage.h"

namespace differential::fixture {

namespace {

namespace codepage = platform::codepage;

// The padding makes the result kPackageDirectoryChars - 7 characters long whatever work is: with a
// work of 10 characters, 10 + 1 + (kPackageDirectoryChars - 18). A work longer than
// kPackageDirectoryChars - 8 would wrap the unsigned count, so callers check the length first.
std::string PackageBase(const std::string& work) {
  return work + "/" + std::string(kPackageDirectoryChars - 7 - work.size() - 1, 'p');
}

// Reads all names and closes the directory before descending, so a deep tree does not hold one
// open handle per level. A directory that cannot be opened adds nothing.
void WalkBelow(const std::string& directory, const std::string& relative, std::vector<Seen>* seen) {
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  }
  closedir(dir);
  for (const std::string& name : names) {
    std::string full = directory + "/" + name;
    struct stat info;
    // A symbolic link is recorded as itself and is not followed, so the walk cannot leave the
    // tree. An entry that cannot be examined is left out.
    if (lstat(full.c_str(), &info) != 0) continue;
    Seen entry;
    // Joined with a backslash, as in the Windows walk, so that both machines report the same path,
    // such as a\b.
    entry.path = (relative.empty() ? "" : relative + "\\") + name;
    entry.directory = S_ISDIR(info.st_mode);
    // Read-only means no write bit for owner, group or others: 0444 counts, 0644 does not.
    entry.readOnly = (info.st_mode & 0222) == 0;
    entry.writeTime = info.st_mtim.tv_sec;
    if (!entry.directory) {
      if (FILE* file = std::fopen(full.c_str(), "rb")) {
        char chunk[4096];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) entry.content.append(chunk, got);
        std::fclose(file);
      }
    }
    // A directory is recorded before what lies below it. A file that could not be opened is still
    // recorded, with empty content.
    seen->push_back(entry);
    if (entry.directory) WalkBelow(full, entry.path, seen);
  }
}

}  // namespace

bool FreshMachine(const std::string& work, std::string* packageBase, std::string* problem) {
  if (work.size() > kPackageDirectoryChars - 8) {
    *problem = "the work directory '" + work + "' is too long";
    return false;
  }
  *packageBase = PackageBase(work);
  // The machine root, such that its driver directory is as long as Wine's.
  std::string root = work + "/" + std::string(kDriverDirectoryChars - 21 - work.size() - 1, 'm');
  RemoveTree(root);
  // The 1 lets this replace the root of the case before. Clean finds the root through the same
  // variable.
  setenv("CUSTOMCHECK_ROOT", root.c_str(), 1);
  return true;
}

void Clean(const std::string& work, const std::string&, const std::string&) {
  // The same limit as in FreshMachine, since PackageBase cannot take a longer work.
  if (work.size() <= kPackageDirectoryChars - 8) RemoveTree(PackageBase(work));
  if (const char* root = std::getenv("CUSTOMCHECK_ROOT")) RemoveTree(root);
}

// The case's path in UTF-8; split as characters, since in a double-byte code page a 0x5C can be the second
// byte of one.
std::string Below(const std::string& base, const std::string& relative) {
  std::u32string characters = codepage::Decode(relative, codepage::Ansi());
  std::string path = base;
  std::size_t start = 0;
  // The loop runs one step past the last character so that the final component is added too: a\b
  // becomes base/a/b.
  for (std::size_t i = 0; i <= characters.size(); ++i) {
    if (i < characters.size() && characters[i] != U'\\') continue;
    path += "/" + codepage::ToUtf8(std::u32string_view(characters).substr(start, i - start));
    start = i + 1;
  }
  return path;
}

bool MakeDirectories(const std::string& path) {
  // Starts at 1 to pass over a leading slash; /a/b makes /a, then /a/b. The results of mkdir are
  // ignored because it also fails on an existing directory, and the stat below decides.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') mkdir(path.substr(0, at).c_str(), 0755);
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool WriteEntry(const std::string& base, const std::string& relative, const Entry& entry) {
  std::string path = Below(base, relative);
  // Parents are made here, so a case's entries need not list a directory before its files.
  MakeDirectories(path.substr(0, path.find_last_of('/')));
  if (entry.directory) return MakeDirectories(path);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(entry.content.data(), 1, entry.content.size(), file) == entry.content.size();
  // fclose stands first so that the file is closed even after a short write, and a failed flush
  // counts as a failure.
  ok = std::fclose(file) == 0 && ok;
  // The access time is left alone and the modification time is set. This follows fclose, since
  // flushing buffered data would set a new time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(entry.writeTime), 0}};
  ok = utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ok;
  if (entry.readOnly) chmod(path.c_str(), 0444);
  return ok;
}

void RemoveTree(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode)) {
    // Entries of a directory without write and search permission could not be removed.
    chmod(path.c_str(), 0755);
    if (DIR* dir = opendir(path.c_str())) {
      std::vector<std::string> names;
      while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
          names.push_back(entry->d_name);
      }
      closedir(dir);
      // Removal starts only after the listing is complete, as readdir need not give a settled
      // result for a directory that changes meanwhile.
      for (const std::string& name : names) RemoveTree(path + "/" + name);
    }
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

void Walk(const std::string& directory, std::vector<Seen>* seen) { WalkBelow(directory, "", seen); }

bool IsReadOnly(const std::string& path) {
  // This follows symbolic links, unlike the walk. A missing path gives false.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}

}  // namespace differential::fixture
