// The wire form of a call under `invoke`: a POST on the private scheme whose body is the arguments (JSON text, or
// raw bytes when marked application/octet-stream); request headers travel with it, the key among them.
// The key, handed only to the transport script in top frames, keeps other frames from calling; a call without it is
// refused.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "bridge/ipc.hpp"

namespace kestrova::bridge {

// The request header that carries the key (names in lower case, as calls hold them).
inline constexpr std::string_view kKeyHeader = "kestrova-key";
inline constexpr std::string_view kNotABridgeMessage = "not a message of the command bridge";

// How deep arrays and objects may nest in a value the host takes from a page. Copying and writing out JSON
// recurse once per level, so a deeper value could exhaust a thread's stack.
inline constexpr std::size_t kMaxNesting = 128;

// Whether `value` nests arrays and objects deeper than `limit` levels (a scalar is level 0); looks no deeper than
// that, without recursion.
bool nested_deeper_than(const Json& value, std::size_t limit);

// "nested deeper than 128 levels".
std::string too_deep_text();

// Arguments of a call as sent: raw bytes when the body is marked as such, otherwise JSON text (an empty body means
// no arguments). Throws CommandError ("invalid JSON arguments: ...") on text that is not JSON or that nests
// deeper than kMaxNesting.
Payload parse_arguments(std::string_view content_type, std::string_view body);

// A fresh key for the calls of a process: 128 bits from the system's random source, in hex.
std::string new_message_key();
// Compares in constant time.
bool message_key_matches(std::string_view expected, std::string_view given);

}  // namespace kestrova::bridge
