// The REGEDIT4 text of the registry: the reader, which checks a key's block against what the writer writes when
// the block is to be copied later, and the writer, which copies such blocks and formats the rest. A value's
// own line is RegistryValueText's.
#include "RegistryText.h"

#include <algorithm>
#include <cstring>

#include "CaseFold.h"
#include "CodePage.h"
#include "NameHash.h"
#include "RegistryValueText.h"

namespace platform::registry {

namespace {

constexpr char kHeader[] = "REGEDIT4";
// The writer hands its text over in pieces of about this size, so that a large store is never formatted whole.
constexpr std::size_t kPieceBytes = 64 * 1024;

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

// --- The reader --------------------------------------------------------------------------------------------

namespace {

// The line before an appended section: its size in bytes and its checksum, so that a section cut short by a
// crash, or one whose bytes did not all reach the disk, is found out and passed over.
constexpr char kSectionMarker[] = "; appended by customcheck: ";

std::uint32_t SectionSum(std::string_view text) { return NameHash(text); }

// Reads "<size> bytes, sum <8 hex digits>" after the marker.
bool ParseMarker(std::string_view rest, std::uint64_t* size, std::uint32_t* sum) {
  std::size_t at = 0;
  *size = 0;
  while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9' && at < 19) *size = *size * 10 + (rest[at++] - '0');
  constexpr std::string_view kMiddle = " bytes, sum ";
  if (at == 0 || rest.substr(at, kMiddle.size()) != kMiddle) return false;
  std::string_view digits = rest.substr(at + kMiddle.size());
  if (digits.size() != 8) return false;
  *sum = 0;
  for (char c : digits) {
    int digit = HexDigit(c);
    if (digit < 0) return false;
    *sum = *sum * 16 + static_cast<std::uint32_t>(digit);
  }
  return true;
}

}  // namespace

std::string AppendedSection(std::string_view text) {
  std::string out(kSectionMarker);
  out.append(std::to_string(text.size())).append(" bytes, sum ");
  AppendHexNumber(&out, SectionSum(text), 8);
  out.append("\r\n").append(text);
  return out;
}

void AppendKeyText(std::string* out, std::string_view path, const std::vector<Value>& values) {
  out->push_back('[');
  out->append(path);
  out->append("]\r\n");
  for (const Value& value : values) {
    AppendValueLine(out, value.name, value.type, value.data);
    out->append("\r\n");
  }
  out->append("\r\n");
}

bool TextReader::Fail() {
  errorLine_ = line_;
  return false;
}

bool TextReader::Feed(std::string_view piece) {
  if (!piece.empty()) empty_ = false;
  while (!piece.empty()) {
    // Whatever follows a section that was cut short is not part of the text.
    if (torn_) {
      offset_ += piece.size();
      return true;
    }
    if (sectionLeft_ > 0) {
      // A section's size counts its line ends as the writer wrote them, CRLF: a line feed alone (a store whose
      // line ends were changed to LF) counts as both.
      std::size_t take = 0;
      char before = section_.empty() ? '\0' : section_.back();
      while (take < piece.size() && sectionLeft_ > 0) {
        char c = piece[take++];
        std::uint64_t counts = (c == '\n' && before != '\r') ? 2 : 1;
        if (counts > sectionLeft_) sectionUneven_ = true;
        sectionLeft_ -= std::min(counts, sectionLeft_);
        before = c;
      }
      section_.append(piece.substr(0, take));
      offset_ += take;
      piece.remove_prefix(take);
      if (sectionLeft_ == 0 && !EndSection()) return false;
      continue;
    }
    std::size_t end = piece.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(piece);
      offset_ += piece.size();
      return true;
    }
    offset_ += end + 1;
    bool ok;
    if (partial_.empty()) {
      ok = Physical(piece.substr(0, end), true);
    } else {
      partial_.append(piece.substr(0, end));
      ok = Physical(partial_, true);
      partial_.clear();
    }
    if (!ok) return false;
    if (sectionLeft_ == 0 && !continues_ && !torn_) validEnd_ = offset_;
    piece.remove_prefix(end + 1);
  }
  return true;
}

// The text as the writer wrote it: every line ending in CRLF, whatever ends it now.
std::string WithCrlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

// A whole section has come: read as the text's lines when its checksum holds. One whose checksum fails with
// all of its bytes there is no crash's doing (a crash cuts a section short, at the end of the file): the
// store is damaged, and refused at the section's first line.
bool TextReader::EndSection() {
  std::string text;
  text.swap(section_);
  bool uneven = sectionUneven_;
  sectionUneven_ = false;
  if (uneven || text.empty() || text.back() != '\n' || SectionSum(WithCrlf(text)) != sectionSum_) return Fail();
  const std::uint64_t end = offset_;
  offset_ = end - text.size();
  if (!Feed(text)) return false;
  offset_ = end;
  // A section stands by itself: a key of the text before it does not go on after it.
  if (inKey_) visitor_->OnKeyEnd(offset_, true);
  inKey_ = false;
  // Unless a section's own lines ended the text that counts.
  if (!torn_) validEnd_ = offset_;
  return true;
}

bool TextReader::Finish() {
  if (empty_) return true;
  if (!torn_ && sectionLeft_ == 0) {
    // A last line without a line end: the writer ends every line, so this one was cut short (or a section's
    // first line was, which a crash leaves). Read as it stands it would say something else ("dword:000"), so
    // it is refused.
    if (!partial_.empty()) {
      std::string last;
      last.swap(partial_);
      if (!Physical(last, false)) return false;
      if (!torn_) return Fail();
    }
    // A last line that asks to go on in the next: the next was cut off.
    if (continues_) {
      continuedAtEnd_ = true;
      return Fail();
    }
    if (sectionLeft_ == 0 && !torn_) validEnd_ = offset_;
  }
  // A section not whole at the end of the text is what a writer killed while it appended leaves: passed over,
  // as if it had not been written. Only the last section can be one, so a cut section that holds another's
  // first line is damage.
  if (sectionLeft_ > 0) {
    const std::string_view marker(kSectionMarker);
    if (section_.rfind(marker, 0) == 0 || section_.find("\n" + std::string(marker)) != std::string::npos) {
      return Fail();
    }
    torn_ = true;
  }
  if (!header_) return Fail();
  // The last block can be copied in front of another only when the text ends with a line end.
  if (inKey_) visitor_->OnKeyEnd(validEnd_, lineEnded_ && !continuedAtEnd_);
  inKey_ = false;
  return true;
}

// A physical line, its line end removed; ended tells whether it had one.
bool TextReader::Physical(std::string_view line, bool ended) {
  ++line_;
  lineEnded_ = ended;
  std::uint64_t lineOffset = offset_ - line.size() - (ended ? 1 : 0);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (continues_) {
    // The rest of a long hex value, indented.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    pending_.append(line);
  } else if (line.empty() || line.back() != '\\') {
    logicalOffset_ = lineOffset;
    return Logical(line);
  } else {
    logicalOffset_ = lineOffset;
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
  if (!line.empty() && line.front() == ';') {
    std::uint64_t size = 0;
    std::uint32_t sum = 0;
    const std::string_view marker(kSectionMarker);
    if (!lineEnded_ && (marker.rfind(line, 0) == 0 || line.rfind(marker, 0) == 0)) {
      // The last line, cut short before its line end, began a section: cut short too.
      if (inKey_) visitor_->OnKeyEnd(logicalOffset_, true);
      inKey_ = false;
      if (sectionsBegin_ == kNoSection) sectionsBegin_ = logicalOffset_;
      validEnd_ = logicalOffset_;
      torn_ = true;
      return true;
    }
    if (lineEnded_ && line.rfind(kSectionMarker, 0) == 0 &&
        ParseMarker(line.substr(sizeof kSectionMarker - 1), &size, &sum)) {
      // The key before ends where the section's line begins.
      if (inKey_) visitor_->OnKeyEnd(logicalOffset_, true);
      inKey_ = false;
      if (sectionsBegin_ == kNoSection) sectionsBegin_ = logicalOffset_;
      sectionLeft_ = size;
      sectionSum_ = sum;
      section_.clear();
      // A section of no bytes is none the writer makes, nor a crash: the store is damaged.
      if (size == 0) return Fail();
    }
    return true;
  }
  if (line.empty()) return true;
  if (line.front() == '[') {
    if (line.back() != ']' || line.size() < 3 || line[1] == '-') return Fail();
    // The block before ends where this header begins, after a line end.
    if (inKey_) visitor_->OnKeyEnd(logicalOffset_, true);
    inKey_ = true;
    want_ = visitor_->OnKey(line.substr(1, line.size() - 2), logicalOffset_);
    return true;
  }
  if (!inKey_) return Fail();
  // The lines of a key that the visitor passed over are not read.
  if (want_ == TextVisitor::Want::kNothing) return true;
  std::size_t at = 0;
  std::string_view name;
  if (line.front() == '@') {
    at = 1;
  } else if (!ParseQuoted(line, &at, &name_, &name) || name.empty()) {
    return Fail();
  }
  if (at >= line.size() || line[at] != '=') return Fail();
  Dword type = 0;
  std::string_view data;
  if (!ParseData(line.substr(at + 1), &type, &data_, &data)) return Fail();
  if (want_ == TextVisitor::Want::kValues) visitor_->OnValue(name, type, data);
  return true;
}

// --- Filling a store ---------------------------------------------------------------------------------------

TextVisitor::Want StoreFiller::OnKey(std::string_view path, std::uint64_t offset) {
  key_ = store_->Add(path);
  if (!leaveValues_) return Want::kValues;
  begin_ = offset;
  return Want::kCheck;
}

void StoreFiller::OnKeyEnd(std::uint64_t offset, bool copyable) {
  if (leaveValues_) store_->LeaveInText(key_, begin_, offset, copyable);
}

std::size_t FindKeySeparator(std::string_view path, std::size_t from) {
  const unsigned codePage = codepage::Ansi();
  for (std::size_t i = from; i < path.size(); i += codepage::CharacterLength(path, i, codePage)) {
    if (path[i] == '\\') return i;
  }
  return std::string_view::npos;
}

Dword ReadKeyPath(std::string_view subKey, std::string* relative) {
  // The longest key name component; a narrow call converts a path of a path buffer's size (kPathChars).
  constexpr std::size_t kKeyNameChars = 256;
  relative->clear();
  if (subKey.empty()) return kErrorSuccess;
  const unsigned codePage = codepage::Ansi();
  std::u32string text = codepage::Decode(subKey, codePage);
  if (text.size() > kPathChars) return kErrorMoreData;
  if (text.front() == U'\\') return kErrorBadPathname;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != U'\\') continue;
    std::u32string_view component = std::u32string_view(text).substr(start, i - start);
    start = i + 1;
    if (component.empty()) continue;
    if (component.size() > kKeyNameChars) return kErrorInvalidParameter;
    if (!relative->empty()) *relative += '\\';
    *relative += codepage::Encode(component, codePage);
  }
  return kErrorSuccess;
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

bool WriteRegistryText(const Store& store, TextSink* sink) {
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

  // Formatted text waits in out, and blocks to copy that follow each other in the source wait as one.
  std::string out;
  out.reserve(kPieceBytes + 1024);
  std::uint64_t copyBegin = 0;
  std::uint64_t copyEnd = 0;
  bool ok = true;
  auto flushCopy = [&]() {
    if (ok && copyEnd > copyBegin) ok = sink->Copy(copyBegin, copyEnd - copyBegin);
    copyBegin = copyEnd = 0;
  };
  auto flushOut = [&](std::size_t atLeast) {
    if (!ok || out.size() < atLeast || out.empty()) return;
    ok = sink->Write(out);
    out.clear();
  };
  out.append(kHeader).append("\r\n\r\n");
  for (Store::Key key : order) {
    if (store.Unread(key)) {
      if (!store.Copyable(key)) return false;
      flushOut(1);
      if (copyEnd != store.BlockBegin(key)) {
        flushCopy();
        copyBegin = store.BlockBegin(key);
      }
      copyEnd = store.BlockEnd(key);
      continue;
    }
    flushCopy();
    out.push_back('[');
    out.append(store.PathOf(key));
    out.append("]\r\n");
    store.ForEachValue(key, [&](const Value& value) {
      AppendValueLine(&out, value.name, value.type, value.data);
      out.append("\r\n");
      flushOut(kPieceBytes);
    });
    out.append("\r\n");
    flushOut(kPieceBytes);
  }
  flushCopy();
  flushOut(1);
  return ok;
}

namespace {
// A sink for a store whose values are all read: there is nothing to copy.
class PieceSink : public TextSink {
 public:
  explicit PieceSink(const std::function<bool(std::string_view)>& write) : write_(write) {}
  bool Write(std::string_view piece) override { return write_(piece); }
  bool Copy(std::uint64_t, std::uint64_t) override { return false; }

 private:
  const std::function<bool(std::string_view)>& write_;
};
}  // namespace

bool WriteRegistryText(const Store& store, const std::function<bool(std::string_view)>& write) {
  PieceSink sink(write);
  return WriteRegistryText(store, &sink);
}

std::string FormatRegistryText(const Store& store) {
  std::string text;
  WriteRegistryText(store, [&](std::string_view piece) {
    text.append(piece);
    return true;
  });
  return text;
}


}  // namespace platform::registry
