// Test access to the platform's operations table: replace one operation with a handler, fail its n-th call
// with a chosen error code, capture the messages shown and the trace lines written. Every change is undone
// when the Seam goes out of scope.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform.h"

namespace support {

template <typename Type, Type Member>
struct HookOf;

// One hook per operation: a handler stands in for the entry of Current(); CallDefault reaches the backend.
template <typename R, typename... A, R (*platform::Operations::*Member)(A...)>
struct HookOf<R (*platform::Operations::*)(A...), Member> {
  using Handler = std::function<R(A...)>;
  static inline Handler handler;
  static R Call(A... args) { return handler(args...); }
  static R CallDefault(A... args) { return (platform::Defaults().*Member)(args...); }
  static void Install(Handler h) {
    handler = std::move(h);
    platform::Current().*Member = &Call;
  }
};

template <auto Member>
using Hook = HookOf<decltype(Member), Member>;

template <auto A, auto B>
constexpr bool kSameOperation = false;
template <auto A>
constexpr bool kSameOperation<A, A> = true;

// What an operation returns when it fails; for the registry operations and the brackets of a run the error
// code itself. A run whose end is failed here stays open in the layer until the next BeginRun drops it.
template <auto Member, typename R>
R FailureValue(platform::Dword code) {
  using platform::Operations;
  if constexpr (kSameOperation<Member, &Operations::FindFirstFile>) {
    return platform::InvalidFindHandle();
  } else if constexpr (kSameOperation<Member, &Operations::CreateFile>) {
    return platform::InvalidFileHandle();
  } else if constexpr (kSameOperation<Member, &Operations::GetFileAttributes> ||
                       kSameOperation<Member, &Operations::GetFileSize>) {
    return platform::kInvalidFileAttributes;
  } else if constexpr (kSameOperation<Member, &Operations::RegCreateKey> ||
                       kSameOperation<Member, &Operations::RegSetValueEx> ||
                       kSameOperation<Member, &Operations::RegCloseKey> ||
                       kSameOperation<Member, &Operations::BeginRun> ||
                       kSameOperation<Member, &Operations::EndRun>) {
    return static_cast<platform::Long>(code);
  } else {
    return R{};
  }
}

class Seam {
 public:
  Seam() = default;
  ~Seam() { platform::RestoreDefaults(); }
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;

  // Every call of the operation goes to handler.
  template <auto Member, typename Handler>
  void Replace(Handler handler) {
    Hook<Member>::Install(std::move(handler));
  }

  // The n-th call (1-based) and the count - 1 calls after it fail with code; the others reach the backend.
  template <auto Member>
  void FailCall(int n, platform::Dword code, int count = 1) {
    auto calls = std::make_shared<int>(0);
    Hook<Member>::Install([calls, n, code, count](auto... args) {
      ++*calls;
      if (*calls >= n && *calls < n + count) {
        platform::Defaults().SetLastError(code);
        using R = decltype(Hook<Member>::CallDefault(args...));
        return FailureValue<Member, R>(code);
      }
      return Hook<Member>::CallDefault(args...);
    });
  }

  // Puts the backend's own function back for one operation.
  template <auto Member>
  void Restore() {
    platform::Current().*Member = platform::Defaults().*Member;
  }

  // Counts the calls of the operation, which all reach the backend.
  template <auto Member>
  std::shared_ptr<int> Count() {
    auto calls = std::make_shared<int>(0);
    Hook<Member>::Install([calls](auto... args) {
      ++*calls;
      return Hook<Member>::CallDefault(args...);
    });
    return calls;
  }
};

// Messages shown through MessageBox, answered at once as if the user pressed OK.
class MessageCapture {
 public:
  MessageCapture();
  const std::vector<std::string>& texts() const { return *texts_; }
  std::string Last() const { return texts_->empty() ? std::string() : texts_->back(); }
  void Clear() { texts_->clear(); }

 private:
  std::shared_ptr<std::vector<std::string>> texts_ = std::make_shared<std::vector<std::string>>();
};

// Lines written to the trace sink; nothing reaches the real sink.
class TraceCapture {
 public:
  TraceCapture();
  const std::vector<std::string>& lines() const { return *lines_; }
  bool Contains(const std::string& fragment) const;
  void Clear() { lines_->clear(); }

 private:
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

}  // namespace support
