/*
 * Reads one file command's input and turns it into values the file service can act on. A call with
 * a raw byte body has its named arguments rebuilt from headers, so the same readers serve both
 * forms. Options are looked up by name and checked for type on use, while paths go through a base
 * directory, link resolution and the scope test in that order. The directories and the scope are
 * built on first need and kept for the rest of the call.
 */
#include "services/fs/file_call.hpp"

#include <filesystem>
#include <vector>

#include "assets/page_lookup.hpp"
#include "bridge/errors.hpp"

namespace kestrova::services::files {

using bridge::Json;

Options::Options(const bridge::Args& args) : args_(args), value_(args.optional("options")) {
  if (value_ && !value_->is_object()) args.wrong_type("options", *value_, "a map");
}

// The fallback stands in for a missing or null member only; a value of another type, such as the
// text "true", is reported as an error.
bool Options::flag(std::string_view name, bool fallback) const {
  const Json* value = member(name);
  if (!value) return fallback;
  if (!value->is_boolean()) args_.wrong_type("options", *value, "a boolean");
  return value->get<bool>();
}

std::optional<std::uint64_t> Options::number(std::string_view name) const {
  const Json* value = member(name);
  if (!value) return std::nullopt;
  // A negative number is refused before the unsigned read, which would turn -1 into a huge value.
  // A float such as 2.0 is refused too.
  if (!value->is_number_unsigned() && !(value->is_number_integer() && value->get<std::int64_t>() >= 0))
    args_.wrong_type("options", *value, "u64");
  return value->get<std::uint64_t>();
}

std::optional<mode_t> Options::mode() const {
  const auto value = number("mode");
  // Keeps the permission, set-id and sticky bits and drops the file type, so 0100644 becomes 0644.
  return value ? std::optional<mode_t>(static_cast<mode_t>(*value & 07777)) : std::nullopt;
}

const Json* Options::member(std::string_view name) const {
  if (!value_) return nullptr;
  auto it = value_->find(name);
  return it == value_->end() || it->is_null() ? nullptr : &*it;
}

namespace {

// The named arguments of a call that sent raw bytes, read from its headers.
bridge::Payload header_arguments(const bridge::Invocation& call) {
  Json args = Json::object();
  // As sent: a path that is not UTF-8 is refused, never read as another name.
  if (const std::string* path = call.header("path")) args["path"] = assets::percent_decode_bytes(*path);
  // These two are parsed as JSON so that "7" arrives as a number. The path above is not, so a file
  // named "7" stays text.
  for (const char* key : {"options", "rid"}) {
    const std::string* text = call.header(key);
    if (!text) continue;
    Json value = Json::parse(assets::percent_decode(*text), nullptr, false);
    // Left as text when it is not JSON, so that the argument reader reports it.
    args[key] = value.is_discarded() ? Json(*text) : std::move(value);
  }
  return args;
}

}  // namespace

// The order of the members matters: args may refer to header_args_, and options refers to args, so
// each must exist before the next is built.
FileCall::FileCall(bridge::Request& request, const std::string& identifier)
    : request_(request),
      bytes_(std::get_if<bridge::Bytes>(&request.message.args)),
      header_args_(bytes_ ? header_arguments(request.message) : bridge::Payload()),
      args(bytes_ ? header_args_ : request.message.args, request.command),
      options(args),
      identifier_(identifier) {}

std::string FileCall::path(std::string_view key, std::string_view base_option, permissions::LastLink last) {
  const std::string given = args.string(key);
  if (given.find('\0') != std::string::npos) args.fail(key, "a path cannot hold a NUL character");
  if (!is_utf8(given)) args.fail(key, "a path must be UTF-8 text");
  std::string full = given;
  if (const auto base = options.number(base_option)) {
    // The range is tested before the cast, since 65537 would otherwise narrow to 1 and select
    // another directory.
    const auto directory = *base <= 0xffff ? dirs().base(static_cast<std::uint16_t>(*base)) : std::nullopt;
    if (!directory) throw bridge::CommandError("unknown base directory");
    full = platform::path::join(*directory, given);
  }
  // The scope test and the returned value both use this resolved form, so the command works on the
  // very path that was admitted.
  std::string resolved = permissions::resolve_path(full, std::filesystem::current_path().native(), last);
  // Named as the page gave it: where its links lead outside the scopes is not the page's to learn.
  if (!scope().admits(resolved)) throw bridge::CommandError(bridge::text::forbidden_path(full));
  return resolved;
}

std::string FileCall::data() const {
  if (bytes_) return std::string(bytes_->begin(), bytes_->end());
  const Json& value = args.required("data");
  if (value.is_string()) return value.get<std::string>();
  std::string out;
  if (value.is_array()) {
    out.reserve(value.size());
    for (const Json& byte : value) {
      // Each element must be a whole number from 0 to 255: [72, 105] gives "Hi", while 256, -1 and
      // 1.5 are refused.
      if (!byte.is_number_unsigned() && !byte.is_number_integer()) args.wrong_type("data", byte, "u8");
      const auto v = byte.get<std::int64_t>();
      if (v < 0 || v > 255) args.wrong_type("data", byte, "u8");
      out += static_cast<char>(v);
    }
    return out;
  }
  args.wrong_type("data", value, "a string or a list of bytes");
}

WriteMode FileCall::write_mode() const {
  return {.append = options.flag("append", false),
          .create = options.flag("create", true),
          .create_new = options.flag("createNew", false),
          .mode = options.mode()};
}

const platform::Dirs& FileCall::dirs() {
  if (!dirs_) dirs_ = platform::Dirs::from_environment(identifier_);
  return *dirs_;
}

const permissions::FileScope& FileCall::scope() {
  if (!scope_) {
    // A scope variable that names no known directory yields nothing here; the environment is read
    // only once a known one comes up.
    const auto lookup = [this](std::string_view name) -> std::optional<std::string> {
      const auto directory = permissions::scope_variable_directory(name);
      return directory ? dirs().base(*directory) : std::nullopt;
    };
    scope_.emplace(std::vector{request_.scope(), request_.runtime.permissions.global_scope("fs")}, lookup);
  }
  return *scope_;
}

}  // namespace kestrova::services::files
