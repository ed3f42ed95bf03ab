#include "companion/internal/adapter/reply_json.h"

#include <utility>

namespace vc::adapter {
namespace {

using nlohmann::json;

class ReplyBuilder {
 public:
  explicit ReplyBuilder(const ReplyStream* stream) : stream_(stream) {}

  bool null() { return Value(json(nullptr)); }
  bool boolean(bool v) { return Value(json(v)); }
  bool number_integer(json::number_integer_t v) { return Value(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return Value(json(v)); }
  bool number_float(json::number_float_t v, const std::string&) { return Value(json(v)); }
  bool string(std::string& v) { return Value(json(std::move(v))); }
  bool binary(json::binary_t&) { return Fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return Open(json::object()); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(std::string& k) {
    if (skip_depth_ > 0) return true;
    Frame& top = frames_.back();
    if (top.element && stream_->keep_member) {
      std::optional<std::string> kept = stream_->keep_member(k);
      if (!kept) {
        skip_next_ = true;
        return true;
      }
      top.key = std::move(*kept);
      return true;
    }
    top.key = std::move(k);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string what = ex.what();
    // Drop the library's "[json.exception.parse_error.101] " prefix.
    if (auto p = what.find("] "); what.rfind("[json.exception", 0) == 0 && p != std::string::npos)
      what.erase(0, p + 2);
    return Fail(std::move(what));
  }

  json TakeRoot() { return std::move(root_); }
  const std::string& Failure() const { return failure_; }

 private:
  struct Frame {
    json value;
    std::string key;          // pending member name (objects)
    bool on_path = false;     // reached from the root through object members only
    std::vector<std::string> path;
    int stream_path = -1;     // >= 0: this is a streamed container
    bool element = false;     // an element of a streamed container
  };

  bool Fail(std::string why) {
    if (failure_.empty()) failure_ = std::move(why);
    return false;
  }

  // Where a value that starts now goes: the key it sits under and its parent.
  bool Open(json container) {
    if (skip_depth_ > 0 || skip_next_) {
      skip_next_ = false;
      ++skip_depth_;
      return true;
    }
    if (static_cast<int>(frames_.size()) >= kMaxReplyDepth) return Fail("JSON nesting is deeper than 64 levels");
    Frame f;
    bool is_object = container.is_object();
    f.value = std::move(container);
    if (frames_.empty()) {
      f.on_path = is_object || true;
    } else {
      Frame& parent = frames_.back();
      if (parent.stream_path >= 0) {
        f.element = is_object;
      } else if (parent.on_path && parent.value.is_object()) {
        f.on_path = true;
        f.path = parent.path;
        f.path.push_back(parent.key);
      }
    }
    if (stream_ && f.on_path && !f.element) {
      for (std::size_t i = 0; i < stream_->paths.size(); ++i)
        if (stream_->paths[i] == f.path) f.stream_path = static_cast<int>(i);
    }
    // Only objects carry further path keys.
    if (!f.value.is_object() && f.stream_path < 0) f.on_path = false;
    frames_.push_back(std::move(f));
    return true;
  }

  bool Close() {
    if (skip_depth_ > 0) {
      --skip_depth_;
      return true;
    }
    Frame f = std::move(frames_.back());
    frames_.pop_back();
    return Attach(std::move(f.value));
  }

  bool Value(json v) {
    if (skip_depth_ > 0) return true;
    if (skip_next_) {
      skip_next_ = false;
      return true;
    }
    return Attach(std::move(v));
  }

  bool Attach(json v) {
    if (frames_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& parent = frames_.back();
    if (parent.stream_path >= 0) {
      stream_->on_element(parent.stream_path, parent.value.is_object() ? parent.key : std::string(),
                          std::move(v));
      return true;
    }
    if (parent.value.is_object()) {
      parent.value[parent.key] = std::move(v);
    } else {
      parent.value.push_back(std::move(v));
    }
    return true;
  }

  const ReplyStream* stream_;
  std::vector<Frame> frames_;
  json root_;
  int skip_depth_ = 0;
  bool skip_next_ = false;
  std::string failure_;
};

}  // namespace

base::Result<nlohmann::json> ParseReply(std::string_view text, bool allow_trailing, const ReplyStream* stream) {
  ReplyBuilder builder(stream);
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, !allow_trailing);
  } catch (const std::exception& ex) {
    return base::Error::New(ex.what());
  }
  if (!ok) {
    std::string why = builder.Failure();
    return base::Error::New(why.empty() ? "invalid JSON" : why);
  }
  return builder.TakeRoot();
}

std::string JsonText(const nlohmann::json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace vc::adapter
