// A check's report as compilers print their diagnostics ("file:line:column: error: message"), or as one JSON
// document.
#include <cstdio>
#include <string>
#include <string_view>

#include "Check.h"

namespace customcheck::tool {

namespace {


// The length of the valid UTF-8 sequence at text[i], or 0 when the byte there does not start one.
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    length = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    length = 3;
    if (c == 0xE0) low = 0xA0;   // no overlong form
    if (c == 0xED) high = 0x9F;  // no surrogate
  } else if (c >= 0xF0 && c <= 0xF4) {
    length = 4;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char next = static_cast<unsigned char>(text[i + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) return 0;
  }
  return length;
}

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char escaped[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\b') {
      out += "\\b";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20) {
      std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
      out += escaped;
    } else if (c >= 0x80) {
      // Valid UTF-8 passes; any other byte stands for the character of its value.
      std::size_t length = Utf8Sequence(text, i);
      if (length == 0) {
        std::snprintf(escaped, sizeof escaped, "\\u%04X", c);
        out += escaped;
        ++i;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  out += '"';
  return out;
}

const char* SeverityName(Severity severity) { return severity == Severity::kError ? "error" : "warning"; }

}  // namespace

std::string FormatText(const CheckReport& report, const std::string& displayName) {
  std::string out;
  for (const Finding& finding : report.findings) {
    out += displayName;
    if (finding.line != 0) {
      out += ":" + std::to_string(finding.line);
      if (finding.column != 0) out += ":" + std::to_string(finding.column);
    }
    out += std::string(": ") + SeverityName(finding.severity) + ": " + finding.message + "\n";
  }
  return out;
}

std::string FormatSummary(const CheckReport& report, const std::string& displayName, bool strict) {
  std::size_t errors = report.Count(Severity::kError);
  std::size_t warnings = report.Count(Severity::kWarning);
  std::string counts = std::to_string(errors) + (errors == 1 ? " error, " : " errors, ") + std::to_string(warnings) +
                       (warnings == 1 ? " warning" : " warnings");
  std::string verdict;
  if (errors > 0) {
    verdict = "rejected (" + counts + "): an install would fail; exit status 1";
  } else if (strict && warnings > 0) {
    verdict = "rejected under --strict (" + counts + "): warnings count as errors; exit status 1";
  } else if (warnings > 0) {
    verdict = "accepted (" + counts + "); exit status 0, or 1 with --strict";
  } else {
    verdict = "accepted (" + counts + "); exit status 0";
  }
  return displayName + ": " + verdict + "\n";
}

std::string FormatJson(const CheckReport& report, const std::string& displayName) {
  std::string out = "{\"file\": " + JsonString(displayName) +
                    ", \"accepted\": " + (report.accepted ? "true" : "false") +
                    ", \"errors\": " + std::to_string(report.Count(Severity::kError)) +
                    ", \"warnings\": " + std::to_string(report.Count(Severity::kWarning)) + ", \"findings\": [";
  for (std::size_t i = 0; i < report.findings.size(); ++i) {
    const Finding& finding = report.findings[i];
    if (i != 0) out += ", ";
    out += "{\"line\": " + std::to_string(finding.line) + ", \"column\": " + std::to_string(finding.column) +
           ", \"severity\": \"" + SeverityName(finding.severity) + "\", \"message\": " + JsonString(finding.message) +
           "}";
  }
  out += "]}\n";
  return out;
}

}  // namespace customcheck::tool
