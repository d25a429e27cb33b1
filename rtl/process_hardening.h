#pragma once

namespace morvane::rtl {

// Keeps the passwords a process holds inside it: no core file is written (RLIMIT_CORE 0), and
// the process is not dumpable, so another process of the same user can neither attach with
// ptrace nor read /proc/PID/mem. Called first thing in main. A step the system refuses is
// passed over: the program still works, only less shielded.
void HardenProcess() noexcept;

}  // namespace morvane::rtl
