#pragma once
// Shared values of the integrity store tests: the example baseline whose
// bytes and identities were computed by hand with b3sum, small records,
// and helpers to read and write raw files.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "fssnap/content/blake3_hasher.hpp"
#include "fssnap/content/integrity/audit_report.hpp"
#include "fssnap/content/integrity/baseline.hpp"
#include "fssnap/content/integrity/verification_record.hpp"

namespace qv::integrity_test {

inline std::string le64(uint64_t v) {
  std::string out(8, '\0');
  for (int i = 0; i < 8; ++i) out[static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
  return out;
}

inline std::vector<uint8_t> bytes_of(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline std::vector<uint8_t> from_hex(std::string_view hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

inline std::string hex_of(std::span<const uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline ContentDigest digest_of(std::string_view text) {
  return blake3_digest(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// The source of the example: volume LE64(2051), object LE64(12345), root "data".
inline BaselineSource example_source() {
  BaselineSource s;
  s.volume_id = le64(2051);
  s.object_id = le64(12345);
  s.root = StoredPath::of_texts({"data"});
  s.scheme = 1;
  return s;
}

inline ContentObservation example_observation() {
  ContentObservation o;
  o.digest = digest_of("abc");
  o.stamp.logical_size = 3;
  o.stamp.mtime = ContentTime{1700000000, 0};
  o.stamp.change_time = ContentTime{1700000000, 0};
  o.observed_at = ContentTime{1700000001, 0};
  return o;
}

// One entry "a.txt" with the evidence of "abc" and a native source.
inline Baseline example_baseline() {
  Baseline b;
  b.version = 1;
  b.created_at = ContentTime{1700000000, 5};
  b.method = std::string(baseline_method_finished);
  b.source = example_source();
  b.directory = true;
  BaselineEntry e;
  e.stream = StreamPath::file(StoredPath::of_texts({"a.txt"}));
  e.expected = example_observation();
  NativeSource n;
  n.volume = 2051;
  n.file_id = NativeSource::file_id_of_inode(777);
  n.stamp.logical_size = 3;
  n.stamp.mtime = ContentTime{1700000000, 0};
  n.stamp.change_time = ContentTime{1700000000, 0};
  e.native_source = n;
  b.entries.push_back(e);
  return b;
}

// The example baseline's payload, assembled by hand from the byte rules.
inline constexpr std::string_view example_payload_hex =
    "01"                                          // version
    "fc00e2a7ca05"                                // created_at: zigzag(1700000000), nanos 5
    "32" "71756f7276616e32206672657368206c6f676963616c2d646174612066756c6c2072656164733b20424c414b45332d323536"
    "080308000000000000" "083930000000000000"     // volume_id, object_id
    "01" "00" "0464617461" "01"                   // root [Text "data"], scheme 1
    "01"                                          // directory
    "01"                                          // one entry
    "00" "01" "00" "05612e747874"                 // File [Text "a.txt"]
    "01" "00"                                     // expected present, Blake3
    "6437b3ac38465133ffb63b75273a8db548c558465d79db03fd359c6cd5bd9d85"
    "03" "01fc00e2a7ca00" "01fc00e2a7ca00" "01fc02e2a7ca00" "00"  // size, mtime, ctime, observed_at, current
    "01" "fb0308"                                 // native_source present, volume 2051
    "0903000000000000" "0000000000000000"         // file_id
    "00" "03" "01fc00e2a7ca00" "01fc00e2a7ca00"   // no created; stamp
    "00" "00"                                     // not excluded, no note
    "00" "00" "00";                               // issues, hash rules, expanded archives
inline constexpr std::string_view example_identity = "4c103838b5ed712c6a14eb57979f1aba36373d361e287aa58410a9673311f54c";
inline constexpr std::string_view example_derived_identity =
    "53d2b8960963723d9ee4c1df0ece08e9f8d07868fddd3a4e9002bbaedab4a3a0";

// The example with every kind of field filled: members, raw and Windows
// components, an excluded entry, issues, hash rules, expanded archives.
inline Baseline rich_baseline() {
  Baseline b = example_baseline();
  b.source.root.components.push_back(StoredPathComponent::unix_bytes("r\\\xff"));
  BaselineEntry member;
  member.stream = StreamPath::member(StoredPath::of_texts({"x.zip"}), 300, "in/side.txt");
  member.expected = example_observation();
  member.expected->stale = true;
  member.expected->stamp.change_time.reset();
  b.entries.push_back(member);
  BaselineEntry excluded;
  excluded.stream = StreamPath::file({{StoredPathComponent::text("d"), StoredPathComponent::windows({0x63, 0x3A0})}});
  excluded.excluded = true;
  excluded.note = "Hashing policy or unsupported source";
  b.entries.push_back(excluded);
  b.issues = {{{}, "Enumeration interrupted"}, {StoredPath::of_texts({"gone"}), "Source contents are unavailable"}};
  b.hash_rules = {{{"a", "b"}, HashingRule::Exclude, true, true, std::nullopt},
                  {{"x.zip"}, HashingRule::Include, false, false, RuleMemberLocation{{"x.zip"}, 70000, "in/side.txt"}}};
  b.expanded_archives = {StoredPath::of_texts({"x.zip"})};
  return b;
}

// A record of the entry "a.txt" that validates: Changed, with both evidences.
inline VerificationRecord sample_record(uint64_t cycle, std::string_view name = "a.txt") {
  VerificationRecord r;
  r.cycle = cycle;
  r.stream = StreamPath::file(StoredPath::of_texts({name}));
  r.expected = example_observation();
  ContentObservation seen = example_observation();
  seen.digest = digest_of("abd");
  seen.observed_at = ContentTime{1700000100, 7};
  r.observed = seen;
  r.status = VerificationStatus::Changed;
  r.verified_at = ContentTime{1700000100, 7};
  r.note = "rewritten";
  return r;
}

// sample_record of an archive member, with a native source that knows
// its birth time and a stamp that matches.
inline VerificationRecord full_record() {
  VerificationRecord r = sample_record(9);
  r.stream = StreamPath::member(StoredPath::of_texts({"x", "y.zip"}), 3, "doc/readme.txt");
  NativeSource n;
  n.volume = 1;
  n.file_id = NativeSource::file_id_of_inode(42);
  n.created = ContentTime{-5, 1};
  n.stamp.logical_size = 70000;
  r.native_source = n;
  r.stamp_matches_expected = true;
  return r;
}

// Another process (util-linux flock) holding the lock on `path` until this
// object goes: it waits for its standard input to close.
class ForeignLock {
 public:
  explicit ForeignLock(const std::string& path) {
    int to_child[2], from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(to_child[0], 0);
      ::dup2(from_child[1], 1);
      ::close(to_child[1]);
      ::close(from_child[0]);
      ::execlp("flock", "flock", "-n", path.c_str(), "-c", "echo locked; read line", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    input_ = to_child[1];
    char buffer[16] = {};
    const ssize_t n = ::read(from_child[0], buffer, sizeof buffer - 1);
    ::close(from_child[0]);
    holding_ = n > 0 && std::string_view(buffer, static_cast<size_t>(n)) == "locked\n";
  }
  ~ForeignLock() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  bool holding_ = false;
};

}  // namespace qv::integrity_test
