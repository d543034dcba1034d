// The bounded text functions, the error box and the trace hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Reporting.h"
#include "Seam.h"

using namespace customcheck;

namespace {

// Checks the bounded append and format functions, the error box and the trace point against exact
// texts and statuses. The append cases form a table run through one parameterized test, and its
// buffer is prefilled with '#' so that a write past the capacity shows. The format cases go
// through a small variadic wrapper, because the function under test takes a va_list. The box and
// trace tests create a Seam first and then a capture or a replaced operation, and compare what
// arrived there.
struct CatCase {
  const char* name;
  std::string initial;   // the destination's text before the call
  std::size_t capacity;  // passed to the call
  std::string source;
  TextStatus status;
  std::string result;    // the destination's text afterwards
  // GoogleTest finds this friend by argument-dependent lookup and prints the case's name on a
  // failure, not the raw bytes of the struct.
  friend void PrintTo(const CatCase& c, std::ostream* out) { *out << c.name; }
};

class StringCchCatATest : public ::testing::TestWithParam<CatCase> {};

TEST_P(StringCchCatATest, JoinsWithinCapacity) {
  const CatCase& c = GetParam();
  // 300 exceeds the largest capacity in the table, 260, so some '#' characters lie beyond the
  // capacity in each case.
  std::string buffer(300, '#');
  // The + 1 copies the NUL too. Without it the old text would run on into the '#' filling and the
  // append would start in the wrong place.
  std::memcpy(&buffer[0], c.initial.c_str(), c.initial.size() + 1);
  EXPECT_EQ(StringCchCatA(&buffer[0], c.capacity, c.source.c_str()), c.status);
  EXPECT_STREQ(buffer.c_str(), c.result.c_str());
  // Nothing is written at or beyond the capacity.
  for (std::size_t i = std::min<std::size_t>(c.capacity, buffer.size()); i < buffer.size(); ++i) {
    // Indexes up to initial.size() hold the old text and its NUL, not '#'. The test skips them for
    // a case whose capacity is no larger than that text.
    if (i > c.initial.size()) {
      ASSERT_EQ(buffer[i], '#') << "written at " << i;
    }
  }
}

// The capacity counts the NUL: with 6, "abc" has room for two more characters, so "defgh" gives
// "abcde" and the insufficient status. An empty source succeeds even when the buffer is full. The
// lambda makes the case name part of the test name, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StringCchCatATest,
    ::testing::Values(
        CatCase{"fits_259_in_260", "", 260, std::string(259, 'a'), kTextOk, std::string(259, 'a')},
        CatCase{"cuts_260_in_260", "", 260, std::string(260, 'a'), kTextInsufficientBuffer, std::string(259, 'a')},
        CatCase{"keeps_old_text_and_front_of_source", "abc", 6, "defgh", kTextInsufficientBuffer, "abcde"},
        CatCase{"exact_fit_after_old_text", "abc", 6, "de", kTextOk, "abcde"},
        CatCase{"empty_source_changes_nothing", "abc", 10, "", kTextOk, "abc"},
        CatCase{"full_buffer_and_empty_source", "abcde", 6, "", kTextOk, "abcde"},
        CatCase{"full_buffer_and_one_more", "abcde", 6, "x", kTextInsufficientBuffer, "abcde"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StringCchCatA, RefusesUnusableDestinationsUntouched) {
  char buffer[8];
  std::memset(buffer, 'x', sizeof buffer);  // no NUL among the first 8 characters
  EXPECT_EQ(StringCchCatA(buffer, sizeof buffer, "a"), kTextInvalidParameter);
  // Compared by length, since the buffer holds no NUL at which a C string comparison could stop.
  EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(8, 'x'));

  char empty[4] = "";
  EXPECT_EQ(StringCchCatA(empty, 0, "a"), kTextInvalidParameter);
  EXPECT_STREQ(empty, "");
  // The largest capacity is refused before the buffer is read.
  EXPECT_EQ(StringCchCatA(empty, std::size_t{2147483648u}, "a"), kTextInvalidParameter);
  EXPECT_STREQ(empty, "");
}

// Callers tell a failure by its sign, as they test an HRESULT.
static_assert(kTextInvalidParameter < 0 && kTextInsufficientBuffer < 0, "the failure statuses are negative");

// Turns a plain argument list into the va_list the function expects. The status is stored first so
// that va_end runs before the return.
TextStatus Print(char* buffer, std::size_t capacity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  TextStatus status = StringCchVPrintfA(buffer, capacity, format, arguments);
  va_end(arguments);
  return status;
}

TEST(StringCchVPrintfA, ResultsByLength) {
  struct Case {
    std::size_t capacity;
    std::size_t length;  // of the text to format
    TextStatus status;
    std::size_t kept;    // characters in the buffer afterwards
  };
  // A capacity of 10 keeps at most 9 characters: length 9 still succeeds, length 10 is cut to 9. A
  // capacity of 1 has room for the NUL alone, so length 3 leaves an empty string.
  const Case cases[] = {{10, 8, kTextOk, 8}, {10, 9, kTextOk, 9}, {10, 10, kTextInsufficientBuffer, 9},
                        {10, 50, kTextInsufficientBuffer, 9}, {1, 0, kTextOk, 0}, {1, 3, kTextInsufficientBuffer, 0}};
  for (const Case& c : cases) {
    // 64 is well above the largest capacity here, so buffer[c.capacity] is a valid index and still
    // '#' unless the call wrote there.
    std::string buffer(64, '#');
    std::string text(c.length, 'q');
    EXPECT_EQ(Print(&buffer[0], c.capacity, "%s", text.c_str()), c.status) << c.capacity << "/" << c.length;
    EXPECT_EQ(std::strlen(buffer.c_str()), c.kept);
    EXPECT_EQ(buffer[c.capacity], '#') << "written past the capacity";
  }
  char untouched[4] = "abc";
  EXPECT_EQ(Print(untouched, 0, "%d", 1), kTextInvalidParameter);
  EXPECT_EQ(Print(untouched, std::size_t{2147483648u}, "%d", 1), kTextInvalidParameter);
  EXPECT_STREQ(untouched, "abc");
}

TEST(StringCchVPrintfA, FormatsAsPrintfDoes) {
  char buffer[64];
  ASSERT_EQ(Print(buffer, sizeof buffer, "`%s' (ErrorCode = %d)", "C:\\x", -5), kTextOk);
  EXPECT_STREQ(buffer, "`C:\\x' (ErrorCode = -5)");
}

TEST(ShowErrorBox, ShowsWholeTextsUpTo4096Characters) {
  support::Seam seam;
  support::MessageCapture messages;
  std::string exact(4096, 'm');
  ShowErrorBox(nullptr, "%s", exact.c_str());
  ASSERT_EQ(messages.texts().size(), 1u);
  EXPECT_EQ(messages.Last(), exact);

  std::string longer(4097, 'm');
  ShowErrorBox(nullptr, "%s", longer.c_str());
  // The count stays at 1 from the first call: the text of 4097 characters adds no box at all, not
  // even a cut one.
  EXPECT_EQ(messages.texts().size(), 1u) << "a shortened message must never be shown";
}

TEST(ShowErrorBox, NullFormatShowsNothing) {
  support::Seam seam;
  support::MessageCapture messages;
  ShowErrorBox(nullptr, nullptr);
  EXPECT_TRUE(messages.texts().empty());
}

TEST(ShowErrorBox, PassesTextNoOwnerNoCaptionAndErrorStyle) {
  support::Seam seam;
  struct Seen {
    // The owner, captionNull and style start with values that differ from the expected ones, so
    // the test also fails if the replacement is never called.
    platform::WindowHandle owner = reinterpret_cast<platform::WindowHandle>(1);
    std::string text;
    bool captionNull = false;
    platform::Dword style = 0;
  };
  // The lambda holds its own share of the record, so the record lives as long as either the test
  // or the installed replacement needs it.
  auto seen = std::make_shared<Seen>();
  seam.Replace<&platform::Operations::MessageBox>(
      [seen](platform::WindowHandle owner, const char* text, const char* caption, platform::Dword style) {
        seen->owner = owner;
        seen->text = text;
        seen->captionNull = caption == nullptr;
        seen->style = style;
        return 1;
      });
  // CC_FRAME has to be a string literal, since it is joined to its neighbours at compile time.
  ShowErrorBox(nullptr, "\r\n" CC_FRAME "\r\n\tFile NOT FOUND: `%s'.", "E:\\Setup\\a.dll");
  EXPECT_EQ(seen->owner, nullptr);
  EXPECT_EQ(seen->text, "\r\n*** Copying process FAILED ***\r\n\tFile NOT FOUND: `E:\\Setup\\a.dll'.");
  EXPECT_TRUE(seen->captionNull);
  EXPECT_EQ(seen->style, platform::kMbIconError | platform::kMbOk);
}

TEST(TracePoint, ForwardsTheLabelToTheSink) {
  support::Seam seam;
  support::TraceCapture traces;
  TracePoint(0, 0, "%s = %s", CC_TRACE_LABEL("an operation"), "E:\\Setup\\list.ini");
  // The L matters: %ld reads a long, and a plain int in a variable argument list would not match
  // it.
  TracePoint(0, 0, "%s: errno = %ld", CC_TRACE_LABEL("another"), 32L);
  ASSERT_EQ(traces.lines().size(), 2u);
  // Only the file name and the opening parenthesis are looked for, so moving the calls within the
  // file does not break the test.
  EXPECT_NE(traces.lines()[0].find("ReportingTest.cpp("), std::string::npos);
  EXPECT_NE(traces.lines()[0].find("an operation = E:\\Setup\\list.ini"), std::string::npos);
  EXPECT_NE(traces.lines()[1].find("another: errno = 32"), std::string::npos);
}

}  // namespace
