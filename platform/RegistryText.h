// The registry as REGEDIT4 text: the line REGEDIT4, a blank line, then each key as [HKEY_LOCAL_MACHINE\...]
// followed by its values and a blank line. Kept apart from any file system, so that the posix backend's
// store, the host on either platform, the tests and the fuzzers read, write and show values by one set of
// rules. Key and value names compare by their folded form (AsciiCase.h) and keep the case in which they were
// first written. Reading and writing take time in proportion to the text, and a store in memory takes about
// as much room as its text: a machine may hold a great many values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform.h"

namespace platform::registry {

// A value as a store holds it. The views point into the store and stay valid until the store changes.
struct Value {
  std::string_view name;  // "" is the key's default value, written @
  Dword type;
  std::string_view data;  // the bytes as stored
};

// The keys and values of a registry in memory. Every name is kept once, in the case in which it was first
// written, and indexed by its folded form, so that finding a key or a value costs the same whatever the store
// holds.
class Store {
 public:
  // A key's number: 0, 1, ... in the order in which the keys were first written.
  using Key = std::uint32_t;
  static constexpr Key kNoKey = 0xFFFFFFFFu;

  std::size_t KeyCount() const { return keys_.size(); }
  std::size_t ValueCount() const { return values_.size(); }
  // A key's path from the root's name, e.g. HKEY_LOCAL_MACHINE\SOFTWARE.
  std::string_view PathOf(Key key) const;
  // The key of that path, or kNoKey.
  Key Find(std::string_view path) const;
  // The key, created with every missing key on its path below the root; created tells whether anything was
  // new. A new key keeps the case of the parents that exist.
  Key Create(std::string_view path, bool* created);
  // The key of that path, created alone when it is missing, without the keys above it: a header of the text.
  Key Add(std::string_view path);

  // The key's values in the order in which they were first written.
  std::vector<Value> ValuesOf(Key key) const;
  template <typename Visit>
  void ForEachValue(Key key, Visit visit) const {
    for (std::uint32_t number = keys_[key].first; number != kNone; number = values_[number].next) visit(ValueAt(number));
  }
  std::optional<Value> FindValue(Key key, std::string_view name) const;
  // Sets the value of that name in key to type and data, which must not point into the store. A value of that
  // name keeps its place, and the case in which its name was first written unless rename is true (a later
  // line of the text: name and all).
  void SetValue(Key key, std::string_view name, Dword type, std::string_view data, bool rename = false);

  void Clear();
  // Makes room for the store of a text of that many bytes, so that reading it does not move what it has read.
  void Reserve(std::size_t textBytes);

 private:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  // A key of up to this many values finds one by going through its list, which is as quick as a look in an
  // index and spares the index's room; a larger key has an index of its own.
  static constexpr std::uint32_t kListedValues = 16;
  struct KeyRecord {
    std::uint32_t path;  // offset of the path in bytes_
    std::uint32_t pathSize;
    std::uint32_t hash;  // of the folded path
    std::uint32_t first;
    std::uint32_t last;
    std::uint32_t count;  // of its values
    std::uint32_t index;  // its index in indexes_, or kNone
  };
  struct ValueRecord {
    std::uint32_t next;   // the key's next value, or kNone
    std::uint32_t bytes;  // offset in bytes_ of its type, name and data
    std::uint32_t hash;   // of the key and the folded name
  };

  void CheckRoom(std::size_t more) const;
  Value ValueAt(std::uint32_t number) const;
  Key FindFolded(std::string_view folded, std::uint32_t hash) const;
  std::uint32_t FindValueFolded(Key key, std::string_view folded, std::uint32_t hash) const;
  Key NewKey(std::string_view path, std::uint32_t hash);

  std::string bytes_;  // every path, and every value's type, name and data, one after the other
  std::vector<KeyRecord> keys_;
  std::vector<ValueRecord> values_;
  // Open addressing over the folded forms' hashes: a slot holds a record's number + 1, or 0 when free.
  std::vector<std::uint32_t> keySlots_;
  // For each key of more than kListedValues values, the same over its values' hashes.
  std::vector<std::vector<std::uint32_t>> indexes_;
};

// What a reader does with the text's key headers and value lines, in the text's order.
class TextVisitor {
 public:
  virtual ~TextVisitor() = default;
  // A header: the value lines after it belong to the key of that path.
  virtual void OnKey(std::string_view path) = 0;
  // A value line of the key of the last header.
  virtual void OnValue(std::string_view name, Dword type, std::string_view data) = 0;
};

// Reads REGEDIT4 text as it comes, in pieces of any size, so that a file is never held whole: LF or CRLF line
// ends; an empty text is an empty registry. A key whose header appears twice is one key; a value named twice
// in a key is the later line, name and all.
class TextReader {
 public:
  explicit TextReader(TextVisitor* visitor) : visitor_(visitor) {}
  // False at the first line that is not REGEDIT4; errorLine() then tells its 1-based number.
  bool Feed(std::string_view piece);
  // The text has ended: false when what came is not REGEDIT4.
  bool Finish();
  std::size_t errorLine() const { return errorLine_; }

 private:
  bool Physical(std::string_view line);
  bool Logical(std::string_view line);
  bool Fail();

  TextVisitor* visitor_;
  std::string partial_;  // a line cut by the end of a piece
  std::string pending_;  // a hex value line that goes on in the next line
  bool continues_ = false;
  bool header_ = false;
  bool inKey_ = false;
  bool empty_ = true;
  std::size_t line_ = 0;
  std::size_t errorLine_ = 0;
  std::string name_;
  std::string data_;
};

// The visitor that fills a store, emptied first.
class StoreFiller : public TextVisitor {
 public:
  explicit StoreFiller(Store* store) : store_(store) { store_->Clear(); }
  void OnKey(std::string_view path) override { key_ = store_->Add(path); }
  void OnValue(std::string_view name, Dword type, std::string_view data) override {
    store_->SetValue(key_, name, type, data, true);
  }

 private:
  Store* store_;
  Store::Key key_ = Store::kNoKey;
};

// Parses a whole text into store. False with the 1-based line of the first problem in errorLine.
bool ParseRegistryText(std::string_view text, Store* store, std::size_t* errorLine);

// The text of a store, keys in tree order (parents first, siblings by their folded names), CRLF line ends,
// handed to write in pieces of a bounded size; stops at the first piece that write refuses. False then.
bool WriteRegistryText(const Store& store, const std::function<bool(std::string_view)>& write);
// The whole text at once.
std::string FormatRegistryText(const Store& store);

// A value's data as the store writes it after the '=': "dword:00000003" for a four-byte REG_DWORD, a quoted
// text ("Front tray", '\' and '"' escaped by '\') for a REG_SZ without CR, LF or NUL, else the bytes in hex,
// "hex:01,02" for REG_BINARY and "hex(7):61,00" for any other type. The one form in which values are shown.
std::string FormatValueData(Dword type, std::string_view data);

}  // namespace platform::registry
