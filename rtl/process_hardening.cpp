/*
 * Sets the core-file limit to zero and clears the dumpable flag, without checking either call's
 * result.
 */
#include "rtl/process_hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace morvane::rtl {

void HardenProcess() noexcept {
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

}  // namespace morvane::rtl
