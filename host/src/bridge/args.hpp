// Reading a command's named arguments, with the error texts a page sees when one is missing or malformed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/errors.hpp"
#include "bridge/ipc.hpp"

namespace kestrova::bridge {

// How a JSON value is named in a type error: "null", "boolean `true`", "integer `42`", "floating point `1.5`",
// "string \"x\"", "sequence", "map".
std::string describe_kind(const Json& value);

class Args {
 public:
  // `command` is the command's own name (for a service command, the part after "|").
  Args(const Payload& payload, std::string_view command) : payload_(payload), command_(command) {}

  // The value under `key`; throws the invalid-args error when the key is absent or the payload is bytes.
  const Json& required(std::string_view key) const;
  // The value under `key`, or nullptr when absent or null.
  const Json* optional(std::string_view key) const;

  std::string string(std::string_view key, std::string_view expected = "a string") const;
  std::optional<std::string> optional_string(std::string_view key) const;
  bool boolean(std::string_view key) const;
  std::uint32_t u32(std::string_view key) const;
  std::optional<std::uint64_t> optional_u64(std::string_view key) const;
  std::int64_t i64(std::string_view key) const;
  double number(std::string_view key) const;
  const Json& object(std::string_view key) const;

  [[noreturn]] void fail(std::string_view key, std::string_view reason) const;
  [[noreturn]] void wrong_type(std::string_view key, const Json& found, std::string_view expected) const;

  const Payload& payload() const { return payload_; }
  std::string_view command() const { return command_; }

 private:
  const Payload& payload_;
  std::string command_;
};

}  // namespace kestrova::bridge
