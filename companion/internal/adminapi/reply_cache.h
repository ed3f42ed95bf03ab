// The last encoded reply of an admin read and the input it was made from: an
// unchanged input answers with the same text instead of building a JSON tree
// again. Safe for concurrent callers.
#pragma once

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

namespace vc::adminapi {

template <class Input>
class ReplyCache {
 public:
  template <class Encode>
  std::string Get(Input input, const Encode& encode) {
    {
      std::shared_lock lk(mu_);
      if (input_ && *input_ == input) return text_;
    }
    std::string text = encode(input);
    std::unique_lock lk(mu_);
    input_ = std::move(input);
    text_ = text;
    return text;
  }

 private:
  std::shared_mutex mu_;
  std::optional<Input> input_;
  std::string text_;
};

}  // namespace vc::adminapi
