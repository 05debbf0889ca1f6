// model_snapshot NODES ROOT FILE: writes a snapshot file of a realistic
// tree of NODES nodes (the benchmarks' model) rooted at ROOT, without
// touching the disk beyond FILE; the end-to-end scripts open it where a
// large snapshot must take its time to load.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "fstree/io/snapshot_file.hpp"
#include "fstree/snapshot.hpp"
#include "model_snapshot.hpp"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: model_snapshot NODES ROOT FILE\n");
    return 2;
  }
  const size_t nodes = std::strtoull(argv[1], nullptr, 10);
  auto snapshot = std::make_unique<qv::Snapshot>(argv[2]);
  qv::bench::add_model_nodes(*snapshot, qv::bench::make_tree_model(nodes, 1));
  if (auto written = qv::write_fssz(*snapshot, argv[3]); !written) {
    std::fprintf(stderr, "model_snapshot: %s\n", written.error().display().c_str());
    return 1;
  }
  std::printf("%zu\n", static_cast<size_t>(snapshot->node_count()));
  return 0;
}
