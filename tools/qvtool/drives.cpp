// qvtool drives [--mountinfo FILE] [--sysfs DIR]: the mounted drives as the
// sidebar lists them, one line each, sorted by mount path:
//   <mount>\t<label>\t<fs|->\t<total>\t<available>\t<removable 0|1>\t<read-only 0|1>\t<block|->
// --mountinfo reads another mount table than /proc/self/mountinfo, --sysfs
// another sysfs root than /sys (for the removable flags).
#include <cstdio>
#include <string>

#include "app_fs/content_work/drive_listing.hpp"
#include "command.hpp"

namespace qv::tool {
namespace {

int run_drives(const Args& args);
const Command command{"drives", "drives [--mountinfo FILE] [--sysfs DIR]", run_drives};

int run_drives(const Args& args) {
  MountTableSource source;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--mountinfo" || a == "--sysfs") {
      if (i + 1 >= args.size()) return usage_error(command, "missing value of " + a);
      (a == "--mountinfo" ? source.mountinfo_path : source.sysfs_root) = args[++i];
    } else {
      return usage_error(command, unexpected_argument(a));
    }
  }
  for (const DriveInfo& d : list_drives(source)) {
    std::string line = d.path + "\t" + d.label + "\t" + d.file_system.value_or("-") + "\t" +
                       std::to_string(d.total_space) + "\t" + std::to_string(d.available_space) + "\t" +
                       (d.is_removable ? "1" : "0") + "\t" + (d.is_read_only ? "1" : "0") + "\t" +
                       (d.allocation_block_size ? std::to_string(*d.allocation_block_size) : "-") + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return 0;
}

}  // namespace
}  // namespace qv::tool
