// The one way a fallible function answers: a value, or an error with a kind and a message for the user.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace zavro {

// What went wrong, for callers that act differently on it; the message says it for a person.
enum class ErrorKind {
  NotFound,      // the file, item or service asked for is not there
  Permission,    // refused by the system: mode, owner, policy
  InvalidInput,  // malformed or out-of-range input: a command line, a file's contents, a typed value
  IO,            // reading, writing, creating or starting failed
  Unavailable,   // a service needed is not running or cannot be reached, or its answer was not usable
  Cancelled,     // stopped on request before it finished
};

struct Error {
  ErrorKind kind = ErrorKind::IO;
  std::string message;  // names where and what, as it is shown or logged
};

// Builds the error side of any Result: `return fail(ErrorKind::IO, path + ": " + why);`.
inline Error fail(ErrorKind kind, std::string message) {
  return Error{kind, std::move(message)};
}

// A value of T or an Error. Converts from either, so a function returns its value or fail(...) alike.
// Reading value() of a failed result (or error() of a good one) is a bug and asserts.
template <class T>
class [[nodiscard]] Result {
 public:
  // Implicit on purpose: `return value;` and `return fail(...);` both read as plain returns.
  Result(T value) : mState(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : mState(std::in_place_index<1>, std::move(error)) {}

  [[nodiscard]] bool ok() const { return mState.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(mState);
  }
  [[nodiscard]] const T& value() const& {
    assert(ok());
    return std::get<0>(mState);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(mState));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  [[nodiscard]] T valueOr(T fallback) const& { return ok() ? std::get<0>(mState) : std::move(fallback); }
  T valueOr(T fallback) && { return ok() ? std::get<0>(std::move(mState)) : std::move(fallback); }

  [[nodiscard]] const Error& error() const {
    assert(!ok());
    return std::get<1>(mState);
  }

 private:
  std::variant<T, Error> mState;
};

// Success or an Error, for operations that produce nothing.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : mError(std::move(error)), mFailed(true) {}

  [[nodiscard]] bool ok() const { return !mFailed; }
  explicit operator bool() const { return ok(); }

  [[nodiscard]] const Error& error() const {
    assert(!ok());
    return mError;
  }

 private:
  Error mError;
  bool mFailed = false;
};

}  // namespace zavro
