#include "fsutils/own_credentials.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {

bool use_own_credentials() {
  // Setting a thread's capabilities to the ones it has is always allowed,
  // and the kernel makes the change on a fresh copy of the credentials,
  // which then belongs to this thread alone. (The C library has no wrapper
  // that acts on one thread only.)
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace qv
