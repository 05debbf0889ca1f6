#pragma once
// Helpers of the snapshot-file tests: a scratch folder, whole-file access,
// zip archives built in one call, and external tools run when present.

#include "fstree/io/zip_reader.hpp"
#include "fstree/io/zip_writer.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "qvtest/scratch_dir.hpp"

namespace qv::test {

using ScratchDir = qv::testing::ScratchDir;

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

struct MemberSpec {
  std::string name;
  ZipMemberOptions options;
  std::string data;
};

// Writes the members into a new archive at `path`; fails the test on an error.
inline void write_zip(const std::string& path, const std::vector<MemberSpec>& members) {
  auto zip = ZipWriter::create(path);
  ASSERT_TRUE(zip) << zip.error().display();
  for (const auto& m : members) {
    ASSERT_TRUE(zip->start_member(m.name, m.options));
    ASSERT_TRUE(zip->write(m.data));
  }
  auto st = zip->finish();
  ASSERT_TRUE(st) << st.error().display();
}

inline Result<ZipReader> open_zip(const std::string& path) {
  auto fd = UniqueFd::open(path, O_RDONLY);
  if (!fd) return fail(std::move(fd.error()));
  return ZipReader::open(std::move(*fd));
}

// Reads a whole member with reads of `chunk` bytes.
inline Result<std::string> read_member(const ZipReader& zip, std::string_view name, size_t chunk = 4096) {
  auto m = zip.open_member(name);
  if (!m) return fail(std::move(m.error()));
  std::string out;
  std::vector<char> buf(chunk);
  for (;;) {
    auto n = m->read(buf.data(), buf.size());
    if (!n) return fail(std::move(n.error()));
    if (*n == 0) return out;
    out.append(buf.data(), *n);
  }
}

// Deterministic bytes that compress somewhat, like real names.
inline std::string sample_bytes(size_t size, uint32_t seed = 1) {
  std::string out;
  out.reserve(size);
  uint32_t x = seed;
  while (out.size() < size) {
    x = x * 1664525u + 1013904223u;
    out.push_back(static_cast<char>('a' + (x >> 24) % 16));
    if ((x >> 8) % 13 == 0) out.push_back('\n');
  }
  out.resize(size);
  return out;
}

inline bool have_tool(const char* name) {
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a shell command; returns its exit status and standard output.
inline std::pair<int, std::string> run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return {-1, out};
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

}  // namespace qv::test
