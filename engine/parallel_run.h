#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "engine/generation_run.h"
#include "engine/pool_fill.h"

namespace morvane::engine {

class RandomSource;

// How Run(…, RandomSource&) spreads a run over threads. Workers make whole rows, a chunk of
// rows at a time, each taking the next chunk nobody has taken, so a worker the machine slows
// down holds up no other; each worker's source is drawn from in the order of its own chunks.
// The workers run at most four chunks each ahead of the rows reported, so memory stays flat
// however many rows a run makes.
struct RunThreads {
  // Threads that make rows; 0 means one per processor this process may run on.
  unsigned workers = 0;
  // Rows per chunk; 0 means one row when the run hashes its passwords, else about chunkBytes of
  // passwords (at least one row).
  std::size_t rowsPerChunk = 0;
  std::size_t chunkBytes = kChunkBytes;
  // A run of fewer password characters stays on the calling thread and draws from the
  // caller's source: starting threads would cost more than they save. A run that hashes its
  // passwords uses the workers from two rows on.
  std::int64_t minimumCharacters = 4096;
  // The same for passphrases, in words.
  std::int64_t minimumWords = 4096;
  // Keys worker w's source after the kernel has; tests give fixed keys to see the rows again.
  std::function<void(RandomSource& source, unsigned worker)> keyWorker;
  // Told, on the worker's thread, which worker takes each chunk.
  std::function<void(std::size_t chunk, unsigned worker)> chunkTaken;
  // Fills every pool on this path (where the machine has it) instead of the fastest, so that
  // tests can hold each path to the template's rows.
  std::optional<FillPath> fillPath;

  static constexpr std::size_t kChunkBytes = 32 * 1024;
};

// The production run: the rows of plan, made by PasswordMaker (password_maker.h) from the
// production source, and hashed where the plan asks (rtl::PasswordHasher), on worker threads when
// the run is large enough, each worker with a source of its own keyed from the kernel. RowReady is
// called on the calling thread, in row order, each row before the next is begun; a failure is the
// same, and a worker's failure reaches the caller. Returns the last row as text (empty when none
// was made). The caller has reseeded the source.
std::string Run(const RunPlan& plan, GenerationView& view, RandomSource& source);

// The same with the threads set as threads says.
std::string Run(const RunPlan& plan, GenerationView& view, RandomSource& source,
                const RunThreads& threads);

}  // namespace morvane::engine
