#include "bridge/wire.hpp"

#include <sodium.h>

#include <array>
#include <stdexcept>

#include "bridge/errors.hpp"

namespace kestrova::bridge {

Payload parse_arguments(std::string_view content_type, std::string_view body) {
  if (content_type.starts_with("application/octet-stream")) return Bytes(body.begin(), body.end());
  if (body.empty()) return Json::object();
  try {
    return Json::parse(body);
  } catch (const Json::parse_error& error) {
    throw CommandError(std::string("invalid JSON arguments: ") + error.what());
  }
}

MessageReply message_reply(const Response& response) {
  if (const auto* json = std::get_if<Json>(&response)) return {MessageKind::json, to_text(*json)};
  if (const auto* bytes = std::get_if<Bytes>(&response)) {
    std::string text(sodium_base64_ENCODED_LEN(bytes->size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes->data(), bytes->size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();  // the terminating NUL
    return {MessageKind::bytes, std::move(text)};
  }
  return {MessageKind::error, to_text(Json(std::get<ErrorReply>(response).message))};
}

std::string new_message_key() {
  if (sodium_init() < 0) throw std::runtime_error("the random source could not be initialised");
  std::array<unsigned char, 16> bits{};
  randombytes_buf(bits.data(), bits.size());
  std::string hex(bits.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bits.data(), bits.size());
  hex.pop_back();
  return hex;
}

bool message_key_matches(std::string_view expected, std::string_view given) {
  return !expected.empty() && expected.size() == given.size() &&
         sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace kestrova::bridge
