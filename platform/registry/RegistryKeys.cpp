// The keys and values of a registry in memory: each name kept once, keys and values found by the hash of their
// folded form, and keys whose values stay in the text they were read from until they are looked into.
#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "CaseFold.h"
#include "NameHash.h"
#include "RegistryText.h"

namespace platform::registry {

namespace {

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


// Types and lengths among the store's bytes: seven bits a byte, lowest first, the top bit set while more follow.

std::uint32_t GetNumber(const char** at) {
  std::uint32_t number = 0;
  for (int shift = 0;; shift += 7) {
    unsigned char byte = static_cast<unsigned char>(*(*at)++);
    number |= static_cast<std::uint32_t>(byte & 0x7F) << shift;
    if ((byte & 0x80) == 0) return number;
  }
}

// How many bytes WriteNumber takes for number.
std::size_t NumberBytes(std::uint32_t number) {
  std::size_t bytes = 1;
  while (number >= 0x80) {
    number >>= 7;
    ++bytes;
  }
  return bytes;
}

char* WriteNumber(char* at, std::uint32_t number) {
  while (number >= 0x80) {
    *at++ = static_cast<char>(number | 0x80);
    number >>= 7;
  }
  *at++ = static_cast<char>(number);
  return at;
}

// A value's bytes: its type, the length of its name and the name, the length of its data and the data.
void PutValue(std::string* out, Dword type, std::string_view name, std::string_view data) {
  std::uint32_t nameSize = static_cast<std::uint32_t>(name.size());
  std::uint32_t dataSize = static_cast<std::uint32_t>(data.size());
  std::size_t start = out->size();
  out->resize(start + NumberBytes(type) + NumberBytes(nameSize) + nameSize + NumberBytes(dataSize) + dataSize);
  char* at = &(*out)[start];
  at = WriteNumber(at, type);
  at = WriteNumber(at, nameSize);
  // An empty name or data may have no bytes at all to point to.
  if (nameSize > 0) std::memcpy(at, name.data(), nameSize);
  at = WriteNumber(at + nameSize, dataSize);
  if (dataSize > 0) std::memcpy(at, data.data(), dataSize);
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
  for (std::size_t slot = hash & mask; keySlots_[slot] != 0; slot = (slot + 1) & mask) {
    Key key = keySlots_[slot] - 1;
    if (keys_[key].hash != hash) continue;
    FoldName(PathOf(key), &other_);
    if (other_ == folded) return key;
  }
  return kNoKey;
}

Store::Key Store::Find(std::string_view path) const {
  FoldName(path, &fold_);
  return FindFolded(fold_, Hash(fold_));
}

Store::Key Store::NewKey(std::string_view path, std::uint32_t hash) {
  CheckRoom(path.size());
  Grow(&keySlots_, keys_.size(), [this](std::uint32_t key) { return keys_[key].hash; });
  Key key = static_cast<Key>(keys_.size());
  keys_.push_back({static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(path.size()), hash, kNone, kNone, 0, kNone, false, false, 0, 0, kNone});
  bytes_.append(path);
  Insert(&keySlots_, hash, key);
  return key;
}

Store::Key Store::Add(std::string_view path, bool* existed) {
  FoldName(path, &fold_);
  std::uint32_t hash = Hash(fold_);
  Key key = FindFolded(fold_, hash);
  if (existed != nullptr) *existed = key != kNoKey;
  return key != kNoKey ? key : NewKey(path, hash);
}

Store::Key Store::Create(std::string_view path, bool* created) {
  *created = false;
  std::string name;
  std::string folded;
  // Every key on the path below the root, the root's own name aside, from the top down.
  std::size_t end = FindKeySeparator(path);
  if (end == std::string_view::npos) end = path.size();
  Key parent = end < path.size() ? Find(path.substr(0, end)) : kNoKey;
  for (;;) {
    std::size_t next = end < path.size() ? FindKeySeparator(path, end + 1) : std::string_view::npos;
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
  auto matches = [&](std::uint32_t number) {
    if (values_[number].hash != hash) return false;
    FoldName(ValueAt(number).name, &other_);
    return other_ == folded;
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
  FoldName(name, &fold_);
  std::uint32_t number = FindValueFolded(key, fold_, ValueHash(key, fold_));
  if (number == kNone) return std::nullopt;
  return ValueAt(number);
}

void Store::SetValue(Key key, std::string_view name, Dword type, std::string_view data, bool rename) {
  // Room for the bytes and their lengths.
  CheckRoom(name.size() + data.size() + 15);
  FoldName(name, &fold_);
  std::uint32_t hash = ValueHash(key, fold_);
  std::uint32_t number = FindValueFolded(key, fold_, hash);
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

void Store::LeaveInText(Key key, std::uint64_t begin, std::uint64_t end, bool copyable) {
  KeyRecord& record = keys_[key];
  if (record.unread) {
    // A header that appears again: the key's values are in several blocks, read in their order, and the key
    // is written anew as one.
    if (record.moreBlocks == kNone) {
      record.moreBlocks = static_cast<std::uint32_t>(moreBlocks_.size());
      moreBlocks_.emplace_back();
    }
    moreBlocks_[record.moreBlocks].emplace_back(begin, end);
    record.copyable = false;
    return;
  }
  record.unread = true;
  record.begin = begin;
  record.end = end;
  record.copyable = copyable;
}

namespace {

// Reads one key's block into the key.
class BlockFiller : public TextVisitor {
 public:
  BlockFiller(Store* store, Store::Key key) : store_(store), key_(key) {}
  Want OnKey(std::string_view, std::uint64_t) override { return Want::kValues; }
  void OnValue(std::string_view name, Dword type, std::string_view data) override {
    store_->SetValue(key_, name, type, data, true);
  }

 private:
  Store* store_;
  Store::Key key_;
};

}  // namespace

bool Store::Load(Key key, TextSource* source) {
  if (!keys_[key].unread) return true;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> blocks = {{keys_[key].begin, keys_[key].end}};
  if (keys_[key].moreBlocks != kNone) {
    const auto& more = moreBlocks_[keys_[key].moreBlocks];
    blocks.insert(blocks.end(), more.begin(), more.end());
  }
  keys_[key].unread = false;
  BlockFiller filler(this, key);
  for (const auto& [begin, end] : blocks) {
    std::string block;
    if (!source->Read(begin, end - begin, &block)) return false;
    TextReader reader(&filler, true);
    if (!reader.Feed(block) || !reader.Finish()) return false;
  }
  return true;
}

bool Store::LoadUncopyable(TextSource* source) {
  for (Key key = 0; key < keys_.size(); ++key) {
    if (keys_[key].unread && !keys_[key].copyable && !Load(key, source)) return false;
  }
  return true;
}

void Store::Clear() {
  bytes_.clear();
  keys_.clear();
  values_.clear();
  keySlots_.clear();
  indexes_.clear();
  moreBlocks_.clear();
}

}  // namespace platform::registry
