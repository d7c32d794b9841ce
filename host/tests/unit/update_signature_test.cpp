// Minisign verification against real signatures made by the minisign tool at test time.
#include <gtest/gtest.h>

#include "../support/minisign_cli.hpp"
#include "../support/text_match.hpp"
#include "updater/minisign.hpp"

namespace kestrova::updater {
namespace {

using testing::base64;

// The keys and signatures are made once for the whole suite and are static, because each needs a
// run of the minisign tool. The tests only read them, so their order does not matter.
class MinisignVerification : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory comes first, since both keys and the signed file live in it. The teardown lets
    // go of the keys before the directory.
    dir = std::make_unique<kestrova::testing::TempDir>();
    maker = std::make_unique<kestrova::testing::MinisignKey>(dir->path(), "maker");
    other = std::make_unique<kestrova::testing::MinisignKey>(dir->path(), "other");
    // The signed file holds exactly the bytes of the archive string, so the tests can verify
    // against the string without reading the file.
    kestrova::testing::write_file(dir->path() / "archive.tar.gz", archive);
    prehashed = maker->sign_file(dir->path() / "archive.tar.gz", "timestamp:1 file:archive.tar.gz");
    legacy = maker->sign_file(dir->path() / "archive.tar.gz", "legacy signature", true);
    by_other = other->sign_file(dir->path() / "archive.tar.gz", "signed by someone else");
  }
  static void TearDownTestSuite() {
    maker.reset();
    other.reset();
    dir.reset();
  }

  // Gives "verified" or the text of the SignatureError, so that one table can hold both outcomes.
  // It drops the trusted comment that verify_minisign returns.
  static std::string verify(const std::string& key, const std::string& signature, std::string_view data) {
    try {
      verify_minisign(key, signature, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
      return "verified";
    } catch (const SignatureError& error) {
      return error.what();
    }
  }

  static inline const std::string archive = "the bytes of a release archive\n";
  static inline std::unique_ptr<kestrova::testing::TempDir> dir;
  static inline std::unique_ptr<kestrova::testing::MinisignKey> maker, other;
  static inline std::string prehashed, legacy, by_other;
};

// Replaces the trusted comment of a signature file, keeping its global signature.
std::string with_trusted_comment(const std::string& signature_file, const std::string& comment) {
  // The newline in the search text matters: the first line starts with "untrusted comment: ",
  // which contains "trusted comment: " and would match otherwise. The signature file must have
  // this line.
  const auto start = signature_file.find("\ntrusted comment: ") + std::string("\ntrusted comment: ").size();
  const auto end = signature_file.find('\n', start);
  return signature_file.substr(0, start) + comment + signature_file.substr(end);
}

TEST_F(MinisignVerification, AcceptsOnlyTheMakersSignatureOverTheSameBytes) {
  // The first line of a signature file is its untrusted comment, so the signature starts after the
  // first newline.
  EXPECT_EQ(prehashed.substr(prehashed.find('\n') + 1, 2), "RU");  // base64 of "ED": prehashed
  EXPECT_EQ(legacy.substr(legacy.find('\n') + 1, 2), "RW");       // "Ed": the legacy form
  // The base64 of the whole key file; its comment line names the key id in hex without leading zeros, so its
  // length varies from key to key.
  const std::string key = maker->public_key();
  // With an empty key, every row that uses it would report a missing public key instead of what it
  // tests.
  ASSERT_FALSE(key.empty());
  std::string altered = archive;
  // Flips the lowest bit of the fourth byte, turning the space after "the" into "!" and keeping
  // the length.
  altered[3] ^= 1;

  // Each failing row spoils one input and names the check that must notice it. Signatures are
  // passed as base64 of the whole signature file, so there are two layers: the damaged signature
  // line puts "RUS!" over the first four characters, which leaves the outer base64 valid and
  // breaks only the inner one. With the altered trusted comment the file's signature still holds,
  // and only the global signature fails.
  const struct {
    const char* what;
    std::string key, signature, data, result;
  } rows[] = {
      {"prehashed", key, base64(prehashed), archive, "verified"},
      {"legacy", key, base64(legacy), archive, "verified"},
      {"signature text ending without a newline", key, base64(prehashed.substr(0, prehashed.size() - 1)), archive,
       "verified"},
      {"other key", key, base64(by_other), archive, "the update was signed with another key …"},
      {"altered file, prehashed", key, base64(prehashed), altered,
       "the update signature does not match the downloaded archive"},
      {"altered file, legacy", key, base64(legacy), altered,
       "the update signature does not match the downloaded archive"},
      {"truncated file", key, base64(prehashed), archive.substr(1),
       "the update signature does not match the downloaded archive"},
      {"altered trusted comment", key, base64(with_trusted_comment(prehashed, "timestamp:2 file:archive.tar.gz")),
       archive, "the trusted comment of the update signature does not verify"},
      {"signature not base64", key, "not base64 at all!", archive, "the update signature is not valid base64"},
      {"signature file given as text, not base64", key, prehashed, archive,
       "the update signature is not valid base64"},
      {"base64 of something else", key, base64("hello"), archive, "the update signature is not a minisign signature"},
      {"signature line damaged", key,
       base64(prehashed.substr(0, prehashed.find('\n') + 1) + "RUS!" + prehashed.substr(prehashed.find('\n') + 5)),
       archive, "the update signature is not a minisign signature"},
      {"no public key", "", base64(prehashed), archive, "no public key is configured for verifying updates"},
      {"public key not base64", "RWS***", base64(prehashed), archive, "the update public key is not valid base64"},
      {"public key of another form", base64("untrusted comment: x\nAAAA\n"), base64(prehashed), archive,
       "the update public key is not a minisign public key"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_TRUE(testing::text_matches(verify(row.key, row.signature, row.data), row.result));
  }
}

TEST_F(MinisignVerification, ReturnsTheTrustedComment) {
  const std::string data = archive;
  // The result is the text given when signing, without the "trusted comment: " label.
  EXPECT_EQ(verify_minisign(maker->public_key(), base64(prehashed),
                            {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()}),
            "timestamp:1 file:archive.tar.gz");
}

}  // namespace
}  // namespace kestrova::updater
