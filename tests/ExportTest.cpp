// The export's run sequence and result codes, called in process and through the shipped library, loaded and
// bound by name as a setup script does.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ListFile.h"
#include "TestMachine.h"

#ifdef _WIN32
#include "win32/Win32.h"
#else
#include <dlfcn.h>
#endif

namespace {

// The shipped library, loaded at run time and its export found by its plain name.
class ShippedLibrary {
 public:
  ShippedLibrary() {
#ifdef _WIN32
    module_ = LoadLibraryA(CUSTOMCHECK_LIBRARY);
    if (module_ != nullptr) {
      export_ = reinterpret_cast<CustomFileCheckUnderDirProc>(
          reinterpret_cast<void*>(GetProcAddress(module_, "CustomFileCheckUnderDir")));
    }
#else
    module_ = dlopen(CUSTOMCHECK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (module_ != nullptr) {
      export_ = reinterpret_cast<CustomFileCheckUnderDirProc>(dlsym(module_, "CustomFileCheckUnderDir"));
    }
#endif
  }
  ~ShippedLibrary() {
#ifdef _WIN32
    if (module_ != nullptr) FreeLibrary(module_);
#else
    if (module_ != nullptr) dlclose(module_);
#endif
  }
  CustomFileCheckUnderDirProc get() const { return export_; }

 private:
#ifdef _WIN32
  HMODULE module_ = nullptr;
#else
  void* module_ = nullptr;
#endif
  CustomFileCheckUnderDirProc export_ = nullptr;
};

enum class Binding { kInProcess, kShippedLibrary };
void PrintTo(Binding binding, std::ostream* out) { *out << (binding == Binding::kInProcess ? "in process" : "shipped library"); }

class ExportResults : public support::TestMachine, public ::testing::WithParamInterface<Binding> {
 protected:
  int Call(const char* installDir, const char* listName) {
    if (GetParam() == Binding::kInProcess) return CustomFileCheckUnderDir(installDir, listName);
    EXPECT_NE(library_.get(), nullptr) << "the library does not export CustomFileCheckUnderDir by that name";
    if (library_.get() == nullptr) return -1;
    return library_.get()(installDir, listName);
  }
  int Call(const std::string& listName) { return Call(PackageDir().c_str(), listName.c_str()); }

  ShippedLibrary library_;
};

// A list that every stage accepts and that changes nothing: no values, and an empty file table.
constexpr char kEmptyList[] = "[CUSTOMFILES]\n0 0 0\n";

TEST_P(ExportResults, CodesOfTheEntryAndTheReaders) {
  struct Case {
    const char* name;
    std::optional<std::string> list;  // none: no list file at all
    int result;
    bool valuesWritten;  // the driver key exists afterwards
  };
  // Valid values beside a file table that ends the run: nothing is written before every file is installed.
  const std::string values = "[CUSTOMREG]\nK,V,0,0,1\n0,0,0,0,0\n";
  const Case cases[] = {
      {"empty tables", kEmptyList, CFC_SUCCESS, false},
      {"values and files sections read", "[CUSTOMREG]\n0,0,0,0,0\n[CUSTOMFILES]\n0,0,1\n", CFC_SUCCESS, false},
      {"no list file", std::nullopt, CFC_FILE_INVALID, false},
      {"CUSTOMREG without a terminator", "[CUSTOMREG]\nK,V,0,0,1\n[CUSTOMFILES]\n0 0 0\n", CFC_REGLIST_FORMAT,
       false},
      {"CUSTOMREG error before a CUSTOMFILES error", "[CUSTOMREG]\nK,V\n[CUSTOMFILES]\nbad\n", CFC_REGLIST_FORMAT,
       false},
      {"CUSTOMFILES missing", "[CUSTOMREG]\n0,0,0,0,0\n", CFC_FILELIST_FORMAT, false},
      {"CUSTOMFILES copy mode", "[CUSTOMFILES]\na \\a 7\n", CFC_FILELIST_FORMAT, false},
      {"values, and no CUSTOMFILES", values, CFC_FILELIST_FORMAT, false},
      {"values, and a file row without its copy mode", values + "[CUSTOMFILES]\nsource.dat \\s.dat\n",
       CFC_FILELIST_FORMAT, false},
      {"values, and a file row with copy mode 7", values + "[CUSTOMFILES]\nsource.dat \\s.dat 7\n",
       CFC_FILELIST_FORMAT, false},
      {"values, and a copy that fails", values + "[CUSTOMFILES]\nsource.dat \\nodir\\s.dat 1\n",
       CFC_COPY_FAILURE, false},
      {"values, and a copy that succeeds", values + "[CUSTOMFILES]\nsource.dat \\s.dat 1\n", CFC_SUCCESS, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshMachine();
    support::WriteFile(PackagePath("source.dat"), "source");
    if (c.list) WriteList(*c.list);
    EXPECT_EQ(Call("list.ini"), c.result);
    EXPECT_EQ(support::RegistryKeyExists("SOFTWARE\\Ostravel"), c.valuesWritten);
  }
}

TEST_P(ExportResults, ListPathLimit) {
  // PackageDir, a backslash and the name: 259 characters fit, 260 do not.
  std::string name259(259 - PackageDir().size() - 1, 'n');
  WriteList(kEmptyList, name259);
  EXPECT_EQ(Call(name259), CFC_SUCCESS);
  EXPECT_EQ(Call(name259 + "n"), CFC_PATH_FAILURE);
  EXPECT_EQ(Call(std::string(300, 'x')), CFC_PATH_FAILURE);
}

TEST_P(ExportResults, InstallDirWithTrailingSeparatorAndDirectoryAsList) {
  WriteList(kEmptyList);
  std::string withSeparator = PackageDir() + "\\";
  EXPECT_EQ(Call(withSeparator.c_str(), "list.ini"), CFC_SUCCESS);
  // A directory passes the existence check; the reader cannot open it, and no list is read from it.
  support::MakeDirectory(PackagePath("folder.ini"));
  EXPECT_EQ(Call("folder.ini"), CFC_REGLIST_FORMAT);
}

TEST_P(ExportResults, NullArgumentsAreRefused) {
  WriteList(kEmptyList);
  EXPECT_EQ(Call(nullptr, "list.ini"), CFC_PATH_FAILURE);
  EXPECT_EQ(Call(PackageDir().c_str(), nullptr), CFC_PATH_FAILURE);
}

INSTANTIATE_TEST_SUITE_P(Bindings, ExportResults, ::testing::Values(Binding::kInProcess, Binding::kShippedLibrary),
                         [](const auto& info) {
                           return std::string(info.param == Binding::kInProcess ? "InProcess" : "ShippedLibrary");
                         });

class RunSequence : public support::TestMachine {};

TEST_F(RunSequence, EntryFailuresSearchNothingMoreAndShowNothing) {
  auto searches = seam.Count<&platform::Operations::FindFirstFile>();
  auto opens = seam.Count<&platform::Operations::CreateFile>();
  EXPECT_EQ(CallExport(std::string(300, 'x')), CFC_PATH_FAILURE);
  EXPECT_EQ(*searches, 0) << "a list path that does not fit is never searched for";
  EXPECT_EQ(CallExport("missing.ini"), CFC_FILE_INVALID);
  EXPECT_EQ(*searches, 1);
  EXPECT_EQ(*opens, 0) << "neither section is read";
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_TRUE(traces.Contains("no list file"));
}

TEST_F(RunSequence, ARegFormatErrorEndsTheRunBeforeTheFilesAreRead) {
  WriteList("[CUSTOMREG]\nK,V,0\n[CUSTOMFILES]\n0 0 0\n");
  auto sections = std::make_shared<std::vector<std::string>>();
  seam.Replace<&platform::Operations::GetPrivateProfileSection>(
      [sections](const char* section, char* buffer, platform::Dword capacity, const char* path) {
        sections->push_back(section);
        return support::Hook<&platform::Operations::GetPrivateProfileSection>::CallDefault(section, buffer, capacity,
                                                                                          path);
      });
  EXPECT_EQ(CallExport(), CFC_REGLIST_FORMAT);
  EXPECT_EQ(*sections, std::vector<std::string>{"CUSTOMREG"});
  EXPECT_TRUE(messages.texts().empty());
  EXPECT_TRUE(traces.Contains("K,V,0")) << "the offending row goes to the trace";
}

TEST_F(RunSequence, ListPathIsFormedWithOneBackslash) {
  WriteList(kEmptyList);
  auto paths = std::make_shared<std::vector<std::string>>();
  seam.Replace<&platform::Operations::FindFirstFile>([paths](const char* path, platform::FindData* data) {
    paths->push_back(path);
    return support::Hook<&platform::Operations::FindFirstFile>::CallDefault(path, data);
  });
  ASSERT_EQ(CallExport(), CFC_SUCCESS);
  ASSERT_FALSE(paths->empty());
  EXPECT_EQ(paths->front(), PackageDir() + "\\list.ini");
}

#if defined(_WIN32) && defined(__i386__)
// Calls a function of two pointers as a cdecl caller does: pushes both, calls, and measures how many bytes of
// them the callee removed itself (0 for cdecl, 8 for stdcall) before putting the stack pointer back.
__attribute__((noinline)) int CallMeasuringArgumentsRemoved(void* function, const char* first, const char* second,
                                                            int* removed) {
  int result;
  int bytes;
  const char* pushedLast = first;
  __asm__ volatile(
      "movl %%esp, %%esi\n\t"
      "pushl %[second]\n\t"
      "pushl %[first]\n\t"
      "call *%[function]\n\t"
      "movl %%esp, %%ecx\n\t"
      "subl %%esi, %%ecx\n\t"
      "addl $8, %%ecx\n\t"
      "movl %%esi, %%esp\n\t"
      : "=a"(result), "=c"(bytes), [first] "+d"(pushedLast)
      : [function] "b"(function), [second] "D"(second)
      : "esi", "memory", "cc");
  *removed = bytes;
  return result;
}

class CallingConvention : public support::TestMachine {};

// Setup engines bind the export from a declaration (cdecl, two strings). NSIS's System plugin restores the
// stack pointer from its own frame after any call, so a stdcall export goes unnoticed there: check it here.
TEST_F(CallingConvention, TheCallerRemovesTheArguments) {
  ShippedLibrary library;
  ASSERT_NE(library.get(), nullptr);
  int removed = -1;
  // No list file: the export returns at once and shows nothing.
  EXPECT_EQ(CallMeasuringArgumentsRemoved(reinterpret_cast<void*>(library.get()), PackageDir().c_str(),
                                          "missing.ini", &removed),
            CFC_FILE_INVALID);
  EXPECT_EQ(removed, 0) << "the export removed its own arguments, as a stdcall function does";
}
#endif

}  // namespace
