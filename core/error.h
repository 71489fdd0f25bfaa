#pragma once

#include <stdexcept>

namespace efin {

// The family of every failure this system reports on purpose (a document that cannot be read or
// written, a value that does not convert). Its message says what went wrong in words a person
// can be shown. Anything thrown outside this family is a programming error.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace efin
