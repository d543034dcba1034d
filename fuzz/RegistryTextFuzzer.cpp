// The registry's text form: a text read whole, read in pieces, and read with its values left in it must agree;
// what the writer writes reads back as the same store and is written the same again; a store changed after it
// was read with its values left in the text, and written by copying the blocks of the keys it did not touch,
// means what the same store read whole and changed alike means; and a section appended to a text is read
// whole or, cut anywhere, not at all.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "RegistryText.h"

namespace registry = platform::registry;

namespace {

constexpr platform::Dword kRegBinary = 3;

// Aborts, so that libFuzzer keeps the input.
void Check(bool condition) {
  if (!condition) std::abort();
}

struct Parsed {
  bool ok = false;
  std::size_t errorLine = 0;
};

Parsed ParseInPieces(std::string_view text, std::size_t pieceSize, registry::TextVisitor* visitor) {
  registry::TextReader reader(visitor);
  Parsed parsed;
  parsed.ok = true;
  for (std::size_t at = 0; at < text.size() && parsed.ok; at += pieceSize) {
    parsed.ok = reader.Feed(text.substr(at, pieceSize));
  }
  parsed.ok = parsed.ok && reader.Finish();
  parsed.errorLine = reader.errorLine();
  return parsed;
}

// The input itself, as the file a store was read from.
class TextOfInput : public registry::TextSource {
 public:
  explicit TextOfInput(std::string_view text) : text_(text) {}
  bool Read(std::uint64_t offset, std::uint64_t size, std::string* bytes) override {
    if (offset > text_.size() || size > text_.size() - offset) return false;
    bytes->append(text_.substr(offset, size));
    return true;
  }

 private:
  std::string_view text_;
};

// Collects what the writer writes, blocks copied from the input included.
class CopyingSink : public registry::TextSink {
 public:
  explicit CopyingSink(std::string_view source) : source_(source) {}
  bool Write(std::string_view piece) override {
    text.append(piece);
    return true;
  }
  bool Copy(std::uint64_t offset, std::uint64_t size) override {
    if (offset > source_.size() || size > source_.size() - offset) return false;
    text.append(source_.substr(offset, size));
    return true;
  }
  std::string text;

 private:
  std::string_view source_;
};

std::string Format(std::string_view text) {
  registry::Store store;
  std::size_t line = 0;
  Check(registry::ParseRegistryText(text, &store, &line));
  return registry::FormatRegistryText(store);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t pieceSize = 1 + (size > 0 ? data[0] % 17 : 0);

  registry::Store whole;
  std::size_t errorLine = 0;
  bool ok = registry::ParseRegistryText(text, &whole, &errorLine);

  // In pieces, and with the values left in the text: the same verdict at the same line.
  registry::Store pieces;
  registry::StoreFiller fillPieces(&pieces);
  Parsed inPieces = ParseInPieces(text, pieceSize, &fillPieces);
  Check(inPieces.ok == ok && (ok || inPieces.errorLine == errorLine));
  registry::Store lazy;
  registry::StoreFiller fillLazy(&lazy, true);
  Parsed leftInText = ParseInPieces(text, pieceSize, &fillLazy);
  Check(leftInText.ok == ok && (ok || leftInText.errorLine == errorLine));
  if (!ok) return 0;

  const std::string formatted = registry::FormatRegistryText(whole);
  const std::size_t keysRead = whole.KeyCount();
  Check(registry::FormatRegistryText(pieces) == formatted);
  Check(lazy.KeyCount() == whole.KeyCount());
  // What the writer writes reads back as the same store, and is written the same again.
  Check(Format(formatted) == formatted);

  // A change after reading with the values left in the text, written with the untouched blocks copied: the
  // same meaning as the same change to the store read whole.
  TextOfInput source(text);
  const std::string name = "Fuzzed";
  const std::string value(1 + (size % 5), static_cast<char>(size & 0xFF));
  for (registry::Store::Key key = 0; key < whole.KeyCount(); key += 3) {
    registry::Store::Key same = lazy.Find(whole.PathOf(key));
    Check(same != registry::Store::kNoKey);
    Check(lazy.Load(same, &source));
    std::vector<registry::Value> read = lazy.ValuesOf(same);
    std::vector<registry::Value> expected = whole.ValuesOf(key);
    Check(read.size() == expected.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      Check(read[i].name == expected[i].name && read[i].type == expected[i].type && read[i].data == expected[i].data);
    }
    whole.SetValue(key, name, kRegBinary, value);
    lazy.SetValue(same, name, kRegBinary, value);
  }
  bool created = false;
  whole.Create("HKEY_LOCAL_MACHINE\\Fuzzed\\New", &created);
  lazy.Create("HKEY_LOCAL_MACHINE\\Fuzzed\\New", &created);
  Check(lazy.LoadUncopyable(&source));
  CopyingSink sink(text);
  Check(registry::WriteRegistryText(lazy, &sink));
  Check(Format(sink.text) == registry::FormatRegistryText(whole));

  // A section appended where the writer appends one, after the text that counts when that ends at a line end,
  // reads whole, and cut anywhere, not at all.
  registry::Store again;
  registry::StoreFiller fillAgain(&again);
  registry::TextReader reader(&fillAgain);
  Check(reader.Feed(text) && reader.Finish());
  if (reader.endsAtLineEnd() && keysRead > 0) {
    std::string keyText;
    registry::AppendKeyText(&keyText, whole.PathOf(0), {{"Appended", platform::kRegSz, "yes"}});
    std::string section = registry::AppendedSection(keyText);
    std::string valid(text.substr(0, reader.validEnd()));
    std::string appended = valid + section;
    registry::Store after;
    Check(registry::ParseRegistryText(appended, &after, &errorLine));
    auto found = after.FindValue(after.Find(whole.PathOf(0)), "appended");
    Check(found.has_value() && found->data == "yes");
    std::size_t cut = valid.size() + (size % section.size());
    registry::Store torn;
    Check(registry::ParseRegistryText(std::string_view(appended).substr(0, cut), &torn, &errorLine));
    Check(registry::FormatRegistryText(torn) == formatted);
  }
  return 0;
}
