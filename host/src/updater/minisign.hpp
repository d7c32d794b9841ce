// Minisign signature verification (Ed25519 through libsodium): the legacy form that signs the file itself ("Ed")
// and the prehashed form that signs its BLAKE2b-512 digest ("ED"), each with the global signature over the
// signature and the trusted comment.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kestrova::updater {

class SignatureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// `public_key`: base64 of the public-key file's text (an untrusted comment line, then the key line).
// `signature`: base64 of the signature file's text (untrusted comment, signature, trusted comment, global
// signature). Returns the trusted comment; throws SignatureError when either cannot be decoded or does not verify.
std::string verify_minisign(std::string_view public_key, std::string_view signature,
                            std::span<const std::uint8_t> data);

}  // namespace kestrova::updater
