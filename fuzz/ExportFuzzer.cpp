// The export itself, in process, on a package whose list file is the input: every stage runs (the readers,
// the copy pass, the registry writer) on a machine reset before each input. The package holds a few files
// that a list may name; a list that names others simply finds them missing. The result must be one of the
// codes, and the one that the readers' own verdicts on the same list call for.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CustomCheck.h"
#include "FuzzRoot.h"
#include "ListFile.h"

namespace {

// The package's files: plain ones, a read-only one, one in a subdirectory, and a directory.
const std::vector<std::pair<std::string, std::string>>& PackageFiles() {
  static const std::vector<std::pair<std::string, std::string>> files = {
      {"a.dll", "first file\n"},
      {"b.txt", "second file\r\n"},
      {"ro.dat", "<read-only>"},
      {"sub/c.ini", "[x]\n"},
      {"dir/", ""},
  };
  return files;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::FuzzRoot::Get();
  fuzz::SilenceReporting();
  fuzz::ConfineToRoot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzRoot& machine = fuzz::FuzzRoot::Get();
  machine.Reset(PackageFiles());
  const std::string listPath = machine.PackagePath("list.ini");
  fuzz::WriteBytes(listPath, data, size);

  // The readers' verdicts, taken before the run: a list may name itself as a destination, so that the run
  // replaces it.
  int reg = customcheck::GetCustomRegList(listPath.c_str());
  int files = customcheck::GetCustomFileList(listPath.c_str());
  // The tables as a fresh process has them, so that an input gives the same run on its own.
  std::memset(customcheck::CustomRegList, 0, sizeof customcheck::CustomRegList);
  std::memset(customcheck::CustomFileList, 0, sizeof customcheck::CustomFileList);

  int result = CustomFileCheckUnderDir(machine.package().c_str(), "list.ini");
  FUZZ_CHECK(result >= CFC_SUCCESS && result <= CFC_COPY_FAILURE, "the export returned " + std::to_string(result));
  // The path fits and the list file exists, so the readers decide first: a CUSTOMREG error is 3, then a
  // CUSTOMFILES error 5, and neither code comes from a later stage.
  FUZZ_CHECK((result == CFC_REGLIST_FORMAT) == (reg == 0),
             "result " + std::to_string(result) + " with GetCustomRegList " + std::to_string(reg));
  if (reg == 1) {
    FUZZ_CHECK((result == CFC_FILELIST_FORMAT) == (files == 0),
               "result " + std::to_string(result) + " with GetCustomFileList " + std::to_string(files));
  }
  return 0;
}
