/*
 * Exercises WriteStreamFrame and ReadStreamFrame, which carry one frame as a four-byte length
 * followed by its JSON. Helpers build the expected bytes by hand, so the layout is checked against
 * something other than the writer itself. In-memory streams cover round trips, the size limit and
 * refused input, while two failing streams inject errors at a chosen point. Error texts are
 * compared exactly, and error identities separately through Is.
 */
#include "companion/internal/protocol/stream.h"

#include <gtest/gtest.h>

#include <string>

#include "companion/internal/protocol/memory_stream.h"

namespace vc::protocol {
namespace {

// Big-endian length, highest byte first; each cast keeps only the low eight bits of the shifted
// value. For example 262145 is 0x00040001 and gives the bytes 00 04 00 01. The braces build the
// string from four characters, so zero bytes count towards its size.
std::string Header(std::uint32_t len) {
  return {static_cast<char>(len >> 24), static_cast<char>(len >> 16), static_cast<char>(len >> 8),
          static_cast<char>(len)};
}

// The length covers the JSON alone, not the header: the six bytes of {nope} get a header of 6 and
// make a ten-byte stream.
std::string Framed(std::string_view json) {
  return Header(static_cast<std::uint32_t>(json.size())) + std::string(json);
}

// Only the id varies, so a whole-frame comparison after a round trip also checks the fixed fields.
// The body is raw JSON text.
Frame SampleFrame(std::string id) {
  Frame f;
  f.v = 1;
  f.t = "diag.ping";
  f.id = std::move(id);
  f.sid = "sess";
  f.ts = 1700000000000;
  f.body = R"({"at":1})";
  return f;
}

// A writer whose n-th write (1-based) fails.
class FailingWriter : public ByteWriter {
 public:
  explicit FailingWriter(int fail_at) : fail_at_(fail_at) {}
  base::Error Write(std::string_view data) override {
    // The failing call is counted but stores nothing, so written_ holds just the bytes of the
    // writes that succeeded.
    if (++writes_ == fail_at_) return base::Error::New("broken pipe");
    written_.append(data);
    return {};
  }
  std::string written_;

 private:
  int fail_at_;
  int writes_ = 0;
};

// A reader that serves some bytes, then fails.
class FailingReader : public ByteReader {
 public:
  explicit FailingReader(std::string data) : data_(std::move(data)) {}
  base::Result<std::size_t> Read(std::span<char> buf) override {
    // The error comes only once the data is used up, so the bytes before it are delivered first
    // and the length of the data sets where the failure strikes.
    if (data_.empty()) return base::Error::New("connection reset");
    const std::size_t n = std::min(buf.size(), data_.size());
    data_.copy(buf.data(), n);
    data_.erase(0, n);
    return n;
  }

 private:
  std::string data_;
};

TEST(StreamFrame, WritesHeaderThenJsonAndReadsBackInAnyChunkSize) {
  MemoryWriter w;
  ASSERT_FALSE(WriteStreamFrame(w, SampleFrame("frm_1")));
  ASSERT_FALSE(WriteStreamFrame(w, SampleFrame("frm_2")));
  EXPECT_EQ(w.writes(), 4);  // header and JSON apart, per frame

  const std::string json = *EncodeFrame(SampleFrame("frm_1"));
  EXPECT_EQ(w.data().substr(0, 4 + json.size()), Framed(json));

  // The sizes fall on both sides of the four-byte header: 1, 2 and 3 are smaller than it, 5 is
  // larger, and 100000 exceeds both frames together.
  for (std::size_t chunk : {1, 2, 3, 5, 64, 100000}) {
    SCOPED_TRACE(chunk);
    MemoryReader r(w.data(), chunk);
    base::Result<Frame> first = ReadStreamFrame(r);
    ASSERT_TRUE(first.ok()) << first.error().Text();
    EXPECT_EQ(*first, SampleFrame("frm_1"));
    base::Result<Frame> second = ReadStreamFrame(r);
    ASSERT_TRUE(second.ok()) << second.error().Text();
    EXPECT_EQ(second->id, "frm_2");
    // Closed exactly between frames: the bare end-of-stream condition.
    base::Result<Frame> end = ReadStreamFrame(r);
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(end.error().Text(), "EOF");
    EXPECT_TRUE(end.error().Is(ErrEndOfStream()));
  }
}

TEST(StreamFrame, FrameOfExactlyTheLimitTravels) {
  Frame f = SampleFrame("frm_big");
  // The overhead is everything in the encoded frame except the body. With an overhead of 70, say,
  // the new body has 262144 - 70 - 2 = 262072 letters plus two quotes, which brings the encoded
  // frame to exactly 262144 bytes.
  const std::size_t overhead = EncodeFrame(f)->size() - f.body.size();
  f.body = "\"" + std::string(kMaxFrameBytes - overhead - 2, 'x') + "\"";
  // Checks the arithmetic before the round trip: if the encoder changed the body's length, the
  // test would stop here instead of trying a size other than the limit.
  ASSERT_EQ(EncodeFrame(f)->size(), kMaxFrameBytes);

  MemoryWriter w;
  ASSERT_FALSE(WriteStreamFrame(w, f));
  EXPECT_EQ(w.data().substr(0, 4), Header(kMaxFrameBytes));
  MemoryReader r(w.data());
  base::Result<Frame> got = ReadStreamFrame(r);
  ASSERT_TRUE(got.ok()) << got.error().Text();
  EXPECT_EQ(*got, f);
}

TEST(StreamFrame, ReadRefusals) {
  const std::string json = *EncodeFrame(SampleFrame("frm_1"));
  struct Case {
    const char* name;
    std::string stream;
    std::string want;
    std::size_t consumed;  // bytes the reader may have taken
  };
  // Each count is the four header bytes plus the JSON bytes taken: {nope} gives 4 + 6 = 10, and
  // the 23-byte object without its required fields gives 27. Lengths refused from the header stop
  // at 4 although JSON follows them. A zero length shares the message of an oversized one.
  const Case cases[] = {
      {"closed inside the header", Header(7).substr(0, 2), "unexpected EOF", 2},
      {"closed right after the header", Header(static_cast<std::uint32_t>(json.size())),
       "read frame body: EOF", 4},
      {"closed inside the JSON", Framed(json).substr(0, 10), "read frame body: unexpected EOF", 10},
      {"zero length", Header(0) + json, "stream frame exceeds 262144 bytes", 4},
      {"one byte over the limit", Header(kMaxFrameBytes + 1) + json,
       "stream frame exceeds 262144 bytes", 4},
      {"largest header", Header(0xFFFFFFFFu) + json, "stream frame exceeds 262144 bytes", 4},
      {"body that is not JSON", Framed("{nope}"),
       "parse frame: invalid character 'n' looking for beginning of object key string", 10},
      {"body without required fields", Framed(R"({"v":1,"t":"diag.ping"})"),
       "frame is missing required fields", 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryReader r(c.stream, 1);
    base::Result<Frame> got = ReadStreamFrame(r);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.want);
    // Limits hold before anything past the header is read.
    EXPECT_EQ(r.position(), c.consumed);
  }

  // A close right after the header still matches ErrEndOfStream, as a close between frames does;
  // only the text prefix tells the two apart. Two JSON bytes after the header (6 - 4) are enough
  // to make it ErrUnexpectedEndOfStream.
  const std::string just_header = Header(5);
  MemoryReader header_only(just_header);
  EXPECT_TRUE(ReadStreamFrame(header_only).error().Is(ErrEndOfStream()));
  const std::string cut = Framed(json).substr(0, 6);
  MemoryReader partial(cut);
  EXPECT_TRUE(ReadStreamFrame(partial).error().Is(ErrUnexpectedEndOfStream()));
}

TEST(StreamFrame, ReaderErrorsKeepTheirCause) {
  FailingReader in_header("\x00\x00");
  EXPECT_EQ(ReadStreamFrame(in_header).error().Text(), "connection reset");

  // The header promises 20 bytes and six arrive before the failure. The outer text gains the
  // step's prefix, and Cause still yields the reader's own error.
  FailingReader in_body(Header(20) + "{\"v\":1");
  base::Result<Frame> got = ReadStreamFrame(in_body);
  EXPECT_EQ(got.error().Text(), "read frame body: connection reset");
  EXPECT_EQ(got.error().Cause().Text(), "connection reset");
}

TEST(StreamFrame, WriteFailures) {
  FailingWriter header(1);
  EXPECT_EQ(WriteStreamFrame(header, SampleFrame("frm_1")).Text(),
            "write frame header: broken pipe");

  // Header and JSON are separate writes, so failing the second leaves the four header bytes
  // already written.
  FailingWriter body(2);
  base::Error err = WriteStreamFrame(body, SampleFrame("frm_1"));
  EXPECT_EQ(err.Text(), "write frame body: broken pipe");
  EXPECT_EQ(body.written_.size(), 4u);

  // Encoding failures come back unchanged and nothing is written.
  MemoryWriter w;
  Frame bad = SampleFrame("frm_1");
  bad.body = "{";
  EXPECT_EQ(WriteStreamFrame(w, bad).Text(), "marshal frame: unexpected end of JSON input");
  Frame big = SampleFrame("frm_1");
  // The body alone is two bytes over the limit, before the other fields are added.
  big.body = "\"" + std::string(kMaxFrameBytes, 'x') + "\"";
  EXPECT_TRUE(WriteStreamFrame(w, big).Is(ErrFrameTooLarge()));
  // Both refused frames used this writer, so a count of zero shows that encoding and the size
  // check come before the header is written.
  EXPECT_EQ(w.writes(), 0);
}

}  // namespace
}  // namespace vc::protocol
