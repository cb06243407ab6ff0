// Which backend of one kind (video, audio, system services) serves the process.
// Every kind is chosen the same way: a backend a test or tool installed wins; else
// the process's own, chosen on first use (the environment may pick the headless
// one: MINIWIN_VIDEO, MINIWIN_AUDIO) or set by UseHeadless...() in a test.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace miniwin::backend {

template <class Backend>
class BackendSlot {
 public:
  // Makes the process's own backend; null when none can serve (no display).
  // Asked once, unless the own backend is replaced by null again.
  using Choose = std::shared_ptr<Backend> (*)();

  explicit BackendSlot(Choose choose) : choose_(choose) {}
  BackendSlot(const BackendSlot&) = delete;
  BackendSlot& operator=(const BackendSlot&) = delete;

  Backend* Get() {
    if (Backend* b = installed_.load(std::memory_order_acquire)) return b;
    std::lock_guard lk(lock_);
    if (!chosen_) {
      own_ = choose_();
      chosen_ = true;
    }
    return own_.get();
  }

  // A backend the caller keeps alive for as long as it is installed; null goes
  // back to the process's own.
  void Install(Backend* backend) { installed_.store(backend, std::memory_order_release); }

  // Replaces the process's own backend (a test starts from a fresh headless one);
  // null lets the next Get choose again.
  void Replace(std::shared_ptr<Backend> own) {
    std::lock_guard lk(lock_);
    chosen_ = own != nullptr;
    own_ = std::move(own);
  }

 private:
  Choose choose_;
  std::atomic<Backend*> installed_{nullptr};
  std::mutex lock_;
  std::shared_ptr<Backend> own_;
  bool chosen_ = false;
};

// A backend that lives for the whole process, held by a slot without owning it.
template <class Backend>
std::shared_ptr<Backend> Lasting(Backend& backend) {
  return std::shared_ptr<Backend>(&backend, [](Backend*) {});
}

}  // namespace miniwin::backend
