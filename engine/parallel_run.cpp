#include "engine/parallel_run.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "engine/password_maker.h"
#include "engine/random_source.h"
#include "rtl/wipe.h"

namespace morvane::engine {

namespace {

unsigned AvailableProcessors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The finished chunks between the workers and the calling thread. Chunk c goes to slot
// c mod slots, which takes it only after the caller has released chunk c - slots: a worker may
// run that far ahead of the caller and no further.
class ChunkQueue {
 public:
  static constexpr std::size_t kSlotsPerWorker = 4;

  ChunkQueue(unsigned workers, std::size_t chunkBytes) : slots_(workers * kSlotsPerWorker) {
    for (std::size_t s = 0; s < slots_.size(); ++s) {
      slots_[s].passwords.resize(chunkBytes);
      slots_[s].turn = s;
    }
  }
  ~ChunkQueue() {
    for (Slot& slot : slots_)
      rtl::Wipe(slot.passwords);
  }

  // The next chunk for a worker to make, or nothing once every chunk is taken.
  std::optional<std::size_t> Take(std::size_t chunks) {
    const std::size_t c = next_.fetch_add(1, std::memory_order_relaxed);
    if (c >= chunks)
      return std::nullopt;
    return c;
  }
  // A worker's buffer for chunk c once its slot is free; nullptr when the run is stopping.
  char* WaitFree(std::size_t c) {
    Slot& slot = SlotOf(c);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot.turn == c || stop_; });
    return stop_ ? nullptr : slot.passwords.data();
  }
  void MarkReady(std::size_t c) {
    {
      std::lock_guard lock(mutex_);
      SlotOf(c).ready = true;
    }
    changed_.notify_all();
  }
  // The caller's view of chunk c once it is made; rethrows a worker's failure instead, at once,
  // so that no row after it is reported.
  const char* WaitReady(std::size_t c) {
    Slot& slot = SlotOf(c);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return slot.ready || failure_; });
    if (failure_)
      std::rethrow_exception(failure_);
    return slot.passwords.data();
  }
  void Release(std::size_t c, std::size_t used) {
    Slot& slot = SlotOf(c);
    rtl::Wipe(slot.passwords.data(), used);
    {
      std::lock_guard lock(mutex_);
      slot.ready = false;
      slot.turn = c + slots_.size();
    }
    changed_.notify_all();
  }
  void Fail(std::exception_ptr failure) {
    {
      std::lock_guard lock(mutex_);
      if (!failure_)
        failure_ = std::move(failure);
    }
    changed_.notify_all();
  }
  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    stopping_.store(true, std::memory_order_relaxed);
    changed_.notify_all();
  }
  bool Stopping() const { return stopping_.load(std::memory_order_relaxed); }

 private:
  struct Slot {
    std::string passwords;
    std::size_t turn = 0;  // the chunk the slot takes next
    bool ready = false;
  };
  Slot& SlotOf(std::size_t c) { return slots_[c % slots_.size()]; }

  std::vector<Slot> slots_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  bool stop_ = false;
  std::atomic<bool> stopping_{false};
  std::exception_ptr failure_;
};

// Stops and joins the workers however the calling thread leaves the run.
class WorkerThreads {
 public:
  explicit WorkerThreads(ChunkQueue& queue) : queue_(queue) {}
  ~WorkerThreads() {
    queue_.Stop();
    for (std::thread& thread : threads_)
      thread.join();
  }
  template <class Body>
  void Start(Body body) {
    threads_.emplace_back(std::move(body));
  }

 private:
  ChunkQueue& queue_;
  std::vector<std::thread> threads_;
};

FillPath PathOf(const RunThreads& threads) {
  return threads.fillPath.value_or(FastestFillPath());
}

std::string RunHere(const RunPlan& plan, GenerationView& view, RandomSource& source,
                    const RunThreads& threads) {
  PasswordMaker maker(plan, PathOf(threads));
  RowReporter reporter(plan, view);
  std::string password(maker.Bytes(), '\0');
  const rtl::WipeGuard wipePassword(password);
  for (std::int64_t k = 1; k <= plan.rows; ++k) {
    const std::size_t bytes = maker.Make(source, password.data());
    reporter.Report(k, std::string_view(password.data(), bytes));
  }
  return reporter.LastRow();
}

// How a run's passwords are cut into chunks and shared among workers.
struct Chunking {
  Chunking(const RunPlan& plan, const RunThreads& threads)
      : passwords(static_cast<std::size_t>(plan.passwords)),
        rowsPerChunk(
            threads.rowsPerChunk != 0
                ? threads.rowsPerChunk
                : std::max<std::size_t>(
                      1, threads.chunkBytes / static_cast<std::size_t>(
                                                  std::max<std::int64_t>(plan.passwordBytes, 1)))),
        chunks((passwords + rowsPerChunk - 1) / rowsPerChunk),
        workers(static_cast<unsigned>(std::min<std::size_t>(
            threads.workers != 0 ? threads.workers : AvailableProcessors(), chunks))) {}

  std::size_t RowsOf(std::size_t c) const {
    return std::min(rowsPerChunk, passwords - c * rowsPerChunk);
  }

  std::size_t passwords;
  std::size_t rowsPerChunk;
  std::size_t chunks;
  unsigned workers;
};

// Worker w: takes chunks as they come free and makes their passwords from a source of its own.
void MakeChunks(const RunPlan& plan, const RunThreads& threads, const Chunking& chunking,
                ChunkQueue& queue, unsigned w) {
  try {
    auto source = std::make_unique<RandomSource>();
    if (threads.keyWorker)
      threads.keyWorker(*source, w);
    PasswordMaker maker(plan, PathOf(threads));
    while (const std::optional<std::size_t> taken = queue.Take(chunking.chunks)) {
      const std::size_t c = *taken;
      if (threads.chunkTaken)
        threads.chunkTaken(c, w);
      char* out = queue.WaitFree(c);
      if (out == nullptr)
        return;
      for (std::size_t r = 0; r < chunking.RowsOf(c); ++r) {
        if (queue.Stopping())
          return;
        // Each password has Bytes() of room; a shorter one ends at a NUL, which no password
        // holds.
        char* room = out + r * maker.Bytes();
        const std::size_t bytes = maker.Make(*source, room);
        std::fill(room + bytes, room + maker.Bytes(), '\0');
      }
      queue.MarkReady(c);
    }
  } catch (...) {
    queue.Fail(std::current_exception());
  }
}

// The calling thread: reports the rows of each chunk in order as it is made.
std::string ReportChunks(const RunPlan& plan, GenerationView& view, const Chunking& chunking,
                         ChunkQueue& queue) {
  const auto room = static_cast<std::size_t>(plan.passwordBytes);
  const bool allAscii = plan.passwordBytes == plan.passwordLength;
  RowReporter reporter(plan, view);
  std::int64_t k = 1;
  for (std::size_t c = 0; c < chunking.chunks; ++c) {
    const char* passwords = queue.WaitReady(c);
    for (std::size_t r = 0; r < chunking.RowsOf(c); ++r, ++k) {
      std::string_view password(passwords + r * room, room);
      if (!allAscii)
        password = password.substr(0, password.find('\0'));
      reporter.Report(k, password);
    }
    queue.Release(c, chunking.RowsOf(c) * room);
  }
  return reporter.LastRow();
}

}  // namespace

std::string Run(const RunPlan& plan, GenerationView& view, RandomSource& source) {
  return Run(plan, view, source, RunThreads{});
}

std::string Run(const RunPlan& plan, GenerationView& view, RandomSource& source,
                const RunThreads& threads) {
  if (!plan.MakesRows())
    return {};
  const Chunking chunking(plan, threads);
  if (chunking.workers < 2 || plan.passwords * plan.passwordLength < threads.minimumCharacters)
    return RunHere(plan, view, source, threads);

  ChunkQueue queue(chunking.workers,
                   chunking.rowsPerChunk * static_cast<std::size_t>(plan.passwordBytes));
  WorkerThreads workers(queue);
  for (unsigned w = 0; w < chunking.workers; ++w)
    workers.Start([&, w] { MakeChunks(plan, threads, chunking, queue, w); });
  return ReportChunks(plan, view, chunking, queue);
}

}  // namespace morvane::engine
