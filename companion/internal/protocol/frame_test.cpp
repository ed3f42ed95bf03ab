/*
 * Pins the behaviour of the frame envelope down to exact bytes and exact error texts. Frames are
 * built by MakeFrame or by hand, encoded, decoded and compared as whole texts or whole frames, so
 * a changed key order, an extra field or a reworded message fails a test. The tables for
 * DecodeFrame hold one input for each rule, and the last tests carry a body through
 * DecodeFrameBody back into its record. Frame equality covers the wire fields alone, which lets a
 * frame made here equal its decoded copy.
 */
#include "companion/internal/protocol/frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include "companion/internal/base/instant.h"
#include "companion/internal/protocol/bodies.h"
#include "companion/internal/protocol/json_scan.h"
#include "companion/internal/protocol/kinds.h"

namespace vc::protocol {
namespace {

// Gives the unit of Frame::ts, so that clock readings can be compared with it directly.
std::int64_t NowMilli() { return base::SystemNow().UnixMilli(); }

// "frm_" and 20 lower-case hexadecimal digits.
bool IsFrameID(std::string_view id) {
  // 24 is the 4 bytes of the prefix plus two digits for each of the 10 random bytes. With this
  // settled first, substr(4) stays within the text.
  if (id.size() != 24 || !id.starts_with("frm_")) return false;
  return id.substr(4).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(MakeFrame, FreshIdAndTimeWhenNoneGiven) {
  // The clock moves on between calls, so the time is checked against a reading on either side.
  // Both bounds are inclusive, because everything may happen within one millisecond.
  const std::int64_t before = NowMilli();
  base::Result<Frame> a = MakeFrame(kDiagPong, DiagPongBody{.at = 5, .received_at = 6});
  base::Result<Frame> b = MakeFrame(kDiagPong, DiagPongBody{});
  const std::int64_t after = NowMilli();
  // ASSERT leaves the test here, so the results below are only dereferenced when they hold a
  // frame.
  ASSERT_TRUE(a.ok() && b.ok());

  EXPECT_TRUE(IsFrameID(a->id)) << a->id;
  EXPECT_TRUE(IsFrameID(b->id)) << b->id;
  // Both frames may carry the same millisecond, so their ids have to differ without help from the
  // clock.
  EXPECT_NE(a->id, b->id);
  EXPECT_GE(a->ts, before);
  EXPECT_LE(a->ts, after);
  EXPECT_EQ(a->v, 1);
  EXPECT_EQ(a->t, "diag.pong");
  EXPECT_EQ(a->body, R"({"at":5,"received_at":6})");
  EXPECT_TRUE(a->sid.empty() && a->in_reply_to.empty() && a->sig.empty());
}

TEST(MakeFrame, GivenValuesAreKeptAndEmptyOnesLeftOut) {
  base::Result<Frame> f = MakeFrame(kError, ErrorBody{.code = "bad_request", .message = "no"},
                                    "frm_given", "sess-1", "frm_req", 42);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(*EncodeFrame(*f),
            R"({"v":1,"t":"error","id":"frm_given","sid":"sess-1","in_reply_to":"frm_req","ts":42,)"
            R"("body":{"code":"bad_request","message":"no"}})");

  // nullptr selects the encoder for no body at all, yet the key still appears, with the value
  // null. The empty sid and in_reply_to drop their keys altogether. A given id and time keep the
  // text predictable.
  base::Result<Frame> bare = MakeFrame(kPresenceBye, nullptr, "frm_x", "", "", 7);
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(*EncodeFrame(*bare), R"({"v":1,"t":"presence.bye","id":"frm_x","ts":7,"body":null})");
}

TEST(MakeFrame, UnencodableBodyIsRefused) {
  TorrentListResultBody body;
  // JSON has no form for NaN. The value sits inside a record within a list, so the failure has to
  // travel up through both before MakeFrame adds its prefix.
  body.torrents.push_back(TorrentSummary{.progress = std::nan("")});
  base::Result<Frame> f = MakeFrame(kTorrentListResult, body);
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().Text(), "marshal frame body: json: unsupported value: NaN");
}

TEST(EncodeFrame, KeyOrderAndCompactedBody) {
  // Filled in by hand, so body_encoded_here stays false and the body is checked and compacted.
  Frame f;
  f.v = 1;
  f.t = "http.response";
  f.id = "frm_0123456789abcdef0123";
  f.sid = "s";
  f.in_reply_to = "r";
  f.ts = 1700000000123;
  // Whitespace goes, number literals stay as written, HTML-special bytes in
  // strings are escaped the way peers expect.
  f.body = " {\n  \"n\" : [1.50, 2E+3 ,-0, 12345678901234567890123],\t\"s\": \"<a&b>\\u00e9\" }\n";
  f.sig = "reserved";
  EXPECT_EQ(*EncodeFrame(f),
            R"({"v":1,"t":"http.response","id":"frm_0123456789abcdef0123","sid":"s",)"
            R"("in_reply_to":"r","ts":1700000000123,)"
            R"("body":{"n":[1.50,2E+3,-0,12345678901234567890123],"s":"\u003ca\u0026b\u003e\u00e9"},)"
            R"("sig":"reserved"})");
}

TEST(EncodeFrame, BodyEncodedHereIsWrittenAsTheCheckedPathWouldWriteIt) {
  // Escapes, nesting, numbers and text beyond ASCII: copying the body must
  // give the very bytes that checking and compacting it gives.
  const base::OrderedJson body = {{"a", "<b>&\u2028\u2029\xC3\xA9\""}, {"n", {1, 2.5, -3}}, {"o", base::OrderedJson::object()}};
  base::Result<Frame> made = MakeFrame("x", body, "frm_1", "s", "r", 5);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE(made->body_encoded_here);
  // Same content with the mark cleared, which sends the body down the checking path for
  // comparison.
  Frame checked = *made;
  checked.body_encoded_here = false;
  EXPECT_EQ(*EncodeFrame(*made), *EncodeFrame(checked));
  EXPECT_EQ(*made, checked);  // the mark is not part of the frame on the wire

  // A decoded frame's body came from a peer and is checked again.
  base::Result<Frame> back = DecodeFrame(*EncodeFrame(*made));
  ASSERT_TRUE(back.ok());
  EXPECT_FALSE(back->body_encoded_here);
}

TEST(EncodeFrame, Refusals) {
  Frame f{.v = 1, .t = "x", .id = "frm_1", .ts = 1};
  f.body = "{\"a\":}";
  EXPECT_EQ(EncodeFrame(f).error().Text(),
            "marshal frame: invalid character '}' looking for beginning of value");

  // Exactly at the limit passes; one byte more is refused.
  f.body = "\"\"";
  // The overhead covers the envelope and the body's two quotes. Filling the quotes with
  // kMaxFrameBytes - overhead letters then gives exactly 262144 bytes, as an 'x' is written as one
  // byte.
  const std::size_t overhead = EncodeFrame(f)->size();
  f.body = "\"" + std::string(kMaxFrameBytes - overhead, 'x') + "\"";
  base::Result<std::string> at_limit = EncodeFrame(f);
  ASSERT_TRUE(at_limit.ok());
  EXPECT_EQ(at_limit->size(), kMaxFrameBytes);
  base::Result<Frame> back = DecodeFrame(*at_limit);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(*back, f);

  f.body = "\"" + std::string(kMaxFrameBytes - overhead + 1, 'x') + "\"";
  base::Result<std::string> over = EncodeFrame(f);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().Text(), "frame exceeds 262144 bytes");
  EXPECT_TRUE(over.error().Is(ErrFrameTooLarge()));
  // The size counts the escaped form.
  f.body = "\"" + std::string(kMaxFrameBytes / 6 + 1, '<') + "\"";
  EXPECT_TRUE(EncodeFrame(f).error().Is(ErrFrameTooLarge()));
}

TEST(DecodeFrame, AcceptedEnvelopes) {
  struct Case {
    const char* name;
    std::string json;
    Frame want;
  };
  // A field not named in the wanted frame keeps its default, so each row also checks that nothing
  // else was filled in. A null sid or ts leaves the default, while a null body is kept as the text
  // "null".
  const Case cases[] = {
      {"only the required keys", R"({"v":1,"t":"diag.ping","id":"frm_a"})",
       {.v = 1, .t = "diag.ping", .id = "frm_a"}},
      {"every key, body kept as sent",
       R"({"v":1,"t":"torrent.list","id":"a","sid":"s","in_reply_to":"r","ts":-5,"body": { "n" : 1.0E+2 } ,"sig":"g"})",
       {.v = 1, .t = "torrent.list", .id = "a", .sid = "s", .in_reply_to = "r", .ts = -5,
        .body = R"({ "n" : 1.0E+2 })", .sig = "g"}},
      {"null body and null fields", R"({"v":1,"t":"x","id":"a","body":null,"sid":null,"ts":null})",
       {.v = 1, .t = "x", .id = "a", .body = "null"}},
      {"unknown keys ignored", R"({"x":{"y":[1,{"z":"}"}]},"v":1,"t":"x","id":"a","extra":true})",
       {.v = 1, .t = "x", .id = "a"}},
      {"keys matched ignoring case", R"({"V":1,"T":"x","Id":"a","In_Reply_To":"r"})",
       {.v = 1, .t = "x", .id = "a", .in_reply_to = "r"}},
      {"escaped key and value", R"({"\u0076":1,"t":"x\u00e9\ud83d\ude00","id":"a"})",
       {.v = 1, .t = "x\u00e9\U0001F600", .id = "a"}},
      {"repeated key: last wins", R"({"v":1,"t":"x","id":"a","id":"b"})",
       {.v = 1, .t = "x", .id = "b"}},
      {"another version is not refused here", R"({"v":2,"t":"x","id":"a"})",
       {.v = 2, .t = "x", .id = "a"}},
      {"whitespace around", " \n{\"v\":1,\"t\":\"x\",\"id\":\"a\"}\r\n\t",
       {.v = 1, .t = "x", .id = "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base::Result<Frame> got = DecodeFrame(c.json);
    ASSERT_TRUE(got.ok()) << got.error().Text();
    // Bodies are compared as text, so the inner spaces and the literal 1.0E+2 must survive
    // decoding; only whitespace around the body's value is dropped.
    EXPECT_EQ(*got, c.want);
  }
}

TEST(DecodeFrame, Refusals) {
  struct Case {
    std::string json;
    std::string want;
  };
  // The type errors use the wording of Go's encoding/json. An integer field takes only a plain
  // integer literal, so 1e0 is refused although its value is whole. A top-level null is no type
  // error: it leaves an empty frame, which then fails for its missing fields.
  const Case cases[] = {
      {R"({"v":0,"t":"x","id":"a"})", "frame is missing required fields"},
      {R"({"t":"x","id":"a"})", "frame is missing required fields"},
      {R"({"v":null,"t":"x","id":"a"})", "frame is missing required fields"},
      {R"({"v":1,"id":"a"})", "frame is missing required fields"},
      {R"({"v":1,"t":"x","id":""})", "frame is missing required fields"},
      {"null", "frame is missing required fields"},
      {"{}", "frame is missing required fields"},
      {"", "parse frame: unexpected end of JSON input"},
      {"   ", "parse frame: unexpected end of JSON input"},
      {R"({"v":1,"t":"x","id":"a")", "parse frame: unexpected end of JSON input"},
      {R"({"v":1,"t":"x","id":"a"} x)", "parse frame: invalid character 'x' after top-level value"},
      {R"({"v":1,"t":"x","id":"a"}{})", "parse frame: invalid character '{' after top-level value"},
      {R"({"v":1,"t":'x'})", "parse frame: invalid character '\\'' looking for beginning of value"},
      {"{\"v\":1,\"t\":\"a\nb\",\"id\":\"a\"}",
       "parse frame: invalid character '\\n' in string literal"},
      {R"({"v":"1","t":"x","id":"a"})",
       "parse frame: json: cannot unmarshal string into Go struct field Frame.v of type int64"},
      {R"({"v":1.5,"t":"x","id":"a"})",
       "parse frame: json: cannot unmarshal number 1.5 into Go struct field Frame.v of type int64"},
      {R"({"v":1e0,"t":"x","id":"a"})",
       "parse frame: json: cannot unmarshal number 1e0 into Go struct field Frame.v of type int64"},
      {R"({"v":1,"t":"x","id":"a","ts":99999999999999999999})",
       "parse frame: json: cannot unmarshal number 99999999999999999999 into Go struct field "
       "Frame.ts of type int64"},
      {R"({"v":1,"t":7,"id":"a"})",
       "parse frame: json: cannot unmarshal number into Go struct field Frame.t of type string"},
      {R"({"v":1,"t":"x","id":["a"]})",
       "parse frame: json: cannot unmarshal array into Go struct field Frame.id of type string"},
      {R"([{"v":1,"t":"x","id":"a"}])",
       "parse frame: json: cannot unmarshal array into Go value of type Frame"},
      {R"("frame")", "parse frame: json: cannot unmarshal string into Go value of type Frame"},
      // The whole text must be JSON before any field counts.
      {R"({"v":"x","t":"x","id":"a",])",
       "parse frame: invalid character ']' looking for beginning of object key string"},
      {R"({"v":"x","t":"x","id":"a","body":[1,2})",
       "parse frame: invalid character '}' after array element"},
      {R"({"v" 1,"t":"x","id":"a"})", "parse frame: invalid character '1' after object key"},
      {R"({"v":1 "t":"x","id":"a"})",
       "parse frame: invalid character '\"' after object key:value pair"},
      {"{", "parse frame: unexpected end of JSON input"},
      {R"({"v":1,)", "parse frame: unexpected end of JSON input"},
      {R"({"v":1,"body":{"a":1})", "parse frame: unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    base::Result<Frame> got = DecodeFrame(c.json);
    // A failure here ends the whole test and skips the remaining rows, while a wrong message below
    // lets the loop go on.
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().Text(), c.want);
  }
}

// The two lengths, 262145 and 262144, lie on either side of the limit, which is itself allowed.
TEST(DecodeFrame, SizeIsCheckedBeforeParsing) {
  // Over the limit and not even JSON: the size is what is reported.
  EXPECT_EQ(DecodeFrame(std::string(kMaxFrameBytes + 1, '{')).error().Text(),
            "frame exceeds 262144 bytes");
  // At the limit the text is parsed.
  EXPECT_EQ(DecodeFrame(std::string(kMaxFrameBytes, ' ')).error().Text(),
            "parse frame: unexpected end of JSON input");
}

TEST(DecodeFrame, DeepNestingIsRefusedNotRecursed) {
  // The brackets are never closed, so a reader that ran through them all would report an early
  // end. The depth message shows that it stopped at the limit.
  std::string deep = R"({"v":1,"t":"x","id":"a","body":)" + std::string(20000, '[');
  base::Result<Frame> got = DecodeFrame(deep);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(), "parse frame: invalid character '[' exceeded max depth");

  // The envelope counts as one level: the limit is the same as for any JSON text.
  auto nested = [](std::size_t body_depth) {
    return R"({"v":1,"t":"x","id":"a","body":)" + std::string(body_depth, '[') + std::string(body_depth, ']') + "}";
  };
  // kMaxDepth - 1 arrays and the envelope's own object make kMaxDepth levels, the deepest nesting
  // accepted.
  const std::string at_limit = nested(json_scan::kMaxDepth - 1);
  // An Error tests true when it holds a failure, so ASSERT_FALSE means that the text is valid.
  ASSERT_FALSE(json_scan::Validate(at_limit));
  EXPECT_TRUE(DecodeFrame(at_limit).ok());
  const std::string over = nested(json_scan::kMaxDepth);
  // One array more is refused. The expected text comes from the plain validator, so the envelope
  // must fail at the same bracket with the same words.
  EXPECT_EQ(DecodeFrame(over).error().Text(), "parse frame: " + json_scan::Validate(over).Text());
}

TEST(DecodeFrameBody, NullAbsentAndBadBodies) {
  Frame f{.v = 1, .t = "signal.probe", .id = "a"};

  // Filled beforehand, so that a null body which reset the record would show.
  SignalProbeBody probe{.session_id = "keep"};
  f.body = "null";
  EXPECT_FALSE(DecodeFrameBody(probe, f));
  EXPECT_EQ(probe.session_id, "keep");

  f.body = "";
  EXPECT_EQ(DecodeFrameBody(probe, f).Text(), "parse signal.probe body: unexpected end of JSON input");

  f.body = R"({"lan_nonce":5})";
  base::Error err = DecodeFrameBody(probe, f);
  // rfind with position 0 can match only at the start, which makes this a prefix test and leaves
  // the rest of the message open.
  EXPECT_EQ(err.Text().rfind("parse signal.probe body: json: cannot unmarshal number", 0), 0u)
      << err.Text();

  f.body = R"({"lan_nonce":"n","other":1})";
  // A new record, because probe still holds "keep" and the comparison covers the whole record. The
  // unknown key "other" is passed over.
  SignalProbeBody fresh;
  EXPECT_FALSE(DecodeFrameBody(fresh, f));
  EXPECT_EQ(fresh, SignalProbeBody{.lan_nonce = "n"});

  base::OrderedJson any;
  f.body = R"([1,"two",{"3":null}])";
  EXPECT_FALSE(DecodeFrameBody(any, f));
  EXPECT_EQ(any.dump(), R"([1,"two",{"3":null}])");
}

TEST(Frame, RoundTripThroughJson) {
  // The empty id and the default time are filled in by MakeFrame, so generated values make the
  // round trip too.
  base::Result<Frame> made = MakeFrame(
      kSignalProbeOK, SignalProbeOKBody{.session_id = "s", .received_at = 9}, "", "s", "frm_p");
  ASSERT_TRUE(made.ok());
  base::Result<Frame> back = DecodeFrame(*EncodeFrame(*made));
  ASSERT_TRUE(back.ok()) << back.error().Text();
  // This holds because the body was compact from the start; one with whitespace would come back
  // shortened and unequal.
  EXPECT_EQ(*back, *made);
  SignalProbeOKBody body;
  ASSERT_FALSE(DecodeFrameBody(body, *back));
  // The outer parentheses keep the comma between the braces from splitting the macro's arguments.
  EXPECT_EQ(body, (SignalProbeOKBody{.session_id = "s", .received_at = 9}));
}

}  // namespace
}  // namespace vc::protocol
