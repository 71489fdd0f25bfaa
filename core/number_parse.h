#pragma once

#include "error.h"

#include <cstdint>
#include <string_view>

namespace efin {

// Raised when text does not convert to the requested number.
class ConversionError : public Error {
 public:
  using Error::Error;
};

// Parses table or element text as a signed 32-bit integer: leading blanks, an optional "-" or
// "+", then decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X". Decimal
// values must fit the signed range; hexadecimal ones may use the full 32 bits and wrap.
// Throws ConversionError on anything else, on empty text and on values out of range.
int32_t ParseInt32(std::string_view text);

// The same parse for a signed 64-bit integer.
int64_t ParseInt64(std::string_view text);

}  // namespace efin
