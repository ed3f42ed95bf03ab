// An in-memory output stream for the screen tests.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "companion/cmd/velmarin-connect-companion/terminal.h"

namespace vc::cmd::testing {

class Capture {
 public:
  explicit Capture(bool color = false, bool links = false) {
    file_ = ::open_memstream(&buf_, &size_);
    out_ = Out{file_, color, links};
  }
  // The stream is closed first because it still uses the buffer; freeing that buffer is left to
  // the user of open_memstream.
  ~Capture() {
    std::fclose(file_);
    std::free(buf_);
  }
  const Out& out() const { return out_; }
  // buf_ and size_ are brought up to date only by a flush or close, so the flush must precede the
  // copy.
  std::string Text() {
    std::fflush(file_);
    return std::string(buf_, size_);
  }

 private:
  std::FILE* file_ = nullptr;
  char* buf_ = nullptr;
  size_t size_ = 0;
  Out out_;
};

}  // namespace vc::cmd::testing
