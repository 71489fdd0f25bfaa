#pragma once

// What a library gives at its edge: a value, or why there is none, in words the caller says as
// they are. Inside, the libraries throw efin::Error; a call a program makes returns this.

#include <optional>
#include <string>
#include <utility>

namespace efin {

template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: a value is a result
  static Result Failed(std::string why) {
    Result r;
    r.why_ = std::move(why);
    return r;
  }
  explicit operator bool() const { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Why there is no value ("" when there is one).
  const std::string& Why() const { return why_; }

 private:
  Result() = default;
  std::optional<T> value_;
  std::string why_;
};

}  // namespace efin
