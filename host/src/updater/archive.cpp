/*
 * Turns the bytes of a compressed update into a list of checked entries held in memory; nothing
 * here writes to disk. read_bundle_archive inflates the whole gzip stream first, then read_tar
 * walks the result in 512-byte blocks and checks an entry before it joins the list. Names that
 * arrive in entries of their own wait in two optionals for the next real entry. A failed check
 * throws ArchiveError, so the caller gets no partial list.
 */
#include "updater/archive.hpp"

#include <zlib.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace kestrova::updater {

namespace {

constexpr std::size_t kBlock = 512;

struct Inflater {
  z_stream stream{};
  Inflater() {
    // Adding 16 to the window bits makes zlib expect a gzip header and trailer, so it also
    // compares each member's checksum and length. If this throws, the destructor does not run,
    // because the object was never complete.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) throw ArchiveError("the update archive cannot be inflated");
  }
  ~Inflater() { inflateEnd(&stream); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
};

// A text field of the header, cut at its first NUL. A field that fills its whole width has no NUL;
// find then gives npos and substr keeps all of it. The view points into the header and copies
// nothing.
std::string_view field(std::span<const std::uint8_t> header, std::size_t offset, std::size_t length) {
  const auto* begin = reinterpret_cast<const char*>(header.data() + offset);
  const std::string_view all(begin, length);
  return all.substr(0, all.find('\0'));
}

// Octal digits (spaces and NULs around them allowed), or the base-256 form for large values.
std::uint64_t number(std::span<const std::uint8_t> header, std::size_t offset, std::size_t length) {
  // The top bit of the first byte marks the base-256 form: the low six bits of that byte and all
  // bytes after it form one big-endian number.
  if (header[offset] & 0x80) {
    std::uint64_t value = header[offset] & 0x3f;
    for (std::size_t i = 1; i < length; ++i) {
      // Below 2^55 the shift by 8 stays below 2^63, so the result also fits a signed 64-bit
      // integer, which checksum_matches relies on.
      if (value >> 55) throw ArchiveError("the update archive holds a number that is too large");
      value = (value << 8) | header[offset + i];
    }
    return value;
  }
  std::string_view text = field(header, offset, length);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // A field left empty after trimming counts as 0. For example, "0000644" gives 6*64 + 4*8 + 4 =
  // 420. A space between digits is refused, since only the ends were trimmed.
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') throw ArchiveError("the update archive has a damaged entry header");
    if (value >> 60) throw ArchiveError("the update archive holds a number that is too large");
    value = value * 8 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

bool checksum_matches(std::span<const std::uint8_t> header) {
  const std::uint64_t stored = number(header, 148, 8);
  std::uint64_t unsigned_sum = 0;
  std::int64_t signed_sum = 0;
  for (std::size_t i = 0; i < kBlock; ++i) {
    // The checksum was computed with its own eight bytes taken as spaces, so they add 8 * 32 = 256
    // here whatever they hold.
    const std::uint8_t byte = i >= 148 && i < 156 ? ' ' : header[i];
    unsigned_sum += byte;
    // Some old tar writers summed the bytes as signed chars, so either sum is accepted. The two
    // differ only for bytes of 0x80 and above: 0xE9 adds 233 to one and -23 to the other.
    signed_sum += static_cast<std::int8_t>(byte);
  }
  return stored == unsigned_sum || static_cast<std::int64_t>(stored) == signed_sum;
}

// The values of a pax extended header ("{length} {key}={value}\n" records) that this reader uses.
void read_pax(std::string_view records, std::optional<std::string>& path, std::optional<std::string>& link) {
  // The length counts the whole record, its own digits and the newline included. In "12
  // path=a/b\n" the space is at 2, the record text is the 8 characters from 3 on, and 12
  // characters are then removed.
  while (!records.empty()) {
    const auto space = records.find(' ');
    std::size_t length = 0;
    for (std::size_t i = 0; i < space && space != std::string_view::npos; ++i) {
      if (records[i] < '0' || records[i] > '9') throw ArchiveError("the update archive has a damaged pax header");
      length = length * 10 + static_cast<std::size_t>(records[i] - '0');
    }
    // The length must reach past the space to a newline within the data. This keeps the
    // subtraction below from wrapping and makes each round consume something.
    if (space == std::string_view::npos || length <= space + 1 || length > records.size() ||
        records[length - 1] != '\n')
      throw ArchiveError("the update archive has a damaged pax header");
    const std::string_view record = records.substr(space + 1, length - space - 2);
    const auto equals = record.find('=');
    if (equals == std::string_view::npos) throw ArchiveError("the update archive has a damaged pax header");
    const std::string_view key = record.substr(0, equals);
    // Only the first '=' separates, so a value may contain more of them. A later record with the
    // same key replaces the earlier one.
    if (key == "path") path = std::string(record.substr(equals + 1));
    if (key == "linkpath") link = std::string(record.substr(equals + 1));
    records.remove_prefix(length);
  }
}

// Splits at slashes and drops empty and "." parts: "./a//b/" gives "a" and "b". A ".." is kept, so
// that the callers can judge it.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  while (!path.empty()) {
    const auto slash = path.find('/');
    const std::string_view part = path.substr(0, slash);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
  }
  return parts;
}

void check_path(std::string_view path, std::string_view what) {
  if (path.empty()) throw ArchiveError("the update archive holds an entry without a name");
  if (path.starts_with('/'))
    throw ArchiveError("the update archive holds an absolute " + std::string(what) + ": " + std::string(path));
  const auto parts = components(path);
  // Compares whole components, so a name such as "a..b" passes while "a/../b" does not.
  if (std::find(parts.begin(), parts.end(), "..") != parts.end())
    throw ArchiveError("the update archive holds a " + std::string(what) + " with \"..\": " + std::string(path));
}

// A symbolic link's target, resolved from the link's directory, must stay inside the link's bundle (the first
// component of the link's path). A link at the top level is the bundle itself: its directory is already outside.
void check_symlink(const ArchiveEntry& entry) {
  // Needs entry.parts filled and already free of "..", so check_path must run first. For the link
  // b/x/l, the target "../y" starts in {x}, steps up to the bundle and ends at {y}; "../../y"
  // meets a second ".." with nothing left to pop and escapes.
  bool escapes = entry.parts.size() < 2 || entry.link_target.starts_with('/');
  std::vector<std::string> at;  // the link's directory below the bundle
  // With fewer than two parts, begin + 1 would lie beyond end - 1, which is no valid range; with
  // exactly two, the link sits directly in the bundle and the list stays empty.
  if (entry.parts.size() > 2) at.assign(entry.parts.begin() + 1, entry.parts.end() - 1);
  for (auto& part : components(entry.link_target)) {
    if (escapes) break;
    if (part != "..") {
      at.push_back(std::move(part));
    } else if (at.empty()) {
      escapes = true;
    } else {
      at.pop_back();
    }
  }
  if (escapes)
    throw ArchiveError("the update archive holds a link that points outside the bundle: " + entry.path + " -> " +
                       entry.link_target);
}

}  // namespace

std::string size_text(std::uint64_t bytes) {
  // Picks the largest unit that divides evenly: 1536 KiB stays in KiB, and 1536 bytes stay bytes.
  // Zero divides by everything, so it is excluded to read "0 bytes".
  if (bytes != 0 && bytes % (1 << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes != 0 && bytes % (1 << 10) == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::vector<std::uint8_t> gunzip(std::span<const std::uint8_t> compressed, std::uint64_t limit) {
  if (compressed.size() < 2 || compressed[0] != 0x1f || compressed[1] != 0x8b)
    throw ArchiveError("the update archive is not gzip-compressed");
  Inflater inflater;
  z_stream& z = inflater.stream;
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  std::vector<std::uint8_t> out;
  std::uint8_t buffer[65536];
  for (;;) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    const int status = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = sizeof buffer - z.avail_out;
    // The right side is the room left, held at 0 instead of wrapping. With a limit of 100000 and
    // 65536 bytes stored, 34464 more fit. Testing before the insert keeps the output from ever
    // exceeding the limit.
    if (produced > limit - std::min<std::uint64_t>(limit, out.size()))
      throw ArchiveTooLarge("the update archive unpacks to more than " + size_text(limit));
    out.insert(out.end(), buffer, buffer + produced);
    if (status == Z_STREAM_END) {
      if (z.avail_in == 0) return out;
      if (z.avail_in < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b)
        throw ArchiveError("the update archive has data after its end");
      // The reset leaves the input position alone, so inflating goes on at the next member, and
      // its output is appended to the same buffer.
      inflateReset(&z);  // another gzip member follows
      continue;
    }
    // zlib reports Z_BUF_ERROR when it can make no progress; with no input left, the data stopped
    // before the end of its member.
    if (status == Z_BUF_ERROR && z.avail_in == 0) throw ArchiveError("the update archive is truncated");
    if (status != Z_OK) throw ArchiveError("the update archive is not valid gzip data");
  }
}

std::vector<ArchiveEntry> read_tar(std::span<const std::uint8_t> tar) {
  std::vector<ArchiveEntry> entries;
  // Set by a name entry and used by the next real entry, so they must outlive one round of the
  // loop.
  std::optional<std::string> long_path, long_link;
  std::size_t at = 0;
  while (at + kBlock <= tar.size()) {
    const auto header = tar.subspan(at, kBlock);
    // One block of zeros ends the reading; what follows it is not looked at. This test comes
    // before the checksum, which a zero block would fail.
    if (std::all_of(header.begin(), header.end(), [](std::uint8_t b) { return b == 0; })) return entries;
    if (!checksum_matches(header)) throw ArchiveError("the update archive has a damaged entry header");
    const std::uint64_t size = number(header, 124, 12);
    const char type = static_cast<char>(header[156]);
    at += kBlock;
    // The loop condition guarantees that at is within the data here, so the subtraction cannot
    // wrap, and the body below stays inside it.
    if (size > tar.size() - at) throw ArchiveError("the update archive is truncated");
    const auto body = tar.subspan(at, static_cast<std::size_t>(size));
    // Bodies are padded to whole blocks: 1000 bytes advance by 1024, and 0 bytes by nothing.
    // Advancing before the switch lets its continue statements land on the next header.
    at += (static_cast<std::size_t>(size) + kBlock - 1) / kBlock * kBlock;

    const std::string_view body_text(reinterpret_cast<const char*>(body.data()), body.size());
    switch (type) {
      case 'L': long_path = std::string(body_text.substr(0, body_text.find('\0'))); continue;
      case 'K': long_link = std::string(body_text.substr(0, body_text.find('\0'))); continue;
      case 'x': read_pax(body_text, long_path, long_link); continue;
      case 'g': continue;  // global pax records: nothing this reader uses
      default: break;
    }

    ArchiveEntry entry;
    // Only the POSIX magic, "ustar" with a NUL after it, makes the prefix field valid. GNU headers
    // have a space there and use those bytes for other things.
    const bool posix = field(header, 257, 6) == "ustar" && header[262] == 0;
    std::string name(field(header, 0, 100));
    if (posix && !field(header, 345, 155).empty()) name = std::string(field(header, 345, 155)) + "/" + name;
    // A long name replaces the header's name and prefix together; both are then reset so that they
    // do not carry over to a later entry.
    entry.path = long_path.value_or(name);
    entry.link_target = long_link.value_or(std::string(field(header, 157, 100)));
    long_path.reset();
    long_link.reset();
    entry.mode = static_cast<std::uint32_t>(number(header, 100, 8) & 07777);
    switch (type) {
      // A NUL type is the old form of a regular file, and '7', a contiguous file, is read as one
      // too.
      case '0': case '\0': case '7': entry.kind = ArchiveEntry::Kind::file; break;
      case '1': entry.kind = ArchiveEntry::Kind::hardlink; break;
      case '2': entry.kind = ArchiveEntry::Kind::symlink; break;
      case '5': entry.kind = ArchiveEntry::Kind::directory; break;
      default:
        throw ArchiveError("the update archive holds an entry of an unsupported kind ('" + std::string(1, type) +
                           "'): " + entry.path);
    }
    check_path(entry.path, "path");
    entry.parts = components(entry.path);
    if (entry.kind == ArchiveEntry::Kind::symlink) check_symlink(entry);
    // A hard link names its target from the archive's root, so the target follows the rules of an
    // entry path; a symbolic link's target is relative to the link's directory.
    if (entry.kind == ArchiveEntry::Kind::hardlink) check_path(entry.link_target, "link target");
    if (entry.kind == ArchiveEntry::Kind::file) entry.data.assign(body.begin(), body.end());
    entries.push_back(std::move(entry));
  }
  // Reached when no zero block ended the archive. Stopping exactly at the end is accepted; a
  // partial header or missing padding is not.
  if (at != tar.size()) throw ArchiveError("the update archive is truncated");
  return entries;
}

std::vector<ArchiveEntry> read_bundle_archive(std::span<const std::uint8_t> archive, std::uint64_t unpacked_limit) {
  // Room for the entry headers and the padding of the tar format beside a file of the largest size.
  constexpr std::uint64_t kTarOverhead = 64 * 1024;
  std::vector<std::uint8_t> tar;
  try {
    tar = gunzip(archive, unpacked_limit + kTarOverhead);
  } catch (const ArchiveTooLarge&) {
    // Names the caller's limit, not the enlarged one: 512 MiB would otherwise be reported as
    // "524352 KiB".
    throw ArchiveTooLarge("the update archive unpacks to more than " + size_text(unpacked_limit));
  }
  auto entries = read_tar(tar);
  // The added room would let a file slightly over the limit through gunzip, so each file is
  // measured again by itself.
  for (const auto& entry : entries)
    if (entry.data.size() > unpacked_limit)
      throw ArchiveError("the update archive holds a file larger than " + size_text(unpacked_limit) + ": " +
                         entry.path);
  return entries;
}

}  // namespace kestrova::updater
