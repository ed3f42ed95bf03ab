// In-memory byte streams for tests, fuzz targets and benchmarks of the
// stream framing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "companion/internal/protocol/stream.h"

namespace vc::protocol {

// Serves data in pieces of at most `chunk` bytes, then a clean end.
class MemoryReader : public ByteReader {
 public:
  explicit MemoryReader(std::string_view data, std::size_t chunk = SIZE_MAX)
      : data_(data), chunk_(std::max<std::size_t>(chunk, 1)) {}

  base::Result<std::size_t> Read(std::span<char> buf) override {
    const std::size_t n = std::min({buf.size(), chunk_, data_.size() - pos_});
    std::memcpy(buf.data(), data_.data() + pos_, n);
    pos_ += n;
    return n;
  }

  // Bytes handed out so far.
  std::size_t position() const { return pos_; }

 private:
  std::string_view data_;
  std::size_t chunk_;
  std::size_t pos_ = 0;
};

// Collects everything written.
class MemoryWriter : public ByteWriter {
 public:
  base::Error Write(std::string_view data) override {
    out_.append(data);
    ++writes_;
    return {};
  }
  const std::string& data() const { return out_; }
  int writes() const { return writes_; }

 private:
  std::string out_;
  int writes_ = 0;
};

}  // namespace vc::protocol
