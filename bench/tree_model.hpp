#pragma once
// A deterministic, realistic tree shape for in-memory benchmarks: folders of
// about nine files and a few subfolders, names drawn from a vocabulary so
// that roughly 30% of names repeat (README.md, index.js, numbered photos...).
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace qv::bench {

struct ModelEntry {
  uint32_t parent;  // index of the parent entry (0 = root)
  bool folder;
  std::string name;
  uint64_t size;
  int64_t modified;
};

inline std::vector<ModelEntry> make_tree_model(size_t nodes, uint32_t seed = 1) {
  static const char* words[] = {"report", "data", "image", "photo", "backup", "final", "draft", "notes", "test",
                                "config", "main", "index", "util", "helper", "module", "core", "lib", "app",
                                "user", "client", "server", "api", "model", "view", "cache", "build", "release",
                                "invoice", "budget", "project", "summary", "readme", "license", "style", "theme"};
  static const char* exts[] = {".txt", ".md", ".js", ".json", ".png", ".jpg", ".cpp", ".h", ".py", ".pdf", ".log",
                               ".rs", ".go", ".html", ".css", ".zip"};
  static const char* common[] = {"README.md", "index.js", "package.json", "LICENSE", ".gitignore", "Makefile",
                                 "__init__.py", "main.cpp", "mod.rs", "config.json"};
  std::mt19937_64 rng(seed);
  std::vector<ModelEntry> out;
  out.reserve(nodes);
  out.push_back({0, true, "", 0, 0});
  // Folders open for new children, with their depth; file depth stays
  // mostly between 3 and 10 as in home folders and project trees.
  std::vector<std::pair<uint32_t, uint32_t>> open_folders{{0, 0}};
  size_t unique = 0;
  while (out.size() < nodes) {
    bool folder = rng() % 10 == 0;
    auto [parent, depth] = open_folders[rng() % open_folders.size()];
    // New folders go at most ten levels deep.
    for (int tries = 0; folder && depth >= 10 && tries < 8; ++tries)
      std::tie(parent, depth) = open_folders[rng() % open_folders.size()];
    if (folder && depth >= 10) std::tie(parent, depth) = std::pair<uint32_t, uint32_t>{0, 0};
    std::string name;
    uint64_t r = rng() % 100;
    if (r < 20) {
      name = common[rng() % std::size(common)];
    } else if (r < 30) {
      name = std::string(words[rng() % std::size(words)]) + exts[rng() % std::size(exts)];
    } else {
      name = std::string(words[rng() % std::size(words)]) + "_" + std::to_string(unique++) +
             (folder ? "" : exts[rng() % std::size(exts)]);
    }
    uint64_t size = folder ? 0 : (rng() % 4 == 0 ? rng() % (1 << 20) : rng() % 8192);
    out.push_back({parent, folder, std::move(name), size, static_cast<int64_t>(1600000000 + rng() % 100000000)});
    if (folder) open_folders.push_back({static_cast<uint32_t>(out.size() - 1), depth + 1});
    // Close folders now and then so that each ends with about nine files.
    if (open_folders.size() > 256 && rng() % 8 == 0) {
      size_t k = rng() % open_folders.size();
      open_folders[k] = open_folders.back();
      open_folders.pop_back();
    }
  }
  return out;
}

}  // namespace qv::bench
