// The registry's text form and its store in memory: names found by their folded form in keys of few values
// and of many, tree order, and text read and written in pieces.
#include <gtest/gtest.h>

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
      "@=\"default\"\r\n\r\n[HKEY_LOCAL_MACHINE\\B]\n\"T\"=\"a\\\\b \\\"q\\\"\"\n\"N\"=dword:0000000a";
  const std::vector<std::pair<std::string, std::size_t>> bad = {
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=dword:zz\r\n", 3},
      {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"V\"=hex:\\", 3},  // a continuation with no line after it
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

}  // namespace
