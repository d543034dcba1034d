// The bounded text functions with capacities, old texts and sources taken from the input. Every call writes
// into a buffer of exactly its capacity followed by guard bytes, and every result is held against the
// contract in Reporting.h, computed here without the functions themselves.
//
// Input: bytes 0-1 the capacity (little-endian, modulo kMaxCapacity), bytes 2-3 the length of the old text in
// the destination (same), byte 4 flags (bit 0: a capacity above kTextMaxChars), the rest the source text.
#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "FuzzRoot.h"
#include "Reporting.h"

using namespace customcheck;

namespace {

constexpr std::size_t kMaxCapacity = 1100;
constexpr std::size_t kGuardBytes = 32;
constexpr unsigned char kGuard = 0xA5;
// What the destination holds past its text before a call, so that a missing NUL is seen.
constexpr unsigned char kFiller = 0x5A;
// The real buffer behind a capacity above kTextMaxChars: nothing may be written to it.
constexpr std::size_t kRefusedBuffer = 64;

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
TextStatus
Format(char* destination, std::size_t capacity, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  TextStatus status = StringCchVPrintfA(destination, capacity, format, arguments);
  va_end(arguments);
  return status;
}

std::string StatusName(TextStatus status) {
  if (status == kTextOk) return "kTextOk";
  if (status == kTextInvalidParameter) return "kTextInvalidParameter";
  if (status == kTextInsufficientBuffer) return "kTextInsufficientBuffer";
  return "status " + std::to_string(status);
}

// A destination of capacity characters (or a small real buffer for a refused capacity) and its guard bytes.
class Destination {
 public:
  Destination(std::size_t capacity, std::size_t bytes) : capacity_(capacity), bytes_(bytes) {
    storage_.reset(new unsigned char[bytes_ + kGuardBytes]);
    std::memset(storage_.get(), kFiller, bytes_);
    std::memset(storage_.get() + bytes_, kGuard, kGuardBytes);
  }
  char* text() { return reinterpret_cast<char*>(storage_.get()); }
  std::size_t capacity() const { return capacity_; }
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(storage_.get()), bytes_ + kGuardBytes); }
  void CheckGuard(const char* what) const {
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
      FUZZ_CHECK(storage_[bytes_ + i] == kGuard,
                 std::string(what) + " wrote past capacity " + std::to_string(capacity_));
    }
  }

 private:
  std::size_t capacity_;
  std::size_t bytes_;
  std::unique_ptr<unsigned char[]> storage_;
};

// The text a successful or cut call leaves: the whole text, or its first capacity - 1 characters.
void CheckText(const char* what, Destination& destination, TextStatus status, const std::string& whole) {
  std::size_t capacity = destination.capacity();
  if (whole.size() <= capacity - 1) {
    FUZZ_CHECK(status == kTextOk, std::string(what) + ": a text that fits gave " + StatusName(status));
    FUZZ_CHECK(
        std::memcmp(destination.text(), whole.data(), whole.size()) == 0 && destination.text()[whole.size()] == '\0',
        std::string(what) + ": the text is not whole");
  } else {
    FUZZ_CHECK(status == kTextInsufficientBuffer,
               std::string(what) + ": a text that does not fit gave " + StatusName(status));
    FUZZ_CHECK(
        std::memcmp(destination.text(), whole.data(), capacity - 1) == 0 && destination.text()[capacity - 1] == '\0',
        std::string(what) + ": a cut text must be the front of capacity - 1 characters");
  }
}

void CheckCat(std::size_t capacity, bool refused, std::size_t oldLength, const std::string& payload) {
  const std::size_t bytes = refused ? kRefusedBuffer : capacity;
  Destination destination(capacity, bytes);
  // The old text: oldLength characters and its NUL, or no NUL at all within the buffer when it is that long.
  for (std::size_t i = 0; i < std::min(oldLength, bytes); ++i) {
    char c = payload.empty() ? 'p' : payload[i % payload.size()];
    destination.text()[i] = c == '\0' ? 'n' : c;
  }
  if (oldLength < bytes) destination.text()[oldLength] = '\0';
  const std::string before = destination.Bytes();
  const char* source = payload.c_str();

  TextStatus status = StringCchCatA(destination.text(), capacity, source);
  destination.CheckGuard("StringCchCatA");

  if (capacity == 0 || capacity > kTextMaxChars || oldLength >= capacity) {
    FUZZ_CHECK(status == kTextInvalidParameter, "StringCchCatA: a refused call gave " + StatusName(status));
    FUZZ_CHECK(destination.Bytes() == before, "StringCchCatA: a refused call changed the destination");
    return;
  }
  CheckText("StringCchCatA", destination, status, before.substr(0, oldLength) + source);
}

void CheckFormats(std::size_t capacity, bool refused, std::uint32_t number, std::size_t split,
                  const std::string& payload) {
  const char* source = payload.c_str();
  std::string text(source);
  std::string first = text.substr(0, split % (text.size() + 1));
  std::string second = text.substr(first.size());
  long value = static_cast<long>(static_cast<std::int32_t>(number));

  struct Call {
    const char* what;
    std::string whole;
  };
  const Call calls[] = {
      {"StringCchVPrintfA(\"%s\")", text},
      {"StringCchVPrintfA(\"%s = %s\")", first + " = " + second},
      {"StringCchVPrintfA(\"%s: errno = %ld\")", text + ": errno = " + std::to_string(value)},
  };
  for (std::size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
    Destination destination(capacity, refused ? kRefusedBuffer : capacity);
    const std::string before = destination.Bytes();
    TextStatus status;
    if (i == 0) {
      status = Format(destination.text(), capacity, "%s", text.c_str());
    } else if (i == 1) {
      status = Format(destination.text(), capacity, "%s = %s", first.c_str(), second.c_str());
    } else {
      status = Format(destination.text(), capacity, "%s: errno = %ld", text.c_str(), value);
    }
    destination.CheckGuard(calls[i].what);
    if (capacity == 0 || capacity > kTextMaxChars) {
      FUZZ_CHECK(status == kTextInvalidParameter,
                 std::string(calls[i].what) + ": a refused call gave " + StatusName(status));
      FUZZ_CHECK(destination.Bytes() == before, std::string(calls[i].what) + ": a refused call wrote");
      continue;
    }
    CheckText(calls[i].what, destination, status, calls[i].whole);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  std::size_t capacityBits = data[0] | (data[1] << 8);
  std::size_t oldLength = (data[2] | (data[3] << 8)) % kMaxCapacity;
  bool refused = (data[4] & 1) != 0;
  std::size_t capacity = refused ? kTextMaxChars + 1 + capacityBits : capacityBits % kMaxCapacity;
  std::uint32_t number = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                         (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
  std::string payload(reinterpret_cast<const char*>(data + 5), size - 5);

  CheckCat(capacity, refused, oldLength, payload);
  CheckFormats(capacity, refused, number, oldLength, payload);
  return 0;
}
