// The export and its run sequence: form the list path, make sure the list file is there, then run the stages
// in order, each only if all before it succeeded, and map each outcome to a result code.
#include "CustomCheck.h"

#include "FileInstall.h"
#include "ListFile.h"
#include "Platform.h"
#include "RegistryValues.h"
#include "Reporting.h"
#include "RunSequence.h"

namespace customcheck {

namespace {
void Begin(RunObserver* observer, RunStage stage) {
  if (observer != nullptr) observer->StageBegins(stage);
}

// Ends the run at a stage before the registry writer, which ends it where its walk ends. The layer holds
// nothing back for these stages, so that an end that fails changes nothing of what they report.
int EndRunWith(int result) {
  platform::Long ended = platform::EndRun();
  TraceRunEnd(CC_TRACE_SITE, ended);
  return result;
}
}  // namespace

int RunCustomCheck(const char* installDir, const char* listFileName, RunObserver* observer) {
  // A null argument is outside the contract; it is refused rather than read.
  if (installDir == nullptr || listFileName == nullptr) {
    CC_TRACE(kNullArgument);
    return CFC_PATH_FAILURE;
  }

  Begin(observer, RunStage::kListPath);
  char listPath[kPathChars] = {};
  if (!FormInstallPath(listPath, installDir, listFileName)) {
    CC_TRACE_WITH(kListPathTooLong, listPath);
    return CFC_PATH_FAILURE;
  }

  // From here on the layer may keep what it learns until the run ends. A machine that cannot run at all (the
  // POSIX machine without a code page) ends it here, before anything is read.
  if (platform::Long begun = platform::BeginRun(); begun != 0) {
    CC_TRACE_WITH(kBeginRunFailed, static_cast<long>(begun));
    return CFC_PATH_FAILURE;
  }

  // Any directory entry of that name passes; the readers tell a list file from anything else.
  Begin(observer, RunStage::kListSearch);
  platform::FindData found;
  if (!FindEntry(listPath, &found)) {
    CC_TRACE_WITH(kNoListFile, listPath);
    return EndRunWith(CFC_FILE_INVALID);
  }

  Begin(observer, RunStage::kRegList);
  if (!GetCustomRegList(listPath)) {
    CC_TRACE(kRegListRefused);
    return EndRunWith(CFC_REGLIST_FORMAT);
  }
  Begin(observer, RunStage::kFileList);
  if (!GetCustomFileList(listPath)) {
    CC_TRACE(kFileListRefused);
    return EndRunWith(CFC_FILELIST_FORMAT);
  }
  // Every file is installed before any value is written.
  Begin(observer, RunStage::kCopyPass);
  int copied = CopyCustomFiles(installDir, observer);
  if (copied != CFC_SUCCESS) {
    CC_TRACE_WITH(kCopyPassFailed, copied);
    return EndRunWith(copied);
  }
  // The writer ends the run.
  Begin(observer, RunStage::kRegistry);
  if (!WriteCustomKey(observer)) {
    CC_TRACE(kRegistryFailed);
    return CFC_REGISTRY_FAILURE;
  }
  return CFC_SUCCESS;
}

}  // namespace customcheck

extern "C" CUSTOMCHECK_API int CUSTOMCHECK_CALL CustomFileCheckUnderDir(const char* installDir,
                                                                       const char* listFileName) {
  return customcheck::RunCustomCheck(installDir, listFileName, nullptr);
}
