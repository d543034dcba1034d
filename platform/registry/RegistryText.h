// The registry as REGEDIT4 text: the line REGEDIT4, a blank line, then each key as [HKEY_LOCAL_MACHINE\...]
// followed by its values and a blank line. Kept apart from any file system, so that the posix backend's
// store, the host on either platform, the tests and the fuzzers read, write and show values by one set of
// rules. Key and value names are text in the ANSI code page (a double-byte character's second byte is never a
// separator); they compare by their folded form, as Windows compares them (CaseFold.h), and keep the case in
// which they were first written.
//
// A machine may hold a great many values, and a change touches a few keys: reading and writing take time in
// proportion to the text, a store in memory takes about as much room as the text or, when its values are left
// in the text until a key is looked into, as its keys; and the writer copies the block of every key that was
// not looked into as it stands, which keeps what it means.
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

// The text a store was read from, to read a key's block from again (Store::Load).
class TextSource {
 public:
  virtual ~TextSource() = default;
  // Appends the bytes [offset, offset + size) of the text to bytes. False when they cannot all be read.
  virtual bool Read(std::uint64_t offset, std::uint64_t size, std::string* bytes) = 0;
};

// Where the writer puts a store's text: the pieces it formats, and the blocks it copies from the text the store
// was read from.
class TextSink {
 public:
  virtual ~TextSink() = default;
  virtual bool Write(std::string_view piece) = 0;
  // The bytes [offset, offset + size) of the store's source text, as they stand.
  virtual bool Copy(std::uint64_t offset, std::uint64_t size) = 0;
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
  // existed tells whether it was there.
  Key Add(std::string_view path, bool* existed = nullptr);

  // A key read with its values left in the text (StoreFiller) has its block of the text, [begin, end): its
  // header, its value lines and whatever else stands before the next header or section; copyable when it is
  // its key's only block and ends at a line end, so that another block may follow it. Its values are there
  // only once Load has read them: every operation on a key's values below wants them read.
  bool Unread(Key key) const { return keys_[key].unread; }
  bool Load(Key key, TextSource* source);
  // Reads every unread key whose block cannot be copied. False when a block cannot be read.
  bool LoadUncopyable(TextSource* source);
  void LeaveInText(Key key, std::uint64_t begin, std::uint64_t end, bool copyable);
  std::uint64_t BlockBegin(Key key) const { return keys_[key].begin; }
  std::uint64_t BlockEnd(Key key) const { return keys_[key].end; }
  bool Copyable(Key key) const { return keys_[key].copyable; }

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
    bool unread;
    bool copyable;
    std::uint64_t begin;  // its block in the source text, while unread
    std::uint64_t end;
    std::uint32_t moreBlocks;  // its index in moreBlocks_, or kNone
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
  // For each unread key whose header appears more than once, its blocks after the first.
  std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>> moreBlocks_;
  // Room for folding names, kept between lookups: a store is used by one thread at a time.
  mutable std::string fold_;
  mutable std::string other_;
};

// What a reader does with the text's key headers and value lines, in the text's order.
class TextVisitor {
 public:
  // What the visitor wants of a key's value lines: each one read and handed over; each one read, so that the
  // text is checked whole, but not handed over; or none, passed over unread, so that a fault in them goes
  // unseen.
  enum class Want { kValues, kCheck, kNothing };
  virtual ~TextVisitor() = default;
  // A header at byte offset of the text: the value lines after it belong to the key of that path.
  virtual Want OnKey(std::string_view path, std::uint64_t offset) = 0;
  // A value line of the key of the last header, when it wants its values.
  virtual void OnValue(std::string_view name, Dword type, std::string_view data) { (void)name, (void)type, (void)data; }
  // The block of the last key, from its header, ends at offset: at the next header, after a line end, or at
  // the end of the text, after a line end when copyable.
  virtual void OnKeyEnd(std::uint64_t offset, bool copyable) { (void)offset, (void)copyable; }
};

// Reads REGEDIT4 text as it comes, in pieces of any size, so that a file is never held whole: LF or CRLF line
// ends; an empty text is an empty registry. A key whose header appears twice is one key; a value named twice
// in a key is the later line, name and all. Sections appended to the text (AppendedSection) are read as its
// lines when they are whole and their checksum holds, their sizes counting every line end as CRLF. The one
// remnant of a crash, a last section cut short by the end of the text, is passed over; anything else that
// cannot be what the writer wrote is damage and refused like a line that is not REGEDIT4: a section whose
// checksum fails with all its bytes there, a section of no bytes, a last line without its line end or one
// that goes on in a next line that is not there.
class TextReader {
 public:
  // block: the text is one key's block as Store::Load reads it, without the REGEDIT4 line.
  explicit TextReader(TextVisitor* visitor, bool block = false) : visitor_(visitor), header_(block) {}
  // False at the first line that is not REGEDIT4; errorLine() then tells its 1-based number.
  bool Feed(std::string_view piece);
  // The text has ended: false when what came is not REGEDIT4.
  bool Finish();
  std::size_t errorLine() const { return errorLine_; }
  // Once it has finished: where the text that counts ends (a last section cut short does not count), and
  // where the first appended section begins, or that same end when there is none.
  std::uint64_t validEnd() const { return validEnd_; }
  std::uint64_t sectionsBegin() const { return sectionsBegin_ == kNoSection ? validEnd_ : sectionsBegin_; }
  bool torn() const { return torn_; }
  // Whether the text that counts ends at a line end, so that a section may be appended right after it: not
  // when its last line asked to go on in the next.
  bool endsAtLineEnd() const { return torn_ || (lineEnded_ && !continuedAtEnd_); }

 private:
  static constexpr std::uint64_t kNoSection = ~std::uint64_t(0);
  bool Physical(std::string_view line, bool ended);
  bool Logical(std::string_view line);
  bool EndSection();
  bool Fail();

  TextVisitor* visitor_;
  std::string partial_;  // a line cut by the end of a piece
  std::string pending_;  // a hex value line that goes on in the next line
  bool continues_ = false;
  bool header_;
  bool empty_ = true;
  std::size_t line_ = 0;
  std::size_t errorLine_ = 0;
  std::uint64_t offset_ = 0;         // of the next physical line
  std::uint64_t logicalOffset_ = 0;  // of the first physical line of the logical line
  bool lineEnded_ = true;            // whether the last physical line had a line end
  bool continuedAtEnd_ = false;      // whether the text ended in a line that goes on in the next
  std::uint64_t validEnd_ = 0;
  // An appended section (AppendedSection): where the first one begins, the bytes of the one being read still
  // to come, its checksum, what has come of it, and whether one was found cut short.
  std::uint64_t sectionsBegin_ = kNoSection;
  std::uint64_t sectionLeft_ = 0;
  std::uint32_t sectionSum_ = 0;
  std::string section_;
  bool sectionUneven_ = false;  // a line feed alone came where one byte of the section was left
  bool torn_ = false;
  // The key of the last header, and what its visitor wants.
  bool inKey_ = false;
  TextVisitor::Want want_ = TextVisitor::Want::kNothing;
  std::string name_;  // room for a name or a text read with escapes, or data read as hex
  std::string data_;
};

// The visitor that fills a store, emptied first: with every value, or with the values left in the text for
// Store::Load, every line checked all the same.
class StoreFiller : public TextVisitor {
 public:
  explicit StoreFiller(Store* store, bool leaveValues = false) : store_(store), leaveValues_(leaveValues) {
    store_->Clear();
  }
  Want OnKey(std::string_view path, std::uint64_t offset) override;
  void OnValue(std::string_view name, Dword type, std::string_view data) override {
    store_->SetValue(key_, name, type, data, true);
  }
  void OnKeyEnd(std::uint64_t offset, bool copyable) override;

 private:
  Store* store_;
  bool leaveValues_;
  Store::Key key_ = Store::kNoKey;
  std::uint64_t begin_ = 0;
};

// Parses a whole text into store. False with the 1-based line of the first problem in errorLine.
bool ParseRegistryText(std::string_view text, Store* store, std::size_t* errorLine);

// The text of a store, keys in tree order (parents first, siblings by their folded names), CRLF line ends,
// handed to sink in pieces of a bounded size; the block of each key still unread is copied from the source text
// as it stands, which wants it copyable (Store::LoadUncopyable). False at the first piece the sink refuses, or
// for an unread block that is not copyable.
bool WriteRegistryText(const Store& store, TextSink* sink);
// The same for a store whose values are all read, in pieces to write.
bool WriteRegistryText(const Store& store, const std::function<bool(std::string_view)>& write);
// The whole text at once.
std::string FormatRegistryText(const Store& store);

// The text of a key as the writer writes it: its header, its values and a blank line.
void AppendKeyText(std::string* out, std::string_view path, const std::vector<Value>& values);
// What to append to a store's text so that the text reads as before and then text (a key's header again and
// values of it, a value's later line winning), and a reader finds text whole or not at all: a comment line
// that tells its size and checksum, then text, which ends at a line end.
std::string AppendedSection(std::string_view text);

// The next '\\' of a key path at or after from, a character boundary, or npos: in a double-byte code page the
// second byte of a character is never a separator, whatever its value.
std::size_t FindKeySeparator(std::string_view path, std::size_t from = 0);

// A sub-key path as Windows reads it (RegCreateKey): split at '\\' (never at a double-byte character's second
// byte), empty components skipped, so that a doubled or trailing separator names no key, each component as
// Windows keeps it once through UTF-16 (codepage::RoundTrip). Returns 0 with the components joined by '\\' in
// relative, or 161 for a path that begins with '\\', 87 for a component longer than 256 characters and 234 for
// a path longer than the 260 characters one narrow call converts.
Dword ReadKeyPath(std::string_view subKey, std::string* relative);

// A value's data as the store writes it after the '=': "dword:00000003" for a four-byte REG_DWORD, a quoted
// text ("Front tray", '\' and '"' escaped by '\') for a REG_SZ without CR, LF or NUL, else the bytes in hex,
// "hex:01,02" for REG_BINARY and "hex(7):61,00" for any other type. The one form in which values are shown.
std::string FormatValueData(Dword type, std::string_view data);

}  // namespace platform::registry
