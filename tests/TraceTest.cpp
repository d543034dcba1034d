// The library's trace points as the host reads them back: every point of the core's list, written as the core
// writes it, is read by the host as that point with its field, and the host's reading of each point takes the
// field that the core writes. A point renamed, added, or given another field on one side only fails here.
#include <gtest/gtest.h>

#include <string>

#include "Reporting.h"
#include "Seam.h"
#include "Trace.h"

namespace {

using customcheck::TraceField;
using customcheck::TraceId;
using customcheck::tool::ParseTraceLine;
using customcheck::tool::ReadingOf;
using customcheck::tool::TraceLine;

// A text with the separator of a text field in it, as a path may have.
constexpr char kText[] = "E:\\Setup\\a = b.dll";
constexpr long kNumber = 1224;

TEST(TracePoints, EveryPointTheCoreWritesIsReadBackAsThatPoint) {
  for (std::size_t i = 0; i < customcheck::kTracePointCount; ++i) {
    const TraceId id = static_cast<TraceId>(i);
    const TraceField field = customcheck::TraceFieldOf(id);
    support::Seam seam;
    support::TraceCapture traces;
    if (field == TraceField::kNone) {
      customcheck::WriteTrace(CC_TRACE_SITE, id);
    } else if (field == TraceField::kText) {
      customcheck::WriteTrace(CC_TRACE_SITE, id, kText);
    } else {
      customcheck::WriteTrace(CC_TRACE_SITE, id, kNumber);
    }
    ASSERT_EQ(traces.lines().size(), 1u) << customcheck::TraceText(id);
    SCOPED_TRACE(traces.lines()[0]);
    const TraceLine line = ParseTraceLine(traces.lines()[0]);
    EXPECT_TRUE(line.known);
    EXPECT_EQ(line.id, id) << "another point has the same text";
    EXPECT_EQ(line.operation, customcheck::TraceText(id));
    EXPECT_EQ(line.function, "TestBody");
    EXPECT_EQ(line.failed, field == TraceField::kError);
    EXPECT_EQ(line.text, field == TraceField::kText ? kText : field == TraceField::kNumber ? "1224" : "");
    EXPECT_EQ(line.error, field == TraceField::kError ? static_cast<platform::Dword>(kNumber) : 0u);
    EXPECT_EQ(ReadingOf(id).field, field) << "the host reads another field than the core writes";
  }
}

TEST(TracePoints, ALineOfNoPointIsReadAsNone) {
  const TraceLine line = ParseTraceLine("Other.cpp(12) Run: a step of another version = x");
  EXPECT_FALSE(line.known);
  EXPECT_EQ(line.function, "Run");
  EXPECT_EQ(line.operation, "a step of another version");
  EXPECT_EQ(line.text, "x");
}

}  // namespace
