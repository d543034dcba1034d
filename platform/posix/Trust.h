// Whether the machine can be trusted, as ssh and sudo check their files: the root, each directory on the way
// down to a place and the place itself must belong to this user or to root and be writable by nobody else, and
// the way down from the root never passes a symbolic link. A machine root that another user made (in a
// folder all may write to, say) could otherwise make this user's restart move files anywhere, or an install
// write through a link that user planted. Once a directory is found so, nobody but its owner can change what
// it holds, so a path checked on its way down stays what was checked. The folders above the root are not
// looked at: a root made by this user is trusted wherever it is (a TMPDIR of any kind).
#pragma once

#include <sys/stat.h>

#include <string>

#include "MachineRoot.h"
#include "Platform.h"

namespace platform::posix {

// Why a file or directory of the machine at path cannot be trusted, from its stat, or "" when it can: it
// belongs to another user than this one and root, or others than its owner may write to it (all users, or a
// group that is not the owner's private group: the owner's primary group without other members, or a group
// whose only member is the owner, as systems with a group for each user and a umask of 002 give).
std::string Distrust(const std::string& path, const struct stat& info);
// The owner's part of Distrust alone, for a lock file: one of this user's own that others may open is made
// private by its writer (Lock.h), as its bytes hold nothing another user could change the machine by.
std::string DistrustOwner(const std::string& path, const struct stat& info);

// Opens the directory at relative below the root ("" for the root itself, components separated by '/'),
// walking down one component at a time without following a link (openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it, O_NOFOLLOW where not), every directory on the way, the root
// included, checked by Distrust. Returns the descriptor (O_PATH, for the *at calls), or -1 with errno: ENOENT
// for a component that is missing, ENOTDIR for one that is no directory, ELOOP for a link, EACCES for a
// directory that cannot be trusted; problem, when given, then names the path and why.
int OpenBelowRoot(const std::string& relative, std::string* problem = nullptr);

// Checks a place of the machine and the way down to it (what is not there yet is made by this user, and
// passes): 0, or 5 with problem, when given, set to a sentence that names the path and why. Within a run (from
// BeginTrustRun to EndTrustRun) a place is checked once.
Dword CheckPlace(Place place, std::string* problem = nullptr);
void BeginTrustRun();
void EndTrustRun();

// The first of the machine's places that cannot be trusted, as a sentence, or "" when all can.
std::string MachineProblem();

}  // namespace platform::posix
