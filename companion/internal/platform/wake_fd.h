// A descriptor that a poll loop watches next to its sockets, so another
// thread can end the loop's wait: an eventfd on Linux, a self-pipe elsewhere.
#pragma once

namespace vc::platform {

class WakeFd {
 public:
  WakeFd() = default;
  ~WakeFd();
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;

  // Opens the descriptor(s); false with errno set on failure.
  bool Open();
  bool IsOpen() const { return read_fd_ >= 0; }
  // The descriptor to poll for POLLIN; it stays readable once notified.
  int ReadFd() const { return read_fd_; }
  // Makes ReadFd() readable; safe from any thread.
  void Notify();

 private:
  int read_fd_ = -1;
  int write_fd_ = -1;  // the same as read_fd_ for an eventfd
};

}  // namespace vc::platform
