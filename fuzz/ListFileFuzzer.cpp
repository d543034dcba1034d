// A whole list file from the input's bytes, read by both readers through the POSIX profile reader, and the
// same sections walked in memory as the reader hands them over. Both ways must agree on the result and on
// every byte of the tables, and a successful read must leave a table that the install passes can walk.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CodePage.h"
#include "FuzzRoot.h"
#include "ListFile.h"
#include "ProfileText.h"

using namespace customcheck;

namespace {

constexpr char kSingleByte[] = "single-byte code page";
constexpr char kDoubleByte[] = "double-byte code page";

bool HasTerminatedText(const char (&text)[kPathChars]) { return std::memchr(text, '\0', kPathChars) != nullptr; }

// A table that a successful read leaves: a terminator entry within the table, and before it entries whose
// texts end inside their fields (and, with single-byte splitting, hold no delimiter).
void CheckRegTable(bool singleByte) {
  for (std::size_t i = 0; i < kTableEntries; ++i) {
    const CustomRegEntry& entry = CustomRegList[i];
    FUZZ_CHECK(HasTerminatedText(entry.subKey) && HasTerminatedText(entry.valueName), "CUSTOMREG text unterminated");
    if (std::strcmp(entry.subKey, LIST_TERMINATOR) == 0) return;
    FUZZ_CHECK(entry.isText == 0 || entry.isText == 1, "CUSTOMREG value kind " + std::to_string(entry.isText));
    if (entry.isText == 1) FUZZ_CHECK(HasTerminatedText(entry.textValue), "CUSTOMREG text value unterminated");
    if (singleByte) {
      FUZZ_CHECK(std::strchr(entry.subKey, ',') == nullptr && std::strchr(entry.valueName, ',') == nullptr,
                 std::string("CUSTOMREG field holds its delimiter: ") + entry.subKey + " / " + entry.valueName);
      FUZZ_CHECK(entry.subKey[0] != '\0' && entry.valueName[0] != '\0', "CUSTOMREG empty field");
    }
  }
  FUZZ_CHECK(false, "CUSTOMREG read as valid without a terminator entry in the table");
}

void CheckFileTable(bool singleByte) {
  for (std::size_t i = 0; i < kTableEntries; ++i) {
    const CustomFileEntry& entry = CustomFileList[i];
    FUZZ_CHECK(HasTerminatedText(entry.sourceName) && HasTerminatedText(entry.targetName),
               "CUSTOMFILES text unterminated");
    if (std::strcmp(entry.sourceName, LIST_TERMINATOR) == 0) return;
    FUZZ_CHECK(entry.copyMode >= MODE_UPDATE && entry.copyMode <= MODE_OVERWRITE_READONLY,
               "CUSTOMFILES copy mode " + std::to_string(entry.copyMode));
    if (singleByte) {
      FUZZ_CHECK(std::strpbrk(entry.sourceName, kFileDelimiters) == nullptr &&
                     std::strpbrk(entry.targetName, kFileDelimiters) == nullptr,
                 std::string("CUSTOMFILES field holds a delimiter: ") + entry.sourceName + " / " + entry.targetName);
      FUZZ_CHECK(entry.sourceName[0] != '\0' && entry.targetName[0] != '\0', "CUSTOMFILES empty field");
    }
  }
  FUZZ_CHECK(false, "CUSTOMFILES read as valid without a terminator entry in the table");
}

struct Snapshot {
  CustomRegEntry reg[kTableEntries];
  CustomFileEntry files[kTableEntries];
};

void ClearTables() {
  std::memset(CustomRegList, 0, sizeof CustomRegList);
  std::memset(CustomFileList, 0, sizeof CustomFileList);
}

// One section the way the list reader loads it: a block of the file's size plus the slack, filled by the
// shared INI rules. Returns the count, or -1 when the section does not fit the block (the reader's failure).
long LoadInMemory(const platform::profile::Text& text, std::size_t fileSize, const char* name,
                  std::vector<char>* block) {
  platform::Dword capacity = static_cast<platform::Dword>(fileSize + kBlockSlack);
  std::vector<char> buffer(capacity);
  platform::Dword count = platform::profile::CopySection(
      platform::profile::FindSection(text, name, platform::codepage::Ansi()), buffer.data(), capacity);
  if (count >= capacity - 2) return -1;
  FUZZ_CHECK(buffer[count] == '\0' && (count == 0 || buffer[count - 1] == '\0'), "section data is not NUL-ended");
  // The walk gets exactly the data and its final NUL, so that a read past them is seen.
  block->assign(buffer.begin(), buffer.begin() + count + 1);
  return static_cast<long>(count);
}

void RunBothWays(const std::string& listPath, std::string_view bytes, const char* codePage) {
  const bool singleByte = codePage == kSingleByte;
  const std::size_t fileSize = bytes.size();
  const platform::profile::Text text = platform::profile::DecodeText(bytes, platform::codepage::Ansi());
  Snapshot fromFile;

  ClearTables();
  int regFromFile = GetCustomRegList(listPath.c_str());
  int filesFromFile = GetCustomFileList(listPath.c_str());
  FUZZ_CHECK(regFromFile == 0 || regFromFile == 1, "GetCustomRegList returned " + std::to_string(regFromFile));
  FUZZ_CHECK(filesFromFile == 0 || filesFromFile == 1, "GetCustomFileList returned " + std::to_string(filesFromFile));
  if (regFromFile == 1) CheckRegTable(singleByte);
  if (filesFromFile == 1) CheckFileTable(singleByte);
  std::memcpy(fromFile.reg, CustomRegList, sizeof CustomRegList);
  std::memcpy(fromFile.files, CustomFileList, sizeof CustomFileList);

  ClearTables();
  std::vector<char> block;
  long regCount = LoadInMemory(text, fileSize, kRegSection, &block);
  if (regCount < 0) {
    FUZZ_CHECK(regFromFile == 0, std::string("a CUSTOMREG that does not fit was read, ") + codePage);
  } else {
    std::unique_ptr<char[]> data(new char[block.size()]);
    std::memcpy(data.get(), block.data(), block.size());
    int regInMemory = ReadCustomRegSection(data.get(), static_cast<std::uint32_t>(regCount));
    FUZZ_CHECK(regInMemory == regFromFile, std::string("CUSTOMREG: file and memory disagree, ") + codePage);
    FUZZ_CHECK(std::memcmp(fromFile.reg, CustomRegList, sizeof CustomRegList) == 0,
               std::string("CUSTOMREG tables differ, ") + codePage);
  }
  long fileCount = LoadInMemory(text, fileSize, kFileSection, &block);
  if (fileCount < 0) {
    FUZZ_CHECK(filesFromFile == 0, std::string("a CUSTOMFILES that does not fit was read, ") + codePage);
  } else {
    std::unique_ptr<char[]> data(new char[block.size()]);
    std::memcpy(data.get(), block.data(), block.size());
    int filesInMemory = ReadCustomFileSection(data.get(), static_cast<std::uint32_t>(fileCount));
    FUZZ_CHECK(filesInMemory == filesFromFile, std::string("CUSTOMFILES: file and memory disagree, ") + codePage);
    FUZZ_CHECK(std::memcmp(fromFile.files, CustomFileList, sizeof CustomFileList) == 0,
               std::string("CUSTOMFILES tables differ, ") + codePage);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::FuzzRoot::Get();
  fuzz::SilenceReporting();
  fuzz::ConfineToRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string listPath = fuzz::FuzzRoot::Get().PackagePath("list.ini");
  fuzz::WriteBytes(listPath, data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  RunBothWays(listPath, bytes, kSingleByte);
  fuzz::UseDoubleByteCodePage();
  RunBothWays(listPath, bytes, kDoubleByte);
  fuzz::UseSingleByteCodePage();
  return 0;
}
