// Builds small tar archives (ustar headers, with GNU long-name and pax records when asked) and gzips them, so
// tests can make exactly the entries a hostile or damaged archive would hold.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace kestrova::testing {

class TarWriter {
 public:
  TarWriter& file(const std::string& name, const std::string& data, unsigned mode = 0755) {
    return add(name, '0', data, "", mode);
  }
  TarWriter& directory(const std::string& name) { return add(name, '5', "", "", 0755); }
  TarWriter& symlink(const std::string& name, const std::string& target) { return add(name, '2', "", target, 0777); }
  TarWriter& hardlink(const std::string& name, const std::string& target) { return add(name, '1', "", target, 0644); }
  // An entry of any type flag (devices, FIFOs, ...).
  TarWriter& add(const std::string& name, char type, const std::string& data, const std::string& link,
                 unsigned mode) {
    if (name.size() > 100) add("././@LongLink", 'L', name + '\0', "", 0);
    header(name.substr(0, 100), type, data.size(), link, mode);
    body(data);
    return *this;
  }
  // A pax extended header that renames the next entry.
  TarWriter& pax_path(const std::string& path) {
    std::string record = " path=" + path + "\n";
    std::size_t length = record.size();
    while (std::to_string(length).size() + record.size() != length) length = std::to_string(length).size() + record.size();
    const std::string records = std::to_string(length) + record;
    header("PaxHeaders/x", 'x', records.size(), "", 0644);
    body(records);
    return *this;
  }

  std::vector<std::uint8_t> tar() const {
    std::vector<std::uint8_t> out = bytes_;
    out.resize(out.size() + 1024, 0);  // two zero blocks end the archive
    return out;
  }
  std::vector<std::uint8_t> gzip() const { return gzip_bytes(tar()); }

  static std::vector<std::uint8_t> gzip_bytes(const std::vector<std::uint8_t>& data) {
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw std::runtime_error("deflateInit2");
    std::vector<std::uint8_t> out(deflateBound(&z, data.size()) + 32);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (status != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
  }

 private:
  void header(const std::string& name, char type, std::size_t size, const std::string& link, unsigned mode) {
    std::uint8_t block[512] = {};
    auto put = [&block](std::size_t at, const std::string& text) { std::memcpy(block + at, text.data(), text.size()); };
    // Zero-padded octal digits and a NUL, filling `width` bytes.
    auto octal = [&block](std::size_t at, std::size_t width, unsigned long long value) {
      for (std::size_t i = width - 1; i-- > 0; value >>= 3) block[at + i] = static_cast<std::uint8_t>('0' + (value & 7));
      block[at + width - 1] = 0;
    };
    put(0, name);
    octal(100, 8, mode);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 0);
    block[156] = static_cast<std::uint8_t>(type);
    put(157, link.substr(0, 100));
    put(257, std::string("ustar\0" "00", 8));
    std::memset(block + 148, ' ', 8);
    unsigned sum = 0;
    for (std::uint8_t b : block) sum += b;
    octal(148, 7, sum);  // six digits, a NUL, and the space already there
    bytes_.insert(bytes_.end(), block, block + 512);
  }
  void body(const std::string& data) {
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    bytes_.resize((bytes_.size() + 511) / 512 * 512, 0);
  }

  std::vector<std::uint8_t> bytes_;
};

}  // namespace kestrova::testing
