/*
 * Stands in for getrandom when the linker wraps it. One shared Script, behind its mutex, holds the
 * steps, the byte stream, the failure for after the steps, and a log of calls. ScriptGetrandom
 * resets all of it. Each wrapped call logs itself, then takes the front step, failing with its
 * errno or filling up to its byte count from the stream; with no steps left it fails with thenFail
 * or calls the real getrandom.
 */
#include "tests/reliability/scripted_getrandom.h"

#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>

extern "C" ssize_t __real_getrandom(void* buffer, std::size_t size, unsigned flags);

namespace morvane::reliability {

namespace {

struct Script {
  std::mutex mutex;
  std::deque<GetrandomStep> steps;
  int thenFail = 0;
  std::vector<std::uint8_t> stream;
  std::size_t given = 0;
  std::vector<GetrandomCall> calls;
};

// A function-local static is built on first use, so a call made before main still finds the
// script.
Script& TheScript() {
  static Script script;
  return script;
}

}  // namespace

void ScriptGetrandom(std::vector<GetrandomStep> steps, std::vector<std::uint8_t> stream,
                     int thenFail) {
  Script& script = TheScript();
  const std::lock_guard lock(script.mutex);
  script.thenFail = thenFail;
  script.steps.assign(steps.begin(), steps.end());
  script.stream = std::move(stream);
  script.given = 0;
  script.calls.clear();
}

std::vector<GetrandomCall> GetrandomCalls() {
  const std::lock_guard lock(TheScript().mutex);
  return TheScript().calls;
}

std::size_t GetrandomBytesGiven() {
  const std::lock_guard lock(TheScript().mutex);
  return TheScript().given;
}

std::size_t GetrandomStepsLeft() {
  const std::lock_guard lock(TheScript().mutex);
  return TheScript().steps.size();
}

}  // namespace morvane::reliability

extern "C" ssize_t __wrap_getrandom(void* buffer, std::size_t size, unsigned flags) {
  using namespace morvane::reliability;
  Script& script = TheScript();
  std::unique_lock lock(script.mutex);
  script.calls.push_back({size, flags});
  if (script.steps.empty()) {
    if (script.thenFail != 0) {
      errno = script.thenFail;
      return -1;
    }
    // The lock is let go before the real call, so one thread's kernel call does not hold up the
    // others.
    lock.unlock();
    return __real_getrandom(buffer, size, flags);
  }
  const GetrandomStep step = script.steps.front();
  script.steps.pop_front();
  if (step.error != 0) {
    errno = step.error;
    return -1;
  }
  const std::size_t count = std::min(size, step.maxBytes);
  auto* out = static_cast<std::uint8_t*>(buffer);
  for (std::size_t i = 0; i < count; ++i) {
    // given counts across calls, so the stream resumes where the last call stopped: with a 3-byte
    // stream and two steps of 2, the second call gives bytes 2 and 0.
    out[i] = script.stream.empty() ? 0 : script.stream[script.given % script.stream.size()];
    ++script.given;
  }
  return static_cast<ssize_t>(count);
}
