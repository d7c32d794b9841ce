/*
 * Decodes the arguments of a call and makes and compares the key that calls carry. Arguments
 * become raw bytes or parsed JSON, and JSON has to pass the nesting check before it is handed on.
 */
#include "bridge/wire.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>
#include <utility>
#include <vector>

#include "bridge/errors.hpp"

namespace kestrova::bridge {

bool nested_deeper_than(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};  // a value and the level it is at
  while (!pending.empty()) {
    const auto [at, level] = pending.back();
    pending.pop_back();
    if (!at->is_structured()) continue;
    // With limit 1, "[[]]" is too deep: the outer array at level 0 passes, the inner one at level
    // 1 gives 2 > 1. An empty array counts as a level too.
    if (level + 1 > limit) return true;
    for (const Json& child : *at) pending.emplace_back(&child, level + 1);
  }
  return false;
}

std::string too_deep_text() { return "nested deeper than " + std::to_string(kMaxNesting) + " levels"; }

Payload parse_arguments(std::string_view content_type, std::string_view body) {
  // A prefix test, so parameters after the media type are accepted.
  if (content_type.starts_with("application/octet-stream")) return Bytes(body.begin(), body.end());
  if (body.empty()) return Json::object();
  Json value;
  try {
    value = Json::parse(body);  // the parser does not recurse: only what comes after it must be kept from depth
  } catch (const Json::parse_error& error) {
    throw CommandError(std::string("invalid JSON arguments: ") + error.what());
  }
  if (nested_deeper_than(value, kMaxNesting)) throw CommandError("invalid JSON arguments: " + too_deep_text());
  return value;
}

std::string new_message_key() {
  if (sodium_init() < 0) throw std::runtime_error("the random source could not be initialised");
  std::array<unsigned char, 16> bits{};
  randombytes_buf(bits.data(), bits.size());
  // 16 bytes give 32 hex digits, plus one place for the null that sodium_bin2hex writes and
  // pop_back removes.
  std::string hex(bits.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bits.data(), bits.size());
  hex.pop_back();
  return hex;
}

bool message_key_matches(std::string_view expected, std::string_view given) {
  // The sizes must agree first, since sodium_memcmp reads expected.size() bytes from both; an
  // empty expected key matches nothing.
  return !expected.empty() && expected.size() == given.size() &&
         sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace kestrova::bridge
