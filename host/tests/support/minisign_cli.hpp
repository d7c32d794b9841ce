// Real minisign keys and signatures, made with the minisign command-line tool at test time (no password on the
// test keys), in the forms the update service reads: base64 of the public-key file and of the signature file.
#pragma once

#include <sodium.h>

#include <string>

#include "temp_dir.hpp"

namespace kestrova::testing {

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

class MinisignKey {
 public:
  // A new key pair in `dir`, its files named after `name`.
  MinisignKey(const std::filesystem::path& dir, const std::string& name)
      : public_file_(dir / (name + ".pub")), secret_file_(dir / (name + ".key")) {
    run("minisign -G -W -f -p " + shell_quoted(public_file_) + " -s " + shell_quoted(secret_file_));
  }

  // base64 of the public-key file's text, as the build setting holds it.
  std::string public_key() const { return base64(read_text(public_file_)); }

  // The text of the signature file of `file`; prehashed ("ED") unless `legacy` ("Ed").
  std::string sign_file(const std::filesystem::path& file, const std::string& trusted_comment,
                        bool legacy = false) const {
    const std::filesystem::path signature = file.string() + ".minisig";
    run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quoted(secret_file_) + " -m " + shell_quoted(file) +
        " -x " + shell_quoted(signature) + " -t " + shell_quoted(trusted_comment));
    return read_text(signature);
  }

 private:
  std::filesystem::path public_file_;
  std::filesystem::path secret_file_;
};

}  // namespace kestrova::testing
