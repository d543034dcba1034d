// Captures of what the library shows and traces.
#include "Seam.h"

namespace support {

// Installs handlers that append each message or trace line to a vector shared with the capture
// object, so the storage outlives that object while a handler still holds it. A null text is
// recorded as an empty string.
MessageCapture::MessageCapture() {
  auto texts = texts_;
  Hook<&platform::Operations::MessageBox>::Install(
      [texts](platform::WindowHandle, const char* text, const char*, platform::Dword) {
        texts->push_back(text != nullptr ? text : "");
        return 1;
      });
}

TraceCapture::TraceCapture() {
  auto lines = lines_;
  Hook<&platform::Operations::OutputDebugString>::Install(
      [lines](const char* text) { lines->push_back(text != nullptr ? text : ""); });
}

bool TraceCapture::Contains(const std::string& fragment) const {
  for (const std::string& line : *lines_) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

}  // namespace support
