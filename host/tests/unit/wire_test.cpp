#include <gtest/gtest.h>

#include "bridge/errors.hpp"
#include "bridge/wire.hpp"

namespace kestrova::bridge {
namespace {

TEST(Arguments, ReadsRawBytesJsonOrNothing) {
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

TEST(MessageReply, CarriesJsonBytesAndErrorsAsText) {
  const struct {
    Response response;
    MessageKind kind;
    std::string_view text;
  } rows[] = {
      {Json{{"b", 1}, {"a", "é"}}, MessageKind::json, R"({"b":1,"a":"é"})"},
      {Json(nullptr), MessageKind::json, "null"},
      {Bytes{}, MessageKind::bytes, ""},
      {Bytes{0x00}, MessageKind::bytes, "AA=="},
      {Bytes{0xfb, 0xff}, MessageKind::bytes, "+/8="},
      {Bytes{'a', 'b', 'c'}, MessageKind::bytes, "YWJj"},
      {ErrorReply{"Command x not found"}, MessageKind::error, R"("Command x not found")"},
      {ErrorReply{"a \"quoted\"\nline"}, MessageKind::error, R"("a \"quoted\"\nline")"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const MessageReply reply = message_reply(row.response);
    EXPECT_EQ(reply.kind, row.kind);
    EXPECT_EQ(reply.text, row.text);
    // As the script message carries it: the kind's digit, then the text.
    EXPECT_EQ(message_reply_text(reply), std::to_string(static_cast<int>(row.kind)) + std::string(row.text));
  }
}

TEST(MessageKey, IsFreshHexAndComparedWhole) {
  const std::string key = new_message_key();
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(key, new_message_key());

  EXPECT_TRUE(message_key_matches(key, key));
  std::string other = key;
  other.back() = other.back() == '0' ? '1' : '0';
  EXPECT_FALSE(message_key_matches(key, other));
  EXPECT_FALSE(message_key_matches(key, key.substr(0, 31)));
  EXPECT_FALSE(message_key_matches(key, key + "0"));
  EXPECT_FALSE(message_key_matches(key, ""));
  EXPECT_FALSE(message_key_matches("", ""));
}

}  // namespace
}  // namespace kestrova::bridge
