// A getrandom that tests script. Executables linked with -Wl,--wrap=getrandom route every call
// the program makes to it, from any thread: each call takes the next step of the script (give at
// most so many bytes, or fail with an errno); with no script left, calls pass through to the
// kernel, or fail with thenFail when it is not 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::reliability {

struct GetrandomStep {
  std::size_t maxBytes = 0;  // bytes given when error is 0
  int error = 0;             // errno of a failing call

  static GetrandomStep Give(std::size_t bytes) { return {bytes, 0}; }
  static GetrandomStep Fail(int error) { return {0, error}; }
};

struct GetrandomCall {
  std::size_t size;
  unsigned flags;
};

// The bytes given come from stream (used round and round) from its first byte on.
void ScriptGetrandom(std::vector<GetrandomStep> steps, std::vector<std::uint8_t> stream,
                     int thenFail = 0);
// Calls made since the last ScriptGetrandom, scripted or passed through.
std::vector<GetrandomCall> GetrandomCalls();
// Scripted bytes given since the last ScriptGetrandom.
std::size_t GetrandomBytesGiven();
// Steps not yet taken.
std::size_t GetrandomStepsLeft();

}  // namespace morvane::reliability
