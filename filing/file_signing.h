#pragma once

// An event file signed where it is, as efin sign --in-place --skip-signed signs it: a file
// whose signature verifies is left as it is; the signed file replaces the old one atomically.

#include "signing.h"

#include <string>

namespace efin::filing {

enum class Signed { kSigned, kAlreadySigned, kFailed };
struct SignedFile {
  Signed outcome = Signed::kFailed;
  std::string why;  // for kFailed; the holder of the signature kept, for kAlreadySigned
};
SignedFile SignInPlace(const signing::Signer& signer, const std::string& path);

}  // namespace efin::filing
