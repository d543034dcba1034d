// The REGEDIT4 text of the registry: the store in memory and its index, the reader, the writer and the one
// formatting of a value's data.
#include "RegistryText.h"

#include <algorithm>
#include <stdexcept>

#include "AsciiCase.h"
#include "NameHash.h"

namespace platform::registry {

namespace {

constexpr Dword kRegBinary = 3;
constexpr char kHeader[] = "REGEDIT4";
// The writer hands its text over in pieces of about this size, so that a large store is never formatted whole.
constexpr std::size_t kPieceBytes = 64 * 1024;
constexpr char kHexDigits[] = "0123456789abcdef";

std::uint32_t Hash(std::string_view folded) { return NameHash(folded); }
// A value's place depends on its key as well as on its name.
std::uint32_t ValueHash(Store::Key key, std::string_view folded) { return NameHash(folded, 2166136261u ^ (key * 0x9E3779B1u)); }

// Puts number + 1 into a free slot of table, whose size is a power of two.
void Insert(std::vector<std::uint32_t>* table, std::uint32_t hash, std::uint32_t number) {
  std::size_t mask = table->size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    if ((*table)[slot] == 0) {
      (*table)[slot] = number + 1;
      return;
    }
  }
}

// Makes room in table for count + 1 entries at a load of at most one half, putting every entry back by the
// hash that hashOf gives for its number.
template <typename HashOf>
void Grow(std::vector<std::uint32_t>* table, std::size_t count, HashOf hashOf) {
  if ((count + 1) * 2 <= table->size()) return;
  std::size_t size = std::max<std::size_t>(16, table->size() * 2);
  while ((count + 1) * 2 > size) size *= 2;
  std::vector<std::uint32_t> grown(size, 0);
  for (std::uint32_t entry : *table) {
    if (entry != 0) Insert(&grown, hashOf(entry - 1), entry - 1);
  }
  table->swap(grown);
}

void AppendQuoted(std::string* out, std::string_view text) {
  out->push_back('"');
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' || text[i] == '"') {
      out->append(text.substr(run, i - run));
      out->push_back('\\');
      run = i;
    }
  }
  out->append(text.substr(run));
  out->push_back('"');
}

void AppendHexNumber(std::string* out, std::uint32_t number, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out->push_back(kHexDigits[(number >> shift) & 0xF]);
}

void AppendHex(std::string* out, Dword type, std::string_view data) {
  if (type == kRegBinary) {
    out->append("hex:");
  } else {
    out->append("hex(");
    int digits = 1;
    while (digits < 8 && (type >> (digits * 4)) != 0) ++digits;
    AppendHexNumber(out, type, digits);
    out->append("):");
  }
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i != 0) out->push_back(',');
    AppendHexNumber(out, static_cast<unsigned char>(data[i]), 2);
  }
}

// Whether a text can stand quoted on its line.
bool IsPlainText(std::string_view data) {
  for (char c : data) {
    if (c == '\0' || c == '\r' || c == '\n') return false;
  }
  return true;
}

void AppendValueData(std::string* out, Dword type, std::string_view data) {
  bool plainText = type == kRegSz && IsPlainText(data);
  if (plainText) {
    AppendQuoted(out, data);
  } else if (type == kRegDword && data.size() == 4) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(data.data());
    out->append("dword:");
    AppendHexNumber(out, b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24, 8);
  } else {
    AppendHex(out, type, data);
  }
}

// Reads a quoted text at text[*at], which must be '"'. Advances past the closing quote.
bool ParseQuoted(std::string_view text, std::size_t* at, std::string* out) {
  if (*at >= text.size() || text[*at] != '"') return false;
  out->clear();
  std::size_t run = *at + 1;  // the start of the characters not yet taken
  for (std::size_t i = run; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out->append(text.substr(run, i - run));
      run = ++i;
    } else if (c == '"') {
      out->append(text.substr(run, i - run));
      *at = i + 1;
      return true;
    }
  }
  return false;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseHexBytes(std::string_view text, std::string* out) {
  out->clear();
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i + 1 >= text.size() || HexDigit(text[i]) < 0 || HexDigit(text[i + 1]) < 0) return false;
    out->push_back(static_cast<char>(HexDigit(text[i]) * 16 + HexDigit(text[i + 1])));
    i += 2;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return true;
    if (text[i++] != ',') return false;
  }
  return out->empty();
}

bool ParseData(std::string_view text, Dword* type, std::string* data) {
  if (!text.empty() && text.front() == '"') {
    std::size_t at = 0;
    *type = kRegSz;
    return ParseQuoted(text, &at, data) && at == text.size();
  }
  if (text.rfind("dword:", 0) == 0) {
    std::string_view digits = text.substr(6);
    if (digits.empty() || digits.size() > 8) return false;
    std::uint32_t number = 0;
    for (char c : digits) {
      if (HexDigit(c) < 0) return false;
      number = number * 16 + static_cast<std::uint32_t>(HexDigit(c));
    }
    *type = kRegDword;
    data->assign({static_cast<char>(number), static_cast<char>(number >> 8), static_cast<char>(number >> 16),
                  static_cast<char>(number >> 24)});
    return true;
  }
  if (text.rfind("hex:", 0) == 0) {
    *type = kRegBinary;
    return ParseHexBytes(text.substr(4), data);
  }
  if (text.rfind("hex(", 0) == 0) {
    std::size_t close = text.find("):");
    if (close == std::string_view::npos || close == 4 || close > 12) return false;
    Dword number = 0;
    for (char c : text.substr(4, close - 4)) {
      if (HexDigit(c) < 0) return false;
      number = number * 16 + static_cast<Dword>(HexDigit(c));
    }
    *type = number;
    return ParseHexBytes(text.substr(close + 2), data);
  }
  return false;
}

// A folded path as a key to sort by with a plain comparison of bytes, in tree order: each separator becomes
// 0x00, below every byte of a name, whose bytes 0x00 and 0x01 become 0x01 0x01 and 0x01 0x02, so that a
// key's parent comes before it and siblings compare by their names.
void AppendSortKey(std::string* out, std::string_view folded) {
  for (char c : folded) {
    if (c == '\\') {
      out->push_back('\0');
    } else if (c == '\0' || c == '\1') {
      out->push_back('\1');
      out->push_back(static_cast<char>(c + 1));
    } else {
      out->push_back(c);
    }
  }
}

}  // namespace

// --- The store ---------------------------------------------------------------------------------------------

namespace {

// Types and lengths among the store's bytes: seven bits a byte, lowest first, the top bit set while more follow.
void PutNumber(std::string* out, std::uint32_t number) {
  while (number >= 0x80) {
    out->push_back(static_cast<char>(number | 0x80));
    number >>= 7;
  }
  out->push_back(static_cast<char>(number));
}

std::uint32_t GetNumber(const char** at) {
  std::uint32_t number = 0;
  for (int shift = 0;; shift += 7) {
    unsigned char byte = static_cast<unsigned char>(*(*at)++);
    number |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return number;
  }
}

// A value's bytes: its type, the length of its name and the name, the length of its data and the data.
void PutValue(std::string* out, Dword type, std::string_view name, std::string_view data) {
  PutNumber(out, type);
  PutNumber(out, static_cast<std::uint32_t>(name.size()));
  out->append(name);
  PutNumber(out, static_cast<std::uint32_t>(data.size()));
  out->append(data);
}

}  // namespace

void Store::Reserve(std::size_t textBytes) {
  // What a text holds takes no more room in bytes_ than it takes in the text, and a value line is seldom
  // shorter than this; the room reserved and never written costs no memory.
  constexpr std::size_t kShortLine = 16;
  bytes_.reserve(std::min<std::size_t>(textBytes, 0xFFFFFFFFu));
  values_.reserve(textBytes / kShortLine);
}

void Store::CheckRoom(std::size_t more) const {
  if (bytes_.size() + more > 0xFFFFFFFFu) throw std::length_error("registry store");
}

std::string_view Store::PathOf(Key key) const { return std::string_view(bytes_).substr(keys_[key].path, keys_[key].pathSize); }

Store::Key Store::FindFolded(std::string_view folded, std::uint32_t hash) const {
  if (keySlots_.empty()) return kNoKey;
  std::size_t mask = keySlots_.size() - 1;
  std::string other;
  for (std::size_t slot = hash & mask; keySlots_[slot] != 0; slot = (slot + 1) & mask) {
    Key key = keySlots_[slot] - 1;
    if (keys_[key].hash != hash) continue;
    FoldName(PathOf(key), &other);
    if (other == folded) return key;
  }
  return kNoKey;
}

Store::Key Store::Find(std::string_view path) const {
  std::string folded;
  FoldName(path, &folded);
  return FindFolded(folded, Hash(folded));
}

Store::Key Store::NewKey(std::string_view path, std::uint32_t hash) {
  CheckRoom(path.size());
  Grow(&keySlots_, keys_.size(), [this](std::uint32_t key) { return keys_[key].hash; });
  Key key = static_cast<Key>(keys_.size());
  keys_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(path.size()), hash, kNone, kNone, 0, kNone});
  bytes_.append(path);
  Insert(&keySlots_, hash, key);
  return key;
}

Store::Key Store::Add(std::string_view path) {
  std::string folded;
  FoldName(path, &folded);
  std::uint32_t hash = Hash(folded);
  Key key = FindFolded(folded, hash);
  return key != kNoKey ? key : NewKey(path, hash);
}

Store::Key Store::Create(std::string_view path, bool* created) {
  *created = false;
  std::string name;
  std::string folded;
  // Every key on the path below the root, the root's own name aside, from the top down.
  std::size_t end = path.find('\\');
  if (end == std::string_view::npos) end = path.size();
  Key parent = end < path.size() ? Find(path.substr(0, end)) : kNoKey;
  for (;;) {
    std::size_t next = end < path.size() ? path.find('\\', end + 1) : std::string_view::npos;
    std::size_t stop = next == std::string_view::npos ? path.size() : next;
    std::string_view prefix = path.substr(0, stop);
    FoldName(prefix, &folded);
    std::uint32_t hash = Hash(folded);
    Key key = FindFolded(folded, hash);
    if (key == kNoKey) {
      // A key keeps the case of the parent that exists.
      if (parent != kNoKey) {
        name.assign(PathOf(parent));
        name.append(prefix.substr(end));
      } else {
        name.assign(prefix);
      }
      key = NewKey(name, hash);
      *created = true;
    }
    if (stop == path.size()) return key;
    parent = key;
    end = stop;
  }
}

Value Store::ValueAt(std::uint32_t number) const {
  const char* at = bytes_.data() + values_[number].bytes;
  Dword type = GetNumber(&at);
  std::uint32_t nameSize = GetNumber(&at);
  std::string_view name(at, nameSize);
  at += nameSize;
  std::uint32_t dataSize = GetNumber(&at);
  return {name, type, std::string_view(at, dataSize)};
}

std::uint32_t Store::FindValueFolded(Key key, std::string_view folded, std::uint32_t hash) const {
  std::string other;
  auto matches = [&](std::uint32_t number) {
    if (values_[number].hash != hash) return false;
    FoldName(ValueAt(number).name, &other);
    return other == folded;
  };
  const KeyRecord& owner = keys_[key];
  if (owner.index == kNone) {
    for (std::uint32_t number = owner.first; number != kNone; number = values_[number].next) {
      if (matches(number)) return number;
    }
    return kNone;
  }
  const std::vector<std::uint32_t>& slots = indexes_[owner.index];
  std::size_t mask = slots.size() - 1;
  for (std::size_t slot = hash & mask; slots[slot] != 0; slot = (slot + 1) & mask) {
    if (matches(slots[slot] - 1)) return slots[slot] - 1;
  }
  return kNone;
}

std::vector<Value> Store::ValuesOf(Key key) const {
  std::vector<Value> values;
  ForEachValue(key, [&](const Value& value) { values.push_back(value); });
  return values;
}

std::optional<Value> Store::FindValue(Key key, std::string_view name) const {
  if (key == kNoKey) return std::nullopt;
  std::string folded;
  FoldName(name, &folded);
  std::uint32_t number = FindValueFolded(key, folded, ValueHash(key, folded));
  if (number == kNone) return std::nullopt;
  return ValueAt(number);
}

void Store::SetValue(Key key, std::string_view name, Dword type, std::string_view data, bool rename) {
  // Room for the bytes and their lengths.
  CheckRoom(name.size() + data.size() + 15);
  std::string folded;
  FoldName(name, &folded);
  std::uint32_t hash = ValueHash(key, folded);
  std::uint32_t number = FindValueFolded(key, folded, hash);
  if (number != kNone) {
    ValueRecord& record = values_[number];
    Value old = ValueAt(number);
    std::string bytes;
    PutValue(&bytes, type, rename ? name : old.name, data);
    std::size_t oldSize = static_cast<std::size_t>(old.data.data() + old.data.size() - (bytes_.data() + record.bytes));
    if (bytes.size() <= oldSize) {
      // In place: a value set again and again does not grow the store.
      bytes_.replace(record.bytes, bytes.size(), bytes);
    } else {
      record.bytes = static_cast<std::uint32_t>(bytes_.size());
      bytes_.append(bytes);
    }
    return;
  }
  number = static_cast<std::uint32_t>(values_.size());
  values_.push_back({kNone, static_cast<std::uint32_t>(bytes_.size()), hash});
  PutValue(&bytes_, type, name, data);
  KeyRecord& owner = keys_[key];
  if (owner.last == kNone) {
    owner.first = number;
  } else {
    values_[owner.last].next = number;
  }
  owner.last = number;
  ++owner.count;
  if (owner.index == kNone && owner.count > kListedValues) {
    // The key has outgrown its list: from now on its values are found by an index of its own.
    owner.index = static_cast<std::uint32_t>(indexes_.size());
    indexes_.emplace_back();
    std::uint32_t indexed = 0;
    for (std::uint32_t listed = owner.first; listed != kNone; listed = values_[listed].next) {
      Grow(&indexes_.back(), indexed++, [this](std::uint32_t value) { return values_[value].hash; });
      Insert(&indexes_.back(), values_[listed].hash, listed);
    }
  } else if (owner.index != kNone) {
    std::vector<std::uint32_t>& slots = indexes_[owner.index];
    Grow(&slots, owner.count - 1, [this](std::uint32_t value) { return values_[value].hash; });
    Insert(&slots, hash, number);
  }
}

void Store::Clear() {
  bytes_.clear();
  keys_.clear();
  values_.clear();
  keySlots_.clear();
  indexes_.clear();
}

// --- The reader --------------------------------------------------------------------------------------------

bool TextReader::Fail() {
  errorLine_ = line_;
  return false;
}

bool TextReader::Feed(std::string_view piece) {
  if (!piece.empty()) empty_ = false;
  while (!piece.empty()) {
    std::size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(piece);
      return true;
    }
    bool ok;
    if (partial_.empty()) {
      ok = Physical(piece.substr(0, end));
    } else {
      partial_.append(piece.substr(0, end));
      ok = Physical(partial_);
      partial_.clear();
    }
    if (!ok) return false;
    piece.remove_prefix(end + 1);
  }
  return true;
}

bool TextReader::Finish() {
  if (empty_) return true;
  // A last line without a line end.
  if (!partial_.empty()) {
    std::string last;
    last.swap(partial_);
    if (!Physical(last)) return false;
  }
  if (continues_) {
    // Nothing follows: the backslash stays part of the line.
    continues_ = false;
    pending_.push_back('\\');
    if (!Logical(pending_)) return false;
  }
  if (!header_) return Fail();
  return true;
}

bool TextReader::Physical(std::string_view line) {
  ++line_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (continues_) {
    // The rest of a long hex value, indented.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    pending_.append(line);
  } else if (line.empty() || line.back() != '\\') {
    return Logical(line);
  } else {
    pending_.assign(line);
  }
  // A long hex value continues on the next line after a trailing backslash, if there is a next line.
  continues_ = !pending_.empty() && pending_.back() == '\\' && pending_.find("=hex") != std::string::npos;
  if (continues_) {
    pending_.pop_back();
    return true;
  }
  return Logical(pending_);
}

bool TextReader::Logical(std::string_view line) {
  if (!header_) {
    if (line != kHeader) return Fail();
    header_ = true;
    return true;
  }
  if (line.empty() || line.front() == ';') return true;
  if (line.front() == '[') {
    if (line.back() != ']' || line.size() < 3 || line[1] == '-') return Fail();
    visitor_->OnKey(line.substr(1, line.size() - 2));
    inKey_ = true;
    return true;
  }
  if (!inKey_) return Fail();
  std::size_t at = 0;
  if (line.front() == '@') {
    name_.clear();
    at = 1;
  } else if (!ParseQuoted(line, &at, &name_) || name_.empty()) {
    return Fail();
  }
  if (at >= line.size() || line[at] != '=') return Fail();
  Dword type = 0;
  if (!ParseData(line.substr(at + 1), &type, &data_)) return Fail();
  visitor_->OnValue(name_, type, data_);
  return true;
}

bool ParseRegistryText(std::string_view text, Store* store, std::size_t* errorLine) {
  StoreFiller filler(store);
  store->Reserve(text.size());
  TextReader reader(&filler);
  bool ok = reader.Feed(text) && reader.Finish();
  *errorLine = reader.errorLine();
  return ok;
}

// --- The writer --------------------------------------------------------------------------------------------

bool WriteRegistryText(const Store& store, const std::function<bool(std::string_view)>& write) {
  // Each key's sort key, made once and sorted once.
  std::string sortKeys;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // offset and size in sortKeys
  spans.reserve(store.KeyCount());
  std::string folded;
  for (Store::Key key = 0; key < store.KeyCount(); ++key) {
    FoldName(store.PathOf(key), &folded);
    std::size_t start = sortKeys.size();
    AppendSortKey(&sortKeys, folded);
    spans.emplace_back(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(sortKeys.size() - start));
  }
  std::vector<Store::Key> order(store.KeyCount());
  for (Store::Key key = 0; key < order.size(); ++key) order[key] = key;
  std::sort(order.begin(), order.end(), [&](Store::Key a, Store::Key b) {
    int compared = std::string_view(sortKeys).substr(spans[a].first, spans[a].second)
                       .compare(std::string_view(sortKeys).substr(spans[b].first, spans[b].second));
    return compared != 0 ? compared < 0 : a < b;
  });
  std::string().swap(sortKeys);

  std::string out;
  out.reserve(kPieceBytes + 1024);
  out.append(kHeader).append("\r\n\r\n");
  bool ok = true;
  auto flushFull = [&]() {
    if (out.size() < kPieceBytes || !ok) return;
    ok = write(out);
    out.clear();
  };
  for (Store::Key key : order) {
    out.push_back('[');
    out.append(store.PathOf(key));
    out.append("]\r\n");
    store.ForEachValue(key, [&](const Value& value) {
      if (value.name.empty()) {
        out.push_back('@');
      } else {
        AppendQuoted(&out, value.name);
      }
      out.push_back('=');
      AppendValueData(&out, value.type, value.data);
      out.append("\r\n");
      flushFull();
    });
    out.append("\r\n");
    flushFull();
  }
  return ok && write(out);
}

std::string FormatRegistryText(const Store& store) {
  std::string text;
  WriteRegistryText(store, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}

std::string FormatValueData(Dword type, std::string_view data) {
  std::string out;
  AppendValueData(&out, type, data);
  return out;
}

}  // namespace platform::registry
