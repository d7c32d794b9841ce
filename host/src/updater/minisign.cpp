/*
 * Checks that an update's bytes were signed with the configured key, and returns the signature's
 * trusted comment. Key and signature arrive as base64 around a whole text file, whose key and
 * signature lines are base64 again, so both are decoded twice. verify_minisign reads the key, then
 * the signature, compares their key ids, verifies the data and last the comment. Each failure
 * throws SignatureError, so a returned comment means both signatures verified.
 */
#include "updater/minisign.hpp"

#include <sodium.h>

#include <array>
#include <cstring>
#include <optional>
#include <vector>

namespace kestrova::updater {

namespace {

constexpr std::size_t kKeyIdBytes = 8;
constexpr std::string_view kTrustedPrefix = "trusted comment: ";

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  // Four characters give at most three bytes; the extra 3 cover a text whose length is no multiple
  // of four. Eight characters get 9 bytes of room for at most 6.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Line breaks inside the text are skipped. Given an end pointer, libsodium stops at the first
  // foreign character without failing, so the end is compared to refuse trailing text.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), "\r\n", &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// The text's lines, a "\r" before each "\n" dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  // A final newline adds no empty line: "a\nb\n" gives two lines. The views point into the
  // caller's text, which must outlive them.
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
  }
  return lines;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::string hex_id(const std::uint8_t* id) {
  // Minisign shows key ids as the little-endian 64-bit number in upper-case hex.
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Walks from the last byte to the first, so the bytes 01 02 03 04 05 06 07 08 read
  // "0807060504030201".
  for (std::size_t i = kKeyIdBytes; i-- > 0;) {
    out += kHex[id[i] >> 4];
    out += kHex[id[i] & 15];
  }
  return out;
}

struct PublicKey {
  std::array<std::uint8_t, kKeyIdBytes> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> key{};
};

PublicKey read_public_key(std::string_view encoded) {
  if (encoded.empty()) throw SignatureError("no public key is configured for verifying updates");
  const auto file = base64_decode(encoded);
  if (!file) throw SignatureError("the update public key is not valid base64");
  // Must stay a named variable: the lines are views into it.
  const std::string text = as_text(*file);
  const auto lines = lines_of(text);
  if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:"))
    throw SignatureError("the update public key is not a minisign public key");
  const auto raw = base64_decode(lines[1]);
  // The key line holds a 2-byte tag, the 8-byte id and the 32-byte key, 42 bytes in all. The exact
  // size is required before the copies below read at fixed offsets.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_PUBLICKEYBYTES || (*raw)[0] != 'E' || (*raw)[1] != 'd')
    throw SignatureError("the update public key is not a minisign public key");
  PublicKey key;
  std::memcpy(key.id.data(), raw->data() + 2, kKeyIdBytes);
  std::memcpy(key.key.data(), raw->data() + 2 + kKeyIdBytes, key.key.size());
  return key;
}

}  // namespace

std::string verify_minisign(std::string_view public_key, std::string_view signature,
                            std::span<const std::uint8_t> data) {
  // A repeated call returns 1, which is no failure; only a negative result is.
  if (sodium_init() < 0) throw SignatureError("the signature library could not be initialised");
  const PublicKey key = read_public_key(public_key);

  const auto file = base64_decode(signature);
  if (!file) throw SignatureError("the update signature is not valid base64");
  const std::string text = as_text(*file);
  const auto lines = lines_of(text);
  if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(kTrustedPrefix))
    throw SignatureError("the update signature is not a minisign signature");
  const auto raw = base64_decode(lines[1]);
  const auto global = base64_decode(lines[3]);
  // Here the line is 2 + 8 + 64 = 74 bytes, and the global signature is a bare 64. Both sizes must
  // hold before the pointers below are taken into them.
  if (!raw || raw->size() != 2 + kKeyIdBytes + crypto_sign_BYTES || !global || global->size() != crypto_sign_BYTES)
    throw SignatureError("the update signature is not a minisign signature");

  const std::uint8_t* algorithm = raw->data();
  const std::uint8_t* key_id = algorithm + 2;
  const std::uint8_t* sig = key_id + kKeyIdBytes;
  const bool prehashed = algorithm[0] == 'E' && algorithm[1] == 'D';
  if (!prehashed && !(algorithm[0] == 'E' && algorithm[1] == 'd'))
    throw SignatureError("the update signature uses an unsupported algorithm");
  // Compared before any verification, so that a mix-up of keys is reported with both ids instead
  // of as a mismatch of the archive.
  if (std::memcmp(key_id, key.id.data(), kKeyIdBytes) != 0)
    throw SignatureError("the update was signed with another key (key id " + hex_id(key_id) + ", expected " +
                         hex_id(key.id.data()) + ")");

  int verified = -1;
  if (prehashed) {
    // In the prehashed form the signature covers this 64-byte digest, not the data. The hash is
    // taken without a key, hence the null pointer and 0.
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    verified = crypto_sign_verify_detached(sig, digest.data(), digest.size(), key.key.data());
  } else {
    verified = crypto_sign_verify_detached(sig, data.data(), data.size(), key.key.data());
  }
  if (verified != 0) throw SignatureError("the update signature does not match the downloaded archive");

  const std::string_view trusted = lines[2].substr(kTrustedPrefix.size());
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix, which ties the comment to this signature. The order and the cut must match exactly, or
  // a genuine comment fails.
  std::vector<std::uint8_t> signed_comment(sig, sig + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), trusted.begin(), trusted.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(), key.key.data()) != 0)
    throw SignatureError("the trusted comment of the update signature does not verify");
  return std::string(trusted);
}

}  // namespace kestrova::updater
