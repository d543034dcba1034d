// The library's trace on Windows: OutputDebugStringA raises DBG_PRINTEXCEPTION_C with each line, which a
// vectored exception handler of this process receives, synchronously, in the thread that wrote it; and the
// system's texts for the codes it reports.
#include "Trace.h"

#include "win32/Win32.h"

namespace customcheck::tool {

namespace {

// The capture that OutputDebugStringA's exceptions go to while it is active. One capture at a time: the host
// makes one call.
std::vector<std::string>* gCaptured = nullptr;
const std::function<void(const std::string&)>* gOnLine = nullptr;

LONG CALLBACK CatchDebugString(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  if (record->ExceptionCode != DBG_PRINTEXCEPTION_C || record->NumberParameters < 2 || gCaptured == nullptr) {
    return EXCEPTION_CONTINUE_SEARCH;
  }
  const char* text = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
  std::size_t length = static_cast<std::size_t>(record->ExceptionInformation[0]);
  if (text != nullptr && length > 0) {
    gCaptured->emplace_back(text, length - 1);
    if (gOnLine != nullptr && *gOnLine) (*gOnLine)(gCaptured->back());
  }
  return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

struct TraceCapture::State {
  void* handler = nullptr;
};

TraceCapture::TraceCapture(std::function<void(const std::string&)> onLine)
    : state_(new State), onLine_(std::move(onLine)) {
  gCaptured = &raw_;
  gOnLine = &onLine_;
  state_->handler = AddVectoredExceptionHandler(1, CatchDebugString);
}

TraceCapture::~TraceCapture() { Stop(); }

void TraceCapture::Stop() {
  if (state_->handler == nullptr) return;
  RemoveVectoredExceptionHandler(state_->handler);
  state_->handler = nullptr;
  gCaptured = nullptr;
  gOnLine = nullptr;
}

std::string SystemErrorText(platform::Dword code) {
  char buffer[512] = {};
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, sizeof buffer, nullptr);
  return std::string(buffer, length);
}

}  // namespace customcheck::tool
