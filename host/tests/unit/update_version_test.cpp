/*
 * Checks the two things an update decision rests on: the order of version strings, and the reading
 * of the JSON that describes a release. Version::parse either yields a comparable value or throws
 * VersionError. Release::read parses the version with the other fields and reports problems as
 * ReleaseError, whose texts are compared here, after which archive_for picks the URL and signature
 * for a target. The date check is also tested by itself through rfc3339_error.
 */
#include <gtest/gtest.h>

#include "../support/text_match.hpp"
#include "updater/release.hpp"
#include "updater/version.hpp"

namespace kestrova::updater {
namespace {

// Each row is a strict pair. Semantic versioning gives build metadata no weight in precedence, but
// here it breaks ties, so "0.0.5" is lower than "0.0.5+build.1" and the two are not equal. Its
// identifiers compare like those of a pre-release: 2 before 10, and numbers before words.
TEST(Version, OrdersReleasesBySemanticVersionRules) {
  const struct {
    const char* lower;
    const char* higher;
  } rows[] = {
      {"0.0.5", "0.0.6"},
      {"0.0.5", "v0.0.6"},
      {"0.0.9", "0.0.10"},        // numbers, not text
      {"0.9.9", "0.10.0"},
      {"1.99.99", "2.0.0"},
      {"1.0.0-alpha", "1.0.0"},   // a pre-release is lower than its release
      {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"},  // numeric identifiers before alphanumeric ones
      {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},
      {"1.0.0-beta", "1.0.0-beta+build"},
      {"0.0.5", "0.0.5+build.1"},  // then the build metadata, a version without it lowest
      {"0.0.5+build.2", "0.0.5+build.10"},
      {"0.0.5+1", "0.0.5+a"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.lower) + " < " + row.higher);
    const Version lower = Version::parse(row.lower), higher = Version::parse(row.higher);
    EXPECT_LT(lower, higher);
    EXPECT_GT(higher, lower);
    EXPECT_NE(lower, higher);
  }
}

TEST(Version, ReadsPrefixesAndParts) {
  EXPECT_EQ(Version::parse("v0.0.6"), Version::parse("0.0.6"));
  // More than one leading "v" is skipped, and to_string does not put the prefix back.
  EXPECT_EQ(Version::parse("vv1.2.3").to_string(), "1.2.3");
  const Version v = Version::parse("1.2.3-rc.1+linux.7");
  EXPECT_EQ(v.major, 1u);
  EXPECT_EQ(v.minor, 2u);
  EXPECT_EQ(v.patch, 3u);
  // Identifiers are split at the dots and kept as text, even the numeric ones.
  EXPECT_EQ(v.pre, (std::vector<std::string>{"rc", "1"}));
  EXPECT_EQ(v.build, (std::vector<std::string>{"linux", "7"}));
  EXPECT_EQ(v.to_string(), "1.2.3-rc.1+linux.7");
  // The largest 64-bit value is still read exactly; one more is refused in the next test.
  EXPECT_EQ(Version::parse("18446744073709551615.0.0").major, 18446744073709551615u);
}

TEST(Version, RefusesWhatIsNotASemanticVersion) {
  // Among these are missing and surplus parts, leading zeros in the core and in a pre-release
  // number, empty identifiers, a character outside the allowed set, surrounding spaces, and a
  // major number of 2^64, which must fail and not wrap around to 0.
  for (const char* text : {"", "v", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3-a..b",
                           "1.2.3+", "1.2.3-a_b", " 1.2.3", "1.2.3 ", "-1.2.3", "18446744073709551616.0.0"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(Version::parse(text), VersionError);
  }
}

TEST(ReleaseDescription, ReadsTheFieldsAndPicksTheArchiveOfTheTarget) {
  // In the flat form one URL and signature serve whatever target is asked for. The date is checked
  // but kept as written, and the signature stays in base64.
  const Release one = Release::read(
      R"({"version":"v0.0.6","notes":"Fixes","pub_date":"2024-05-01T12:30:00.5+02:00","url":"https://a/x.tar.gz","signature":"c2ln"})");
  EXPECT_EQ(one.version.to_string(), "0.0.6");
  EXPECT_EQ(one.notes, "Fixes");
  EXPECT_EQ(one.pub_date, "2024-05-01T12:30:00.5+02:00");
  EXPECT_EQ(one.archive_for("linux-x86_64").url, "https://a/x.tar.gz");
  EXPECT_EQ(one.archive_for("any-target").signature, "c2ln");

  // Once "platforms" is present it alone decides, and the url and signature beside it are ignored.
  const Release by_target = Release::read(R"({"name":"1.0.0","platforms":{
      "darwin-x86_64":{"url":"https://a/mac.tar.gz","signature":"bWFj"},
      "linux-x86_64":{"url":"https://a/linux.tar.gz","signature":"bGludXg="}},
      "url":"https://a/ignored","signature":"aWdub3JlZA=="})");
  EXPECT_EQ(by_target.version.to_string(), "1.0.0");  // "name" stands in for "version"
  EXPECT_EQ(by_target.notes, std::nullopt);
  EXPECT_EQ(by_target.pub_date, std::nullopt);
  EXPECT_EQ(by_target.archive_for("linux-x86_64").url, "https://a/linux.tar.gz");
  // The inner handler checks the text and throws again, so that EXPECT_THROW still sees the
  // exception; a call that does not throw fails the test as well.
  EXPECT_THROW(
      {
        try {
          by_target.archive_for("linux-aarch64");
        } catch (const ReleaseError& error) {
          EXPECT_STREQ(error.what(), "the platform `linux-aarch64` was not found on the response `platforms` object");
          throw;
        }
      },
      ReleaseError);
  // Holds only in a build for Linux on x86_64.
  EXPECT_EQ(current_target(), "linux-x86_64");
}

TEST(ReleaseDescription, NamesWhatMakesItUnreadable) {
  // The first row lacks both fields and names `url`, so that one is checked before `signature`. An
  // incomplete platform entry already fails in read, before any target is asked for.
  const struct {
    const char* body;
    const char* error;  // the whole text, or its start when it ends with "…"
  } rows[] = {
      {R"({"version":"0.0.6"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.0.6","signature":"c2ln"})", "the `url` field was not set on the updater response"},
      {R"({"version":"0.0.6","url":"https://a/x"})", "the `signature` field was not set on the updater response"},
      {R"({"version":"0.0.6","platforms":{"linux-x86_64":{"signature":"c2ln"}}})",
       "the `url` field was not set on the updater response"},
      {R"({"version":"0.0.6","pub_date":"2024-05-01","url":"u","signature":"s"})",
       "invalid value for `pub_date`: expected 'T' between the date and the time"},
      {R"({"version":"0.0.6","pub_date":"2024-02-30T00:00:00Z","url":"u","signature":"s"})",
       "invalid value for `pub_date`: the day is out of range"},
      {R"({"version":"0.0.6","pub_date":"2024-05-01T12:30:00","url":"u","signature":"s"})",
       "invalid value for `pub_date`: expected a time zone offset ('Z' or ±HH:MM)"},
      {R"({"version":"0.0.6","pub_date":"yesterday","url":"u","signature":"s"})",
       "invalid value for `pub_date`: expected a date of the form YYYY-MM-DD"},
      {R"({"url":"u","signature":"s"})", "the `version` field was not set on the updater response"},
      {R"({"version":"six","url":"u","signature":"s"})", "invalid value for `version`: …"},
      {R"({"version":6,"url":"u","signature":"s"})", "invalid value for `version`: expected a string"},
      {R"(["0.0.6"])", "the updater response is not a JSON object"},
      {"<html>Not found</html>", "the updater response is not JSON: …"},
      {"", "the updater response is not JSON: …"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    try {
      Release::read(row.body);
      ADD_FAILURE() << "read without an error";
    } catch (const ReleaseError& error) {
      // Only ReleaseError is caught, so a failure of the JSON parser has to arrive as that type
      // too.
      EXPECT_TRUE(testing::text_matches(error.what(), row.error));
    }
  }
}

TEST(ReleaseDescription, AcceptsTheRfc3339FormsAndRefusesOthers) {
  // Covers lower-case separators, a leap second, a fraction, and offsets up to +14:00. The year
  // 2000 has a 29 February because it divides by 400; 1900, in the list below, divides by 100 only
  // and has none.
  for (const char* good : {"2024-05-01T12:30:00Z", "2024-05-01t12:30:00z", "2024-02-29T23:59:60.123456+14:00",
                           "2000-02-29T00:00:00-00:30"}) {
    EXPECT_EQ(rfc3339_error(good), std::nullopt) << good;
  }
  for (const char* bad : {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-05-01 12:30:00Z",
                          "2024-05-01T24:00:00Z", "2024-05-01T12:30:00.Z", "2024-05-01T12:30:00+0200",
                          "2024-05-01T12:30:00Z ", "1900-02-29T00:00:00Z"}) {
    // Asks just for some error, not for a particular text.
    EXPECT_NE(rfc3339_error(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kestrova::updater
