// Error values shared by the whole companion.
//
// An Error is either empty (no error) or an immutable node: a text, an optional
// cause and an optional typed detail. Wrapping builds a chain whose text reads
// "step: cause"; callers look for a particular cause (by identity, Is) or a
// coded kind (by type, As) anywhere in that chain. Errors cross module borders
// as return values, never as exceptions.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace vc::base {

class Error {
 public:
  // The empty value: no error.
  Error() = default;

  // A plain error with the given text.
  static Error New(std::string text) { return Error(std::move(text), {}, {}); }

  // "step: <cause text>", with the cause reachable. Wrapping an empty error
  // gives an empty error, so `return Error::Wrap("x", maybe_err)` is safe.
  static Error Wrap(std::string_view step, const Error& cause) {
    if (!cause) return {};
    std::string text(step);
    text += ": ";
    text += cause.Text();
    return Error(std::move(text), cause.node_, {});
  }

  // An error whose whole text the caller formatted (for messages where the
  // cause's text is not simply appended) and whose cause stays reachable.
  static Error WithCause(std::string text, const Error& cause) {
    return Error(std::move(text), cause.node_, {});
  }

  // An error carrying a typed detail (an API error, a verifier code, ...)
  // that callers find with As<T>() anywhere in a chain.
  template <class T>
  static Error Coded(std::string text, T detail, const Error& cause = {}) {
    return Error(std::move(text), cause.node_, std::any(std::move(detail)));
  }

  // True when this holds an error.
  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // The full text; empty for no error.
  const std::string& Text() const {
    static const std::string empty;
    return node_ ? node_->text : empty;
  }

  // The direct cause, or an empty error.
  Error Cause() const { return node_ ? Error(node_->cause) : Error(); }

  // True when `target` (a sentinel value) is this error or any of its causes.
  bool Is(const Error& target) const {
    if (!target.node_) return !node_;
    for (const Node* n = node_.get(); n; n = n->cause.get())
      if (n == target.node_.get()) return true;
    return false;
  }

  // The first detail of type T along the chain, or nullptr.
  template <class T>
  const T* As() const {
    for (const Node* n = node_.get(); n; n = n->cause.get())
      if (const T* d = std::any_cast<T>(&n->detail)) return d;
    return nullptr;
  }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
    std::any detail;
  };

  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  Error(std::string text, std::shared_ptr<const Node> cause, std::any detail)
      : node_(std::make_shared<const Node>(Node{std::move(text), std::move(cause), std::move(detail)})) {}

  std::shared_ptr<const Node> node_;
};

// A value or an error. Result<void> is not provided: use Error for that.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}  // NOLINT(google-explicit-constructor)

  bool ok() const { return v_.index() == 0; }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  // The error, or an empty error when this holds a value.
  Error error() const { return ok() ? Error() : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace vc::base
