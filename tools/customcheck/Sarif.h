// The SARIF 2.1.0 log of a check, as code-scanning services and editors read it: the rules with their
// descriptions and help, each finding at its place in the list file, and whether the check could run at all.
#pragma once

#include <string>

#include "Check.h"

namespace customcheck::tool {

// How the host's paths are written: Windows' (drive letters, UNC names, either separator) or POSIX's.
enum class PathStyle { kPosix, kWindows };
// This build's.
PathStyle HostPathStyle();

// The base that a log's relative references start from: the working directory the check ran in, the
// checkout's root in a CI job.
constexpr char kSourceRootBase[] = "%SRCROOT%";

// Where a log names a file: a relative path as a relative reference from kSourceRootBase (baseId set), an
// absolute one as a file URI (baseId empty). Each byte of the path's UTF-8 but the unreserved characters and
// the separators is percent-encoded, as RFC 3986 asks, so that a space, '#', '%' or 'é' stays part of the name.
struct ArtifactUri {
  std::string uri;
  std::string baseId;
};
// path in UTF-8; workingDirectory absolute and in UTF-8, or "" when unknown (a Windows path rooted on the
// current drive, "\dir\list.ini", takes its drive from it).
ArtifactUri ArtifactUriOf(const std::string& path, const std::string& workingDirectory, PathStyle style);
// The file URI of an absolute directory, ending in '/' as a base must.
std::string DirectoryUri(const std::string& directory, PathStyle style);

// The run a log tells of.
struct SarifRun {
  std::string workingDirectory;  // absolute, in UTF-8: where the relative paths start ("" when unknown)
  int exitStatus = 0;            // the host's exit status for this check
  std::string failure{};         // why the check could not read the list ("" when it could): told as the
                                 // invocation's notification, the execution being unsuccessful
};

// The log of a check of the list file named displayName (in the machine's code page, as given).
std::string FormatSarif(const CheckReport& report, const std::string& displayName, const SarifRun& run);
// The log of a check that could not run: no results, and an invocation that did not succeed, with the
// host's exit status and message.
std::string FormatSarifFailure(int exitStatus, const std::string& message);

}  // namespace customcheck::tool
