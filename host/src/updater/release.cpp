/*
 * Reads the JSON answer of an update server into a Release and picks the archive for a target from
 * it. Release::read checks the fields in order and throws ReleaseError at the first bad one, so a
 * Release it returns has a parsed version and either one archive for every target or a map of
 * archives by target. archive_for later chooses between these two forms, and current_target
 * supplies the map key for this build.
 */
#include "updater/release.hpp"

#include <nlohmann/json.hpp>

namespace kestrova::updater {

namespace {

using Json = nlohmann::json;

std::string field_not_set(std::string_view key) {
  return "the `" + std::string(key) + "` field was not set on the updater response";
}

// A missing field and a null one both give nullopt, which leaves the caller to decide whether the
// field is required. A value of another type throws even for an optional field.
std::optional<std::string> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw ReleaseError("invalid value for `" + std::string(key) + "`: expected a string");
  return it->get<std::string>();
}

ReleaseArchive read_archive(const Json& object) {
  auto url = optional_text(object, "url");
  if (!url) throw ReleaseError(field_not_set("url"));
  auto signature = optional_text(object, "signature");
  if (!signature) throw ReleaseError(field_not_set("signature"));
  return {std::move(*url), std::move(*signature)};
}

// Reads exactly count digits starting at an offset: offset 5 and count 2 in "2024-05" give 5. A
// text that is too short gives false, so success also proves that the text reaches that far. After
// a failure, out may hold part of a number.
bool digits(std::string_view s, std::size_t at, std::size_t count, int& out) {
  if (at + count > s.size()) return false;
  out = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

// The month must already be within 1 to 12, as it indexes the table. By the century rule, February
// has 28 days in 1900 and 29 in 2000.
int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Returns the reason a text is not a valid date and time, or nullopt when it is valid.
std::optional<std::string> rfc3339_error(std::string_view s) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The order matters: each size test stands before the character it protects, and && and || stop
  // at the first failure.
  if (!digits(s, 0, 4, year) || s.size() < 5 || s[4] != '-' || !digits(s, 5, 2, month) || s.size() < 8 ||
      s[7] != '-' || !digits(s, 8, 2, day))
    return "expected a date of the form YYYY-MM-DD";
  if (month < 1 || month > 12) return "the month is out of range";
  if (day < 1 || day > days_in_month(year, month)) return "the day is out of range";
  if (s.size() < 11 || (s[10] != 'T' && s[10] != 't')) return "expected 'T' between the date and the time";
  if (!digits(s, 11, 2, hour) || s.size() < 14 || s[13] != ':' || !digits(s, 14, 2, minute) || s.size() < 17 ||
      s[16] != ':' || !digits(s, 17, 2, second))
    return "expected a time of the form HH:MM:SS";
  if (hour > 23) return "the hour is out of range";
  if (minute > 59) return "the minute is out of range";
  // 60 is allowed because RFC 3339 permits a leap second.
  if (second > 60) return "the second is out of range";
  // The date, the 'T' and the time fill exactly 19 characters, and the checks above have proved
  // that they are there.
  std::size_t at = 19;
  if (at < s.size() && s[at] == '.') {
    // Remembers where the fraction begins, so that a point without digits, as in "12:00:00.Z", is
    // refused.
    const std::size_t start = ++at;
    while (at < s.size() && s[at] >= '0' && s[at] <= '9') ++at;
    if (at == start) return "expected digits after the decimal point";
  }
  if (at >= s.size()) return "expected a time zone offset ('Z' or ±HH:MM)";
  if (s[at] == 'Z' || s[at] == 'z') {
    ++at;
  } else if (s[at] == '+' || s[at] == '-') {
    int off_hour = 0, off_minute = 0;
    if (!digits(s, at + 1, 2, off_hour) || at + 3 >= s.size() || s[at + 3] != ':' ||
        !digits(s, at + 4, 2, off_minute))
      return "expected a time zone offset of the form ±HH:MM";
    if (off_hour > 23 || off_minute > 59) return "the time zone offset is out of range";
    // The sign and HH:MM, as in "+05:30", are six characters.
    at += 6;
  } else {
    return "expected a time zone offset ('Z' or ±HH:MM)";
  }
  if (at != s.size()) return "unexpected characters after the date and time";
  return std::nullopt;
}

Release Release::read(std::string_view json_text) {
  Json json;
  try {
    json = Json::parse(json_text);
  } catch (const Json::parse_error& error) {
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] "; the page needs only the reason.
    std::string what = error.what();
    if (const auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
      what.erase(0, close + 2);
    throw ReleaseError("the updater response is not JSON: " + what);
  }
  if (!json.is_object()) throw ReleaseError("the updater response is not a JSON object");

  Release release;
  auto version = optional_text(json, "version");
  // The name stands in only when version is missing or null; a version of the wrong type has
  // already thrown. Later errors speak of `version` in both cases.
  if (!version) version = optional_text(json, "name");
  if (!version) throw ReleaseError(field_not_set("version"));
  try {
    release.version = Version::parse(*version);
  } catch (const VersionError& error) {
    throw ReleaseError("invalid value for `version`: " + std::string(error.what()));
  }
  // The text is kept as the server wrote it beside the parsed form. It is moved only now because
  // the parsing above still needed it.
  release.version_text = std::move(*version);
  release.notes = optional_text(json, "notes");
  release.pub_date = optional_text(json, "pub_date");
  if (release.pub_date) {
    // The date is only checked, not converted; the release keeps its text.
    if (auto error = rfc3339_error(*release.pub_date)) throw ReleaseError("invalid value for `pub_date`: " + *error);
  }

  const auto platforms = json.find("platforms");
  // A platforms object, even an empty one, decides the form: the top-level url and signature are
  // then not read. Without it, or when it is null, they are required.
  if (platforms != json.end() && !platforms->is_null()) {
    if (!platforms->is_object()) throw ReleaseError("invalid value for `platforms`: expected an object");
    // Every entry is read, so one damaged platform refuses the whole response, even for a target
    // that would not use it.
    for (const auto& [target, entry] : platforms->items()) {
      if (!entry.is_object()) throw ReleaseError("invalid value for `platforms." + target + "`: expected an object");
      release.platforms.emplace(target, read_archive(entry));
    }
  } else {
    release.archive = read_archive(json);
  }
  return release;
}

const ReleaseArchive& Release::archive_for(std::string_view target) const {
  // A single archive serves every target, so the name is not checked against anything. The
  // returned reference points into this Release and is valid only as long as it is.
  if (archive) return *archive;
  const auto it = platforms.find(target);
  if (it == platforms.end())
    throw ReleaseError("the platform `" + std::string(target) + "` was not found on the response `platforms` object");
  return it->second;
}

// Chosen when the program is compiled, not from the machine it runs on: a 32-bit x86 build on a
// 64-bit system still asks for "linux-i686".
std::string_view current_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
#error "unknown processor architecture: add its update target"
#endif
}

}  // namespace kestrova::updater
