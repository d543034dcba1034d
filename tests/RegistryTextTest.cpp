// The registry's text form and its store in memory: names found by their folded form in keys of few values
// and of many, tree order, and text read and written in pieces.
#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "RegistryText.h"

namespace {

using platform::registry::FormatRegistryText;
using platform::registry::ParseRegistryText;
using platform::registry::Store;

std::string Dword(std::uint32_t value) {
  return std::string{static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                     static_cast<char>(value >> 24)};
}

// The headers of a text, in their order.
std::vector<std::string> Headers(const std::string& text) {
  std::vector<std::string> headers;
  for (std::size_t at = text.find("\r\n["); at != std::string::npos; at = text.find("\r\n[", at + 1)) {
    headers.push_back(text.substr(at + 3, text.find("]\r\n", at) - at - 3));
  }
  return headers;
}

TEST(RegistryText, NamesAreFoundWithoutRegardToCaseAndKeepTheirFirstCase) {
  // A key of a few values is looked through, one of many has an index of its own: both find every name.
  for (int count : {3, 40}) {
    SCOPED_TRACE(std::to_string(count) + " values");
    Store store;
    bool created = false;
    Store::Key key = store.Create("HKEY_LOCAL_MACHINE\\Software\\Vendor", &created);
    EXPECT_TRUE(created);
    EXPECT_EQ(store.Create("hkey_local_machine\\SOFTWARE\\vendor", &created), key);
    EXPECT_FALSE(created);
    EXPECT_EQ(store.PathOf(store.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\VENDOR\\Sub", &created)),
              "HKEY_LOCAL_MACHINE\\Software\\Vendor\\Sub")
        << "a new key takes the case of its parents";
    for (int i = 0; i < count; ++i) store.SetValue(key, "Value" + std::to_string(i), platform::kRegSz, "first");
    for (int i = 0; i < count; ++i) {
      store.SetValue(key, "VALUE" + std::to_string(i), platform::kRegDword, Dword(static_cast<std::uint32_t>(i)));
    }
    std::vector<platform::registry::Value> values = store.ValuesOf(key);
    ASSERT_EQ(values.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(values[i].name, "Value" + std::to_string(i)) << "kept in its place, in its first case";
      EXPECT_EQ(values[i].type, platform::kRegDword);
      EXPECT_EQ(values[i].data, Dword(static_cast<std::uint32_t>(i)));
      auto found = store.FindValue(key, "vAlUe" + std::to_string(i));
      ASSERT_TRUE(found.has_value()) << i;
      EXPECT_EQ(found->data, Dword(static_cast<std::uint32_t>(i)));
    }
    EXPECT_FALSE(store.FindValue(key, "Value" + std::to_string(count)).has_value());
    EXPECT_FALSE(store.FindValue(store.Find("HKEY_LOCAL_MACHINE\\Software"), "Value0").has_value())
        << "a name is found in its own key only";
    // A longer text than the one it replaces, and a shorter one.
    store.SetValue(key, "value1", platform::kRegSz, std::string(300, 'x'));
    store.SetValue(key, "value2", platform::kRegSz, "");
    EXPECT_EQ(store.FindValue(key, "Value1")->data, std::string(300, 'x'));
    EXPECT_EQ(store.FindValue(key, "Value2")->data, "");
    EXPECT_EQ(store.FindValue(key, "Value0")->data, Dword(0)) << "its neighbours are untouched";
  }
}

TEST(RegistryText, AHeaderTwiceIsOneKeyAndAValueTwiceIsItsLaterLine) {
  Store store;
  std::size_t line = 0;
  ASSERT_TRUE(ParseRegistryText("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"Name\"=\"1\"\n\"Keep\"=\"k\"\n"
                                "[HKEY_LOCAL_MACHINE\\B]\n[hkey_local_machine\\a]\n\"NAME\"=dword:00000002\n\"W\"=\"3\"\n",
                                &store, &line))
      << line;
  EXPECT_EQ(store.KeyCount(), 2u);
  EXPECT_EQ(FormatRegistryText(store),
            "REGEDIT4\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\A]\r\n\"NAME\"=dword:00000002\r\n\"Keep\"=\"k\"\r\n\"W\"=\"3\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\B]\r\n\r\n");
}

TEST(RegistryText, KeysAreWrittenInTreeOrder) {
  // Parents first, then siblings by their folded names compared byte by byte, a separator before any byte of
  // a name: "A" and its child before "A!", though '!' sorts before '\'.
  Store store;
  const std::vector<std::string> paths = {"B", "A!", std::string("A\x01", 2), "a\\B", std::string("A\0", 2), "A", "a\\a\\z"};
  for (const std::string& path : paths) {
    store.Add("HKEY_LOCAL_MACHINE\\" + path);
  }
  EXPECT_EQ(Headers(FormatRegistryText(store)),
            (std::vector<std::string>{"HKEY_LOCAL_MACHINE\\A", "HKEY_LOCAL_MACHINE\\a\\a\\z", "HKEY_LOCAL_MACHINE\\a\\B",
                                      std::string("HKEY_LOCAL_MACHINE\\A\0", 21),
                                      std::string("HKEY_LOCAL_MACHINE\\A\x01", 21), "HKEY_LOCAL_MACHINE\\A!",
                                      "HKEY_LOCAL_MACHINE\\B"}));
}

TEST(RegistryText, TextInPiecesOfAnySizeReadsAsTheWholeText) {
  const std::string good =
      "REGEDIT4\r\n\r\n; a comment\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Long\"=hex:01,02,\\\r\n  03,04,\\\r\n\t05\r\n"
      "@=\"default\"\r\n\r\n[HKEY_LOCAL_MACHINE\\B]\n\"T\"=\"a\\\\b \\\"q\\\"\"\n\"N\"=dword:0000000a\n";
  const std::vector<std::pair<std::string, std::size_t>> bad = {
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=dword:zz\r\n", 3},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=hex:\\", 3},  // a continuation with no line after it
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=hex:01,\\\r\n", 3},  // its next line cut off
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"b\"=dword:000", 3},  // a last line cut short
      {"REGEDIT4\r\n\"Orphan\"=\"x\"\r\n", 2},
      {"REGEDIT5\r\n", 1},
  };
  Store whole;
  std::size_t line = 0;
  ASSERT_TRUE(ParseRegistryText(good, &whole, &line)) << line;
  EXPECT_EQ(whole.FindValue(whole.Find("HKEY_LOCAL_MACHINE\\A"), "Long")->data, "\x01\x02\x03\x04\x05");
  EXPECT_EQ(whole.FindValue(whole.Find("HKEY_LOCAL_MACHINE\\B"), "T")->data, "a\\b \"q\"");
  for (std::size_t size : {1, 2, 3, 5, 11, 64}) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    Store store;
    platform::registry::StoreFiller filler(&store);
    platform::registry::TextReader reader(&filler);
    bool fed = true;
    for (std::size_t at = 0; at < good.size() && fed; at += size) fed = reader.Feed(std::string_view(good).substr(at, size));
    ASSERT_TRUE(fed && reader.Finish()) << reader.errorLine();
    EXPECT_EQ(FormatRegistryText(store), FormatRegistryText(whole));
    for (const auto& [text, errorLine] : bad) {
      EXPECT_FALSE(ParseRegistryText(text, &store, &line)) << text;
      EXPECT_EQ(line, errorLine) << text;
      platform::registry::StoreFiller again(&store);
      platform::registry::TextReader pieces(&again);
      bool ok = true;
      for (std::size_t at = 0; at < text.size() && ok; at += size) ok = pieces.Feed(std::string_view(text).substr(at, size));
      EXPECT_FALSE(ok && pieces.Finish()) << text;
      EXPECT_EQ(pieces.errorLine(), errorLine) << text;
    }
  }
}

TEST(RegistryText, ALargeStoreIsWrittenInPiecesThatReadBackAsIt) {
  Store store;
  for (int k = 0; k < 3000; ++k) {
    bool created = false;
    Store::Key key = store.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\Product" + std::to_string(k), &created);
    for (int v = 0; v < 10; ++v) store.SetValue(key, "Setting" + std::to_string(v), platform::kRegSz, "some text");
  }
  std::vector<std::size_t> sizes;
  std::string text;
  ASSERT_TRUE(platform::registry::WriteRegistryText(store, [&](std::string_view piece) {
    sizes.push_back(piece.size());
    text.append(piece);
    return true;
  }));
  EXPECT_GT(sizes.size(), 10u) << text.size() << " bytes in one piece";
  for (std::size_t size : sizes) EXPECT_LT(size, 128u * 1024);
  Store read;
  std::size_t line = 0;
  ASSERT_TRUE(ParseRegistryText(text, &read, &line)) << line;
  EXPECT_EQ(read.KeyCount(), store.KeyCount());
  EXPECT_EQ(read.ValueCount(), 30000u);
  EXPECT_EQ(FormatRegistryText(read), text);
  // A writer that refuses a piece stops the writing.
  int calls = 0;
  EXPECT_FALSE(platform::registry::WriteRegistryText(store, [&](std::string_view) { return ++calls < 2; }));
  EXPECT_EQ(calls, 2);
}

// What a sink is handed: the text, with the blocks it copies from the source text.
class CopyingSink : public platform::registry::TextSink {
 public:
  explicit CopyingSink(std::string_view source) : source_(source) {}
  bool Write(std::string_view piece) override {
    text.append(piece);
    return true;
  }
  bool Copy(std::uint64_t offset, std::uint64_t size) override {
    copied += size;
    text.append(source_.substr(offset, size));
    return true;
  }
  std::string text;
  std::uint64_t copied = 0;

 private:
  std::string_view source_;
};

class TextOf : public platform::registry::TextSource {
 public:
  explicit TextOf(std::string_view text) : text_(text) {}
  bool Read(std::uint64_t offset, std::uint64_t size, std::string* bytes) override {
    bytes->append(text_.substr(offset, size));
    ++reads;
    return true;
  }
  int reads = 0;

 private:
  std::string_view text_;
};

TEST(RegistryText, AnAppendedSectionIsReadWholeOrNotAtAll) {
  const std::string base =
      "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Kept\"=\"old\"\r\n\"Changed\"=\"old\"\r\n\r\n";
  std::string keyText;
  platform::registry::AppendKeyText(&keyText, "HKEY_LOCAL_MACHINE\\A", {{"Changed", platform::kRegSz, "new"}});
  platform::registry::AppendKeyText(&keyText, "HKEY_LOCAL_MACHINE\\B", {});
  const std::string section = platform::registry::AppendedSection(keyText);
  EXPECT_EQ(section.rfind("; appended by customcheck: " + std::to_string(keyText.size()) + " bytes, sum ", 0), 0u) << section;
  Store store;
  std::size_t line = 0;
  ASSERT_TRUE(ParseRegistryText(base + section, &store, &line)) << line;
  EXPECT_EQ(FormatRegistryText(store),
            "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Kept\"=\"old\"\r\n\"Changed\"=\"new\"\r\n\r\n"
            "[HKEY_LOCAL_MACHINE\\B]\r\n\r\n");
  // Cut anywhere, or with a byte changed, the section counts for nothing, and neither does what follows it.
  const std::string before = FormatRegistryText([&] {
    Store plain;
    EXPECT_TRUE(ParseRegistryText(base, &plain, &line));
    return plain;
  }());
  for (std::size_t cut = 0; cut < section.size(); ++cut) {
    std::string text = base + section.substr(0, cut);
    ASSERT_TRUE(ParseRegistryText(text, &store, &line)) << "cut at " << cut;
    EXPECT_EQ(FormatRegistryText(store), before) << "cut at " << cut;
  }
  // With all of its bytes there and a byte changed, or a size the text does not bear out, it is no crash's
  // doing: the store is damaged and refused at the section's first line, whatever follows.
  const std::size_t baseLines = 6;
  for (std::size_t at : {section.find("\r\n") + 2, section.size() - 3}) {
    std::string changed = section;
    changed[at] ^= 1;
    for (const std::string& after : {std::string(), section}) {
      EXPECT_FALSE(ParseRegistryText(base + changed + after, &store, &line)) << "changed at " << at;
      EXPECT_EQ(line, baseLines + 1) << "changed at " << at;
    }
  }
  // A size made larger reaches past the end of the text, as a section cut short does, unless a section follows:
  // then the cut one would hold that one's first line.
  const std::string sizeText = std::to_string(keyText.size());
  std::string larger = section;
  larger.replace(section.find(sizeText), sizeText.size(), std::to_string(keyText.size() + 50));
  EXPECT_TRUE(ParseRegistryText(base + larger, &store, &line));
  EXPECT_EQ(FormatRegistryText(store), before);
  EXPECT_FALSE(ParseRegistryText(base + larger + section, &store, &line));
  EXPECT_EQ(line, baseLines + 1);
  // Where the writer may append: after the text that counts, at a line end. Only a last section cut short, in
  // its bytes or in its first line, counts for nothing; any other text that the writer cannot have left is
  // refused at its line.
  struct Case {
    std::string tail;
    bool torn;
    std::uint64_t validEnd;
  };
  const Case cases[] = {
      {section + section.substr(0, section.find("\r\n") + 12), true, base.size() + section.size()},
      {section + section.substr(0, 30), true, base.size() + section.size()},
      {";", true, base.size()},
      {"; a comment\r\n", false, base.size() + 13},
  };
  for (const Case& c : cases) {
    platform::registry::StoreFiller filler(&store);
    platform::registry::TextReader reader(&filler);
    ASSERT_TRUE(reader.Feed(base + c.tail) && reader.Finish()) << c.tail;
    EXPECT_EQ(reader.torn(), c.torn) << c.tail;
    EXPECT_EQ(reader.validEnd(), c.validEnd) << c.tail;
    EXPECT_TRUE(reader.endsAtLineEnd()) << c.tail;
    EXPECT_EQ(reader.sectionsBegin(), c.torn || c.tail.size() > section.size() ? base.size() : c.validEnd) << c.tail;
  }
  const std::pair<std::string, std::size_t> refused[] = {
      // A section of no bytes is none the writer makes, nor a crash.
      {"; appended by customcheck: 0 bytes, sum 00000000\r\n[HKEY_LOCAL_MACHINE\\C]\r\n", baseLines + 1},
      {"; appended by customcheck: 0 bytes, sum 00000000\r\n", baseLines + 1},
      // Last lines cut short of their line end.
      {"; a comment", baseLines + 1},
      {"\"V\"=\"x\"", baseLines + 1},
      {"\"V\"=dword:000", baseLines + 1},
      {section + "\"V\"=\"x\"\r", baseLines + 2 + std::count(keyText.begin(), keyText.end(), '\n')},
      // A last line that goes on in a line that is not there.
      {"; =hex\\\r\n", baseLines + 1},
      // A section cut short that holds the first line of another: only the last section can be cut.
      {section.substr(0, section.size() - 2) + section.substr(0, 40), baseLines + 1},
  };
  for (const auto& [tail, errorLine] : refused) {
    EXPECT_FALSE(ParseRegistryText(base + tail, &store, &line)) << tail;
    EXPECT_EQ(line, errorLine) << tail;
  }
}

// A store whose line ends were all made LF (an editor, dos2unix) reads as the store it was: the sizes of its
// sections count every line end as the CRLF the writer wrote.
TEST(RegistryText, AStoreWithLineFeedsAloneReadsAsWithCrlf) {
  std::string text = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"Kept\"=\"old\"\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    std::string keyText;
    platform::registry::AppendKeyText(&keyText, "HKEY_LOCAL_MACHINE\\A",
                                      {{"V" + std::to_string(i), platform::kRegSz, "appended " + std::to_string(i)}});
    text += platform::registry::AppendedSection(keyText);
  }
  Store withCrlf;
  std::size_t line = 0;
  ASSERT_TRUE(ParseRegistryText(text, &withCrlf, &line)) << line;
  ASSERT_EQ(withCrlf.ValueCount(), 4u);
  std::string lineFeeds;
  for (char c : text) {
    if (c != '\r') lineFeeds.push_back(c);
  }
  for (std::size_t size : {std::size_t(1), std::size_t(7), lineFeeds.size()}) {
    SCOPED_TRACE("pieces of " + std::to_string(size));
    Store store;
    platform::registry::StoreFiller filler(&store);
    platform::registry::TextReader reader(&filler);
    bool fed = true;
    for (std::size_t at = 0; at < lineFeeds.size() && fed; at += size) {
      fed = reader.Feed(std::string_view(lineFeeds).substr(at, size));
    }
    ASSERT_TRUE(fed && reader.Finish()) << reader.errorLine();
    EXPECT_FALSE(reader.torn());
    EXPECT_EQ(reader.validEnd(), lineFeeds.size());
    EXPECT_EQ(FormatRegistryText(store), FormatRegistryText(withCrlf));
  }
  // A section whose size comes out uneven in LF text (a line feed where one byte was left) is damage.
  std::string uneven = lineFeeds;
  std::size_t marker = uneven.rfind("; appended by customcheck: ");
  std::size_t digits = marker + std::string("; appended by customcheck: ").size();
  std::size_t size = std::stoul(uneven.substr(digits));
  uneven.replace(digits, std::to_string(size).size(), std::to_string(size - 1));
  EXPECT_FALSE(ParseRegistryText(uneven, &withCrlf, &line));
}

TEST(RegistryText, AStoreReadWithItsValuesLeftInTheTextIsWrittenAsTheSameStore) {
  // Canonical keys, a key whose header appears again in an appended section, and a last block after it.
  std::string text = FormatRegistryText([] {
    Store store;
    bool created = false;
    for (int k = 0; k < 20; ++k) {
      Store::Key key = store.Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\K" + std::to_string(k), &created);
      store.SetValue(key, "V", platform::kRegDword, Dword(static_cast<std::uint32_t>(k)));
    }
    return store;
  }());
  std::string again;
  platform::registry::AppendKeyText(&again, "HKEY_LOCAL_MACHINE\\SOFTWARE\\K3", {{"W", platform::kRegSz, "later"}});
  text += platform::registry::AppendedSection(again) + "[HKEY_LOCAL_MACHINE\\Last]\r\n\"Z\"=\"z\"\r\n\r\n";

  Store eager;
  std::size_t line = 0;
  ASSERT_TRUE(ParseRegistryText(text, &eager, &line)) << line;
  Store lazy;
  platform::registry::StoreFiller filler(&lazy, true);
  platform::registry::TextReader reader(&filler);
  ASSERT_TRUE(reader.Feed(text) && reader.Finish()) << reader.errorLine();
  EXPECT_EQ(lazy.ValueCount(), 0u) << "the values stay in the text";
  ASSERT_EQ(lazy.KeyCount(), eager.KeyCount());

  // The same change to both: a value set in K7, and a new key.
  TextOf source(text);
  Store::Key k7 = lazy.Find("hkey_local_machine\\software\\k7");
  ASSERT_TRUE(lazy.Unread(k7));
  ASSERT_TRUE(lazy.Load(k7, &source));
  EXPECT_EQ(lazy.FindValue(k7, "v")->data, Dword(7));
  bool created = false;
  for (Store* store : {&eager, &lazy}) {
    store->SetValue(store->Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\K7"), "V", platform::kRegSz, "changed");
    store->Create("HKEY_LOCAL_MACHINE\\SOFTWARE\\K7\\New", &created);
  }
  EXPECT_FALSE(lazy.Copyable(lazy.Find("HKEY_LOCAL_MACHINE\\SOFTWARE\\K3"))) << "a key of two blocks";
  CopyingSink refused(text);
  EXPECT_FALSE(platform::registry::WriteRegistryText(lazy, &refused)) << "blocks that cannot be copied are read first";
  ASSERT_TRUE(lazy.LoadUncopyable(&source));
  CopyingSink sink(text);
  ASSERT_TRUE(platform::registry::WriteRegistryText(lazy, &sink));
  EXPECT_GT(sink.copied, text.size() / 2) << "the untouched blocks are copied as they stand";
  EXPECT_EQ(sink.text, FormatRegistryText(eager));
}

}  // namespace
