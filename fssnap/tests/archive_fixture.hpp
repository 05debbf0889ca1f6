#pragma once
// Archives for tests: hand-made zips with any stored names, DOS times and
// flags (stored members, no zip64), and archives made by the installed
// tools (zip, 7zz, tar, bsdtar, gzip, bzip2, compress) from a folder.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qv::testing {

struct ZipFixtureEntry {
  std::string name;  // stored bytes, exactly
  std::string data;
  uint32_t dos_time = 0x00210000;  // 1980-01-01 00:00:00
  uint16_t flags = 0;              // general purpose bits (1: encrypted, 0x800: UTF-8)
  uint16_t method = 0;             // stored; the data is written as given whatever the method
  // A damaged entry: the uncompressed size and CRC-32 recorded in place of
  // the data's own.
  std::optional<uint32_t> listed_size = std::nullopt;
  std::optional<uint32_t> listed_crc = std::nullopt;
};

inline uint32_t fixture_crc32(std::string_view data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Writes a zip of the entries (no zip64: the end record holds the entry
// count's low 16 bits, as some writers do); `prefix` bytes go in front of
// it (as in a self-extracting archive).
inline void write_zip(const std::string& path, const std::vector<ZipFixtureEntry>& entries,
                      std::string_view prefix = {}) {
  std::string out(prefix), directory;
  auto u16 = [](std::string& s, uint32_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto u32 = [&](std::string& s, uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  for (const ZipFixtureEntry& e : entries) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = e.listed_crc.value_or(fixture_crc32(e.data));
    const uint32_t size = e.listed_size.value_or(static_cast<uint32_t>(e.data.size()));
    u32(out, 0x04034b50);
    u16(out, 20);
    u16(out, e.flags);
    u16(out, e.method);
    u16(out, e.dos_time & 0xFFFF);
    u16(out, e.dos_time >> 16);
    u32(out, crc);
    u32(out, static_cast<uint32_t>(e.data.size()));
    u32(out, size);
    u16(out, static_cast<uint32_t>(e.name.size()));
    u16(out, 0);
    out += e.name;
    out += e.data;

    u32(directory, 0x02014b50);
    u16(directory, 0x031E);
    u16(directory, 20);
    u16(directory, e.flags);
    u16(directory, e.method);
    u16(directory, e.dos_time & 0xFFFF);
    u16(directory, e.dos_time >> 16);
    u32(directory, crc);
    u32(directory, static_cast<uint32_t>(e.data.size()));
    u32(directory, size);
    u16(directory, static_cast<uint32_t>(e.name.size()));
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u16(directory, 0);
    u32(directory, 0);
    u32(directory, offset);
    directory += e.name;
  }
  const uint32_t cd_offset = static_cast<uint32_t>(out.size());
  out += directory;
  u32(out, 0x06054b50);
  u16(out, 0);
  u16(out, 0);
  u16(out, static_cast<uint32_t>(entries.size() & 0xFFFF));
  u16(out, static_cast<uint32_t>(entries.size() & 0xFFFF));
  u32(out, static_cast<uint32_t>(directory.size()));
  u32(out, cd_offset);
  u16(out, 0);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw std::runtime_error("cannot create " + path);
  std::fwrite(out.data(), 1, out.size(), f);
  std::fclose(f);
}

// One tar member in pax form: an extended header carrying the whole path
// (so a name of any length is stored), then the ustar header and the data,
// padded to the 512-byte blocks. A tar ends with tar_end().
inline std::string tar_member(std::string_view name, std::string_view data) {
  auto header = [](std::string_view short_name, char type, uint64_t size) {
    std::string h(512, '\0');
    auto put = [&](size_t at, std::string_view text) { h.replace(at, text.size(), text); };
    auto octal = [](uint64_t v, size_t width) {
      std::string digits(width - 1, '0');
      for (size_t i = width - 1; i-- > 0 && v; v >>= 3) digits[i] = static_cast<char>('0' + (v & 7));
      return digits;
    };
    put(0, short_name.substr(0, 99));
    put(100, octal(0644, 8));
    put(108, octal(0, 8));
    put(116, octal(0, 8));
    put(124, octal(size, 12));
    put(136, octal(1700000000, 12));
    put(148, "        ");
    h[156] = type;
    put(257, std::string_view("ustar\0" "00", 8));
    unsigned sum = 0;
    for (unsigned char c : h) sum += c;
    put(148, octal(sum, 7));
    return h;
  };
  auto padded = [](std::string block) {
    block.resize((block.size() + 511) / 512 * 512, '\0');
    return block;
  };
  // "<length> path=<name>\n", the length counting its own digits.
  const std::string body = " path=" + std::string(name) + "\n";
  size_t length = body.size() + 1;
  while (std::to_string(length).size() + body.size() != length) ++length;
  const std::string record = std::to_string(length) + body;
  return header("PaxHeader", 'x', record.size()) + padded(record) + header("member", '0', data.size()) +
         padded(std::string(data));
}

inline std::string tar_end() { return std::string(1024, '\0'); }

// Runs a shell command in `dir`; throws when it fails.
inline void shell(const std::string& dir, const std::string& command) {
  std::string full = "cd '" + dir + "' && (" + command + ") >/dev/null 2>&1";
  if (std::system(full.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

// The packed DOS value of a date and time.
constexpr uint32_t dos_value(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                             uint32_t second) {
  return ((year - 1980) << 25) | (month << 21) | (day << 16) | (hour << 11) | (minute << 5) | (second / 2);
}

}  // namespace qv::testing
