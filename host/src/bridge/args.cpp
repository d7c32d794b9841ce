/*
 * Typed readers over a command's payload. Each one fetches its value through required or optional,
 * checks the JSON kind and converts it. A mismatch goes through wrong_type to fail, which throws
 * CommandError and does not return, so the conversion after a check can rely on the kind.
 * References and pointers handed out lead into the payload, which Args does not own and which must
 * outlive them.
 */
#include "bridge/args.hpp"

#include <limits>

namespace kestrova::bridge {

std::string describe_kind(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "integer `" + value.dump() + "`";
    case Json::value_t::number_float: return "floating point `" + value.dump() + "`";
    case Json::value_t::string: return "string " + to_text(value);
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    case Json::value_t::binary: return "byte array";
    case Json::value_t::discarded: break;
  }
  return "unknown";
}

void Args::fail(std::string_view key, std::string_view reason) const {
  throw CommandError(text::invalid_args(key, command_, reason));
}

void Args::wrong_type(std::string_view key, const Json& found, std::string_view expected) const {
  fail(key, text::invalid_type(describe_kind(found), expected));
}

// A bytes payload, a payload that is not an object, an absent key and an explicit null all give
// nullptr. A value of the wrong kind is not treated as absent: the optional readers still throw
// for it.
const Json* Args::optional(std::string_view key) const {
  const Json* args = std::get_if<Json>(&payload_);
  if (!args || !args->is_object()) return nullptr;
  auto it = args->find(key);
  if (it == args->end() || it->is_null()) return nullptr;
  return &*it;
}

// A null under the key is returned as a value, so a reader such as string reports a wrong type for
// it and not a missing key.
const Json& Args::required(std::string_view key) const {
  const Json* args = std::get_if<Json>(&payload_);
  if (!args) fail(key, text::bytes_payload(command_, key));
  if (args->is_object()) {
    auto it = args->find(key);
    if (it != args->end()) return *it;
  }
  fail(key, text::missing_key(command_, key));
}

std::string Args::string(std::string_view key, std::string_view expected) const {
  const Json& value = required(key);
  if (!value.is_string()) wrong_type(key, value, expected);
  return value.get<std::string>();
}

std::optional<std::string> Args::optional_string(std::string_view key) const {
  const Json* value = optional(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrong_type(key, *value, "a string");
  return value->get<std::string>();
}

bool Args::boolean(std::string_view key) const {
  const Json& value = required(key);
  if (!value.is_boolean()) wrong_type(key, value, "a boolean");
  return value.get<bool>();
}

namespace {
// A whole number that is not negative, whichever of the two integer forms the JSON value holds.
bool is_unsigned(const Json& value) {
  // The unsigned form is tested first, so a value above the int64 range passes without being read
  // as a signed number, where it could turn negative.
  return value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0);
}
}  // namespace

std::uint32_t Args::u32(std::string_view key) const {
  const Json& value = required(key);
  // The sign is tested before the conversion, since -1 read as uint64 would wrap. 4294967295
  // passes, 4294967296 is refused.
  if (!is_unsigned(value) || value.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
    wrong_type(key, value, "u32");
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

std::optional<std::uint64_t> Args::optional_u64(std::string_view key) const {
  const Json* value = optional(key);
  if (!value) return std::nullopt;
  if (!is_unsigned(*value)) wrong_type(key, *value, "u64");
  return value->get<std::uint64_t>();
}

std::int64_t Args::i64(std::string_view key) const {
  const Json& value = required(key);
  if (!value.is_number_integer()) wrong_type(key, value, "i64");
  return value.get<std::int64_t>();
}

double Args::number(std::string_view key) const {
  const Json& value = required(key);
  // Integers are accepted too: 3 is read as 3.0.
  if (!value.is_number()) wrong_type(key, value, "f64");
  return value.get<double>();
}

const Json& Args::object(std::string_view key) const {
  const Json& value = required(key);
  if (!value.is_object()) wrong_type(key, value, "a map");
  return value;
}

}  // namespace kestrova::bridge
