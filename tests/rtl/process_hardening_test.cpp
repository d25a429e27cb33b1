// The process shields its memory once hardened: no core file, not dumpable (so no ptrace and no
// /proc/PID/mem for other processes of the same user).
#include "rtl/process_hardening.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

namespace {

TEST(HardenProcess, TurnsOffCoreFilesAndDumpability) {
  // Start from core files allowed up to the hard limit and a dumpable process, so the checks
  // see the function's own work.
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &before), 0);
  if (before.rlim_max == 0)
    GTEST_SKIP() << "core files are already off for good here";
  const rlimit allowed{before.rlim_max, before.rlim_max};
  ASSERT_EQ(setrlimit(RLIMIT_CORE, &allowed), 0);
  ASSERT_EQ(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), 0);

  morvane::rtl::HardenProcess();

  rlimit core{};
  ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
  EXPECT_EQ(core.rlim_cur, rlim_t{0});
  EXPECT_EQ(core.rlim_max, rlim_t{0});
  EXPECT_EQ(prctl(PR_GET_DUMPABLE, 0, 0, 0, 0), 0);
}

}  // namespace
