#pragma once
// Keeps a section from running inside itself: a window's event loop can run
// the timer again while the section is still under way.

namespace rvq {

class ReentryGuard {
 public:
  // Enters when `busy` is false and sets it until the guard ends.
  explicit ReentryGuard(bool& busy) : busy_(busy), entered_(!busy) { busy_ = true; }
  ~ReentryGuard() {
    if (entered_) busy_ = false;
  }
  ReentryGuard(const ReentryGuard&) = delete;
  ReentryGuard& operator=(const ReentryGuard&) = delete;

  // False: the section is running already further out, and must not run here.
  bool entered() const { return entered_; }

 private:
  bool& busy_;
  bool entered_;
};

}  // namespace rvq
