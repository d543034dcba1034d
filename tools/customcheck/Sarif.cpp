// The SARIF log of a check: the driver with every rule of Rules.h, the findings as results at their places,
// the list file named by a percent-encoded URI, and the invocation that says whether the check ran.
#include "Sarif.h"

#include <cctype>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "CodePage.h"
#include "Escape.h"
#include "Machine.h"

#ifndef CUSTOMCHECK_VERSION
#define CUSTOMCHECK_VERSION "0"
#endif
// The page that shows the README (a build setting): the tool's informationUri, and with kRulesAnchor each
// rule's helpUri.
#ifndef CUSTOMCHECK_HOMEPAGE
#define CUSTOMCHECK_HOMEPAGE "https://customcheck.invalid/"
#endif

namespace customcheck::tool {

namespace {

using nlohmann::json;

// The README's heading above its rule list, as a link to it names it.
constexpr char kRulesAnchor[] = "#rules-of-check";

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// A path's bytes in a URI: unreserved characters as they are, a separator as '/', every other byte as %XX.
std::string Encoded(std::string_view path) {
  std::string out;
  for (char c : path) {
    unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else if (IsSeparator(c)) {
      out += '/';
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    }
  }
  return out;
}

// An absolute POSIX path's file URI; a run of leading separators is the one root.
std::string PosixFileUri(std::string_view path) {
  while (path.size() > 1 && IsSeparator(path[1])) path.remove_prefix(1);
  return "file://" + Encoded(path);
}

// "C:\dir" as file:///C:/dir, "\\server\share\dir" as file://server/share/dir; "" for a path that is
// neither.
std::string WindowsFileUri(std::string_view path) {
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == ':' && IsSeparator(path[2])) {
    return "file:///" + std::string(1, path[0]) + ":" + Encoded(path.substr(2));
  }
  if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
    return "file://" + Encoded(path.substr(2));
  }
  return std::string();
}

ArtifactUri WindowsArtifactUri(std::string_view path, std::string_view workingDirectory) {
  if (std::string uri = WindowsFileUri(path); !uri.empty()) return {uri, ""};
  bool driveRelative = path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':';
  if (driveRelative) {
    // "D:list.ini" starts at D:'s own working directory, which only the working directory's drive tells.
    bool sameDrive = workingDirectory.size() >= 2 && workingDirectory[1] == ':' &&
                     std::toupper(static_cast<unsigned char>(workingDirectory[0])) ==
                         std::toupper(static_cast<unsigned char>(path[0]));
    if (sameDrive) return {Encoded(path.substr(2)), kSourceRootBase};
    return {"file:///" + std::string(1, path[0]) + ":/" + Encoded(path.substr(2)), ""};
  }
  if (!path.empty() && IsSeparator(path[0])) {
    // Rooted on the working directory's drive or share.
    std::string root;
    if (workingDirectory.size() >= 2 && workingDirectory[1] == ':') {
      root = workingDirectory.substr(0, 2);
    } else if (workingDirectory.size() >= 3 && IsSeparator(workingDirectory[0]) && IsSeparator(workingDirectory[1])) {
      std::size_t server = workingDirectory.find_first_of("/\\", 2);
      std::size_t share = server == std::string_view::npos ? server : workingDirectory.find_first_of("/\\", server + 1);
      root = workingDirectory.substr(0, share);
    }
    if (root.empty()) return {"file://" + Encoded(path), ""};
    return {WindowsFileUri(root + std::string(path)), ""};
  }
  return {Encoded(path), kSourceRootBase};
}

// Backticks mark code in a rule's texts: Markdown keeps them, plain text quotes the code as the messages do.
std::string PlainText(const char* text) {
  std::string out = text;
  for (char& c : out) c = c == '`' ? '\'' : c;
  return out;
}

// A rule's friendly name, as SARIF writes one: its id in Pascal case, "copy-mode-invalid" as CopyModeInvalid.
std::string FriendlyName(const char* id) {
  std::string name;
  bool wordStarts = true;
  for (const char* c = id; *c != '\0'; ++c) {
    if (*c == '-') {
      wordStarts = true;
      continue;
    }
    name += wordStarts ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    wordStarts = false;
  }
  return name;
}

json MultiformatMessage(const char* text) { return {{"text", PlainText(text)}, {"markdown", text}}; }

json Driver() {
  json rules = json::array();
  for (const RuleInfo& rule : Rules()) {
    rules.push_back({{"id", rule.id},
                     {"name", FriendlyName(rule.id)},
                     {"shortDescription", {{"text", rule.summary}}},
                     {"fullDescription", MultiformatMessage(rule.description)},
                     {"help", MultiformatMessage(rule.help)},
                     {"helpUri", std::string(CUSTOMCHECK_HOMEPAGE) + kRulesAnchor},
                     {"defaultConfiguration", {{"level", SeverityName(rule.severity)}}}});
  }
  return {{"name", "customcheck"},
          {"version", CUSTOMCHECK_VERSION},
          {"semanticVersion", CUSTOMCHECK_VERSION},
          {"informationUri", CUSTOMCHECK_HOMEPAGE},
          {"rules", rules}};
}

json Log(json run) {
  return {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
          {"version", "2.1.0"},
          {"runs", json::array({std::move(run)})}};
}

}  // namespace

PathStyle HostPathStyle() {
  // The style of this system's own paths, which its separator tells.
  return platform::machine::kNativeSeparator == '\\' ? PathStyle::kWindows : PathStyle::kPosix;
}

ArtifactUri ArtifactUriOf(const std::string& path, const std::string& workingDirectory, PathStyle style) {
  if (style == PathStyle::kWindows) return WindowsArtifactUri(path, workingDirectory);
  if (!path.empty() && path[0] == '/') return {PosixFileUri(path), ""};
  return {Encoded(path), kSourceRootBase};
}

std::string DirectoryUri(const std::string& directory, PathStyle style) {
  std::string uri = ArtifactUriOf(directory, directory, style).uri;
  if (uri.empty() || uri.back() != '/') uri += '/';
  return uri;
}

std::string FormatSarif(const CheckReport& report, const std::string& displayName, const SarifRun& run) {
  namespace codepage = platform::codepage;
  // The name as the file system has it, not as a terminal shows it: no control character escaped.
  std::string path = codepage::ToUtf8(codepage::Decode(displayName, codepage::Ansi()));
  ArtifactUri artifact = ArtifactUriOf(path, run.workingDirectory, HostPathStyle());
  json artifactLocation = {{"uri", artifact.uri}};
  if (!artifact.baseId.empty()) artifactLocation["uriBaseId"] = artifact.baseId;

  json results = json::array();
  for (const Finding& finding : report.findings) {
    // A finding about the whole file is shown at its first line, where code scanning can place it.
    json region = {{"startLine", finding.line != 0 ? finding.line : 1}};
    if (finding.line != 0 && finding.column != 0) region["startColumn"] = finding.column;
    json result = {{"ruleId", finding.rule},
                   {"level", SeverityName(finding.severity)},
                   {"message", {{"text", ForJson(finding.message)}}},
                   {"locations",
                    json::array({{{"physicalLocation", {{"artifactLocation", artifactLocation}, {"region", region}}}}})}};
    if (std::size_t index = RuleIndex(finding.rule); index < Rules().size()) result["ruleIndex"] = index;
    results.push_back(result);
  }
  json invocation = {{"executionSuccessful", run.failure.empty()}, {"exitCode", run.exitStatus}};
  if (!run.failure.empty()) {
    invocation["toolExecutionNotifications"] =
        json::array({{{"level", "error"}, {"message", {{"text", ForJson(run.failure)}}}}});
  }
  json sarifRun = {{"tool", {{"driver", Driver()}}}, {"invocations", json::array({invocation})}};
  if (!artifact.baseId.empty() && !run.workingDirectory.empty()) {
    sarifRun["originalUriBaseIds"] = {{artifact.baseId, {{"uri", DirectoryUri(run.workingDirectory, HostPathStyle())}}}};
  }
  sarifRun["results"] = results;
  return Log(sarifRun).dump(2) + "\n";
}

std::string FormatSarifFailure(int exitStatus, const std::string& message) {
  json notification = {{"level", "error"}, {"message", {{"text", ForJson(message)}}}};
  json invocation = {{"executionSuccessful", false},
                     {"exitCode", exitStatus},
                     {"toolExecutionNotifications", json::array({notification})}};
  // An empty list of results, as GitHub code scanning requires one; the invocation tells that the check did
  // not run.
  return Log({{"tool", {{"driver", Driver()}}},
              {"invocations", json::array({invocation})},
              {"results", json::array()}})
             .dump(2) +
         "\n";
}

}  // namespace customcheck::tool
