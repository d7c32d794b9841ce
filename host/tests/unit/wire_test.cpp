/*
 * Checks how argument bodies are turned into values and how message keys are made and compared.
 * The content type picks the form: an octet-stream body comes back as raw bytes, while a JSON or
 * empty type gives a JSON value, with an empty body read as an empty object. Bad JSON has to
 * surface as a CommandError whose text starts with a fixed prefix, so rewording that message
 * breaks these tests.
 */
#include <gtest/gtest.h>

#include "bridge/errors.hpp"
#include "bridge/wire.hpp"

namespace kestrova::bridge {
namespace {

TEST(Arguments, ReadsRawBytesJsonOrNothing) {
  // The explicit length keeps the leading zero byte; without it the string would end there and be
  // empty.
  const std::string binary("\x00\xff{\"a\"", 6);
  EXPECT_EQ(std::get<Bytes>(parse_arguments("application/octet-stream", binary)), Bytes(binary.begin(), binary.end()));
  EXPECT_EQ(std::get<Json>(parse_arguments("application/json", "")), Json::object());
  EXPECT_EQ(std::get<Json>(parse_arguments("", "")), Json::object());
  EXPECT_EQ(std::get<Json>(parse_arguments("application/json", "null")), Json(nullptr));
  // Key order as sent, not sorted.
  EXPECT_EQ(to_text(std::get<Json>(parse_arguments("application/json", R"({"z":1,"a":[true]})"))),
            R"({"z":1,"a":[true]})");
}

TEST(Arguments, RefusesTextThatIsNotJson) {
  // The last body is a valid value followed by more text, so parsing must consume the whole body.
  for (const std::string_view body : {"{", "{name: 1}", "\"unterminated", "1 2"}) {
    SCOPED_TRACE(body);
    try {
      parse_arguments("application/json", body);
      ADD_FAILURE() << "accepted";
    } catch (const CommandError& error) {
      EXPECT_TRUE(std::string_view(error.what()).starts_with("invalid JSON arguments: ")) << error.what();
    }
  }
}

// Copying and writing out JSON recurse once per level, so a value nested deeper than the limit is refused as it
// arrives, before anything does either.
TEST(Arguments, RefusesNestingDeeperThanTheLimit) {
  const auto arrays = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  EXPECT_TRUE(std::holds_alternative<Json>(parse_arguments("application/json", arrays(kMaxNesting))));
  // Built from the inside out; the scalar 1 adds no level, so 128 wraps give exactly 128 levels.
  std::string objects = "1";
  for (std::size_t i = 0; i < kMaxNesting; ++i) objects = "{\"a\":" + objects + "}";
  EXPECT_TRUE(std::holds_alternative<Json>(parse_arguments("application/json", objects)));

  for (const std::string& body : {arrays(kMaxNesting + 1), "{\"a\":" + objects + "}", arrays(100'000)}) {
    SCOPED_TRACE(body.size());
    try {
      parse_arguments("application/json", body);
      ADD_FAILURE() << "accepted";
    } catch (const CommandError& error) {
      EXPECT_EQ(std::string(error.what()), "invalid JSON arguments: nested deeper than 128 levels");
    }
  }
}

TEST(MessageKey, IsFreshHexAndComparedWhole) {
  const std::string key = new_message_key();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(key, new_message_key());

  EXPECT_TRUE(message_key_matches(key, key));
  std::string other = key;
  // Changing only the last digit catches a comparison that stops early.
  other.back() = other.back() == '0' ? '1' : '0';
  EXPECT_FALSE(message_key_matches(key, other));
  EXPECT_FALSE(message_key_matches(key, key.substr(0, 31)));
  EXPECT_FALSE(message_key_matches(key, key + "0"));
  EXPECT_FALSE(message_key_matches(key, ""));
  // Equal strings, yet refused: an empty key matches nothing, not even itself.
  EXPECT_FALSE(message_key_matches("", ""));
}

}  // namespace
}  // namespace kestrova::bridge
