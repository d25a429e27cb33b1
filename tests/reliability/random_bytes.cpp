// random_bytes: the production RandomSource's Draw(256) as raw bytes on standard output, without
// end, for outside test batteries such as dieharder (`random_bytes | dieharder -a -g 200`).
// Each byte is one Draw(256) call, so the battery sees exactly what the engine's draws see.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>

#include "engine/random_source.h"

int main() {
  try {
    morvane::engine::RandomSource source;
    static std::uint8_t block[1 << 16];
    for (;;) {
      for (auto& byte : block)
        byte = static_cast<std::uint8_t>(source.Draw(256));
      const std::uint8_t* data = block;
      std::size_t left = sizeof block;
      while (left > 0) {
        const ssize_t written = ::write(STDOUT_FILENO, data, left);
        if (written < 0) {
          if (errno == EINTR)
            continue;
          return errno == EPIPE ? 0 : 1;  // the reader has finished: a normal end
        }
        data += written;
        left -= static_cast<std::size_t>(written);
      }
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "random_bytes: %s\n", error.what());
    return 1;
  }
}
