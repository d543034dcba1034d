// The SARIF log of a check: paths as percent-encoded URIs (relative ones from the working directory's base,
// absolute ones as file URIs) in both path styles, every rule described as code scanning asks, a finding
// about the whole file at line 1, and the log of a check that could not run. tests/sarif runs the real
// validators on the host's logs.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include <nlohmann/json.hpp>

#include "Check.h"
#include "Rules.h"
#include "Sarif.h"

namespace {

using customcheck::tool::ArtifactUriOf;
using customcheck::tool::CheckReport;
using customcheck::tool::DirectoryUri;
using customcheck::tool::FormatSarif;
using customcheck::tool::FormatSarifFailure;
using customcheck::tool::PathStyle;
using customcheck::tool::Rules;
using customcheck::tool::Severity;
using nlohmann::json;

constexpr PathStyle kPosix = PathStyle::kPosix;
constexpr PathStyle kWindows = PathStyle::kWindows;

// RFC 3986's characters of a path reference, with every '%' starting an escape of two hex digits.
bool IsUriReference(const std::string& uri) {
  static const std::regex kReference("^(file:(//)?)?([A-Za-z0-9._~/:-]|%[0-9A-F]{2})*$");
  return std::regex_match(uri, kReference);
}

TEST(SarifUri, PathsAsUris) {
  struct Case {
    const char* path;
    const char* workingDirectory;
    PathStyle style;
    const char* uri;
    const char* baseId;
  };
  const Case cases[] = {
      {"lists/sp ace#1/typos.ini", "/w", kPosix, "lists/sp%20ace%231/typos.ini", "%SRCROOT%"},
      {"caf\xC3\xA9/numbers.ini", "/w", kPosix, "caf%C3%A9/numbers.ini", "%SRCROOT%"},
      // A colon in the first segment would read as a scheme, a '%' as an escape.
      {"a:b/100%.ini", "/w", kPosix, "a%3Ab/100%25.ini", "%SRCROOT%"},
      {"pkg\\list.ini", "/w", kPosix, "pkg/list.ini", "%SRCROOT%"},
      {"../up/list [1].ini", "/w", kPosix, "../up/list%20%5B1%5D.ini", "%SRCROOT%"},
      {"/tmp/a b/list.ini", "/w", kPosix, "file:///tmp/a%20b/list.ini", ""},
      {"//tmp/list.ini", "/w", kPosix, "file:///tmp/list.ini", ""},
      {"C:\\Pkg\\list.ini", "D:\\work", kWindows, "file:///C:/Pkg/list.ini", ""},
      {"c:/Pkg/a b.ini", "D:\\work", kWindows, "file:///c:/Pkg/a%20b.ini", ""},
      {"\\\\server\\share\\list.ini", "D:\\work", kWindows, "file://server/share/list.ini", ""},
      {"\\pkg\\list.ini", "D:\\work", kWindows, "file:///D:/pkg/list.ini", ""},
      {"\\pkg\\list.ini", "\\\\srv\\share\\work", kWindows, "file://srv/share/pkg/list.ini", ""},
      {"d:list.ini", "D:\\work", kWindows, "list.ini", "%SRCROOT%"},
      {"E:list.ini", "D:\\work", kWindows, "file:///E:/list.ini", ""},
      {"pkg\\caf\xC3\xA9 #2.ini", "D:\\work", kWindows, "pkg/caf%C3%A9%20%232.ini", "%SRCROOT%"},
  };
  for (const Case& c : cases) {
    customcheck::tool::ArtifactUri uri = ArtifactUriOf(c.path, c.workingDirectory, c.style);
    EXPECT_EQ(uri.uri, c.uri) << c.path;
    EXPECT_EQ(uri.baseId, c.baseId) << c.path;
    EXPECT_TRUE(IsUriReference(uri.uri)) << uri.uri;
  }
  EXPECT_EQ(DirectoryUri("/home/a b", kPosix), "file:///home/a%20b/");
  EXPECT_EQ(DirectoryUri("/", kPosix), "file:///");
  EXPECT_EQ(DirectoryUri("C:\\work\\", kWindows), "file:///C:/work/");
  EXPECT_EQ(DirectoryUri("\\\\srv\\share", kWindows), "file://srv/share/");
}

CheckReport ReportOf(const std::vector<customcheck::tool::Finding>& findings) {
  CheckReport report;
  report.findings = findings;
  return report;
}

// GitHub code scanning wants each rule's full description and help; the multitool wants the tool's
// informationUri. Each rule's level is the one its findings have.
TEST(SarifLog, EveryRuleIsDescribed) {
  json log = json::parse(FormatSarif(CheckReport{}, "list.ini", {"/w", 0}));
  const json& driver = log["runs"][0]["tool"]["driver"];
  std::string home = driver["informationUri"];
  EXPECT_EQ(home.rfind("https://", 0), 0u) << home;
  ASSERT_EQ(driver["rules"].size(), Rules().size());
  for (std::size_t i = 0; i < Rules().size(); ++i) {
    const json& rule = driver["rules"][i];
    const customcheck::tool::RuleInfo& info = Rules()[i];
    SCOPED_TRACE(info.id);
    EXPECT_EQ(rule["id"], info.id);
    EXPECT_EQ(rule["shortDescription"]["text"], info.summary);
    std::string full = rule["fullDescription"]["text"];
    EXPECT_GT(full.size(), std::string(info.summary).size()) << "a description says more than the summary";
    EXPECT_EQ(full.find('`'), std::string::npos) << "plain text has no Markdown";
    std::string help = rule["help"]["text"];
    std::string markdown = rule["help"]["markdown"];
    EXPECT_FALSE(help.empty());
    EXPECT_EQ(help.find('`'), std::string::npos);
    EXPECT_EQ(markdown, info.help);
    EXPECT_EQ(rule["helpUri"], home + "#rules-of-check");
    EXPECT_EQ(rule["defaultConfiguration"]["level"], info.severity == Severity::kError ? "error" : "warning");
  }
  // Markdown keeps code as code; the text quotes it as the messages do.
  std::size_t copyMode = customcheck::tool::RuleIndex("copy-mode-invalid");
  EXPECT_EQ(driver["rules"][copyMode]["help"]["markdown"], "Write a copy mode of `0`, `1`, `2` or `3`.");
  EXPECT_EQ(driver["rules"][copyMode]["help"]["text"], "Write a copy mode of '0', '1', '2' or '3'.");
  EXPECT_EQ(driver["rules"][copyMode]["name"], "CopyModeInvalid");
}

// Every result has a region: a finding about the whole file is shown at line 1, one about a line at that
// line, and a column only where the finding has one. An absolute list path needs no base.
TEST(SarifLog, EveryResultHasItsPlace) {
  CheckReport report = ReportOf({{0, 0, Severity::kError, "no [CUSTOMFILES] section", "files-section-missing"},
                                 {7, 0, Severity::kError, "no terminator", "reg-no-terminator"},
                                 {12, 7, Severity::kWarning, "here", "target-no-backslash"}});
#ifdef _WIN32
  const char* absolute = "C:\\pkg dir\\list.ini";
  const char* uri = "file:///C:/pkg%20dir/list.ini";
#else
  const char* absolute = "/pkg dir/list.ini";
  const char* uri = "file:///pkg%20dir/list.ini";
#endif
  json run = json::parse(FormatSarif(report, absolute, {"/w", 1}))["runs"][0];
  EXPECT_FALSE(run.contains("originalUriBaseIds"));
  ASSERT_EQ(run["results"].size(), 3u);
  const json expected[] = {{{"startLine", 1}}, {{"startLine", 7}}, {{"startLine", 12}, {"startColumn", 7}}};
  for (std::size_t i = 0; i < 3; ++i) {
    const json& result = run["results"][i];
    const json& location = result["locations"][0]["physicalLocation"];
    EXPECT_EQ(location["artifactLocation"], json({{"uri", uri}})) << i;
    EXPECT_EQ(location["region"], expected[i]) << i;
    EXPECT_EQ(run["tool"]["driver"]["rules"][result["ruleIndex"].get<std::size_t>()]["id"], result["ruleId"]);
  }
  EXPECT_EQ(run["results"][2]["level"], "warning");
}

// A check that could not run says so in its invocation, with the host's exit status and message; its list of
// results is empty, as GitHub code scanning wants one.
TEST(SarifLog, ACheckThatCouldNotRun) {
  json log = json::parse(FormatSarifFailure(66, "cannot read the list file 'pkg/missing.ini'"));
  EXPECT_EQ(log["version"], "2.1.0");
  const json& run = log["runs"][0];
  EXPECT_EQ(run["tool"]["driver"]["name"], "customcheck");
  EXPECT_EQ(run["results"], json::array());
  ASSERT_EQ(run["invocations"].size(), 1u);
  const json& invocation = run["invocations"][0];
  EXPECT_EQ(invocation["executionSuccessful"], false);
  EXPECT_EQ(invocation["exitCode"], 66);
  ASSERT_EQ(invocation["toolExecutionNotifications"].size(), 1u);
  EXPECT_EQ(invocation["toolExecutionNotifications"][0]["level"], "error");
  EXPECT_EQ(invocation["toolExecutionNotifications"][0]["message"]["text"],
            "cannot read the list file 'pkg/missing.ini'");
}

}  // namespace
