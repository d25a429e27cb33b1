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

// Whether every password takes its whole room: characters that are all ASCII.
bool FillsItsRoom(const RunPlan& plan) {
  const CharacterRules* characters = plan.Characters();
  return characters != nullptr && plan.passwordBytes == characters->length;
}

// Where a row lies in a buffer: its password in passwordRoom bytes, then, when the run hashes,
// the hash in hashRoom bytes; each ends at a NUL where it is shorter than its room (neither ever
// holds one).
struct RowLayout {
  explicit RowLayout(const RunPlan& plan)
      : passwordRoom(static_cast<std::size_t>(plan.passwordBytes)),
        hashRoom(plan.hash ? rtl::MaxHashBytes() : 0),
        fillsRoom(FillsItsRoom(plan)) {}

  std::size_t Room() const { return passwordRoom + hashRoom; }
  std::string_view Password(const char* room) const {
    const std::string_view password(room, passwordRoom);
    return fillsRoom ? password : password.substr(0, password.find('\0'));
  }
  std::string_view Hash(const char* room) const {
    const std::string_view hash(room + passwordRoom, hashRoom);
    return hash.substr(0, hash.find('\0'));
  }

  std::size_t passwordRoom;
  std::size_t hashRoom;
  bool fillsRoom;
};

// Makes whole rows into the room RowLayout gives them: the password, and its hash where the plan
// asks for one, made on the thread that made the password.
class RowMaker {
 public:
  RowMaker(const RunPlan& plan, const RunThreads& threads)
      : layout_(plan), maker_(plan, PathOf(threads)) {
    if (plan.hash)
      hasher_.emplace(*plan.hash, plan.hashCost);
  }

  void Make(RandomSource& source, char* room) {
    const std::size_t bytes = maker_.Make(source, room);
    std::fill(room + bytes, room + layout_.passwordRoom, '\0');
    if (!hasher_)
      return;
    char* hash = room + layout_.passwordRoom;
    const std::size_t hashBytes = hasher_->Hash(std::string_view(room, bytes), hash);
    std::fill(hash + hashBytes, hash + layout_.hashRoom, '\0');
  }

 private:
  RowLayout layout_;
  PasswordMaker maker_;
  std::optional<rtl::PasswordHasher> hasher_;
};

std::string RunHere(const RunPlan& plan, GenerationView& view, RandomSource& source,
                    const RunThreads& threads) {
  const RowLayout layout(plan);
  RowMaker maker(plan, threads);
  RowReporter reporter(plan, view);
  std::string room(layout.Room(), '\0');
  const rtl::WipeGuard wipeRoom(room);
  for (std::int64_t k = 1; k <= plan.rows; ++k) {
    maker.Make(source, room.data());
    reporter.Report(k, layout.Password(room.data()), layout.Hash(room.data()));
  }
  return reporter.LastRow();
}

// Rows per chunk: as asked, else one row of a hashed run (each costs milliseconds, so a chunk
// of a few would leave a worker idle at the end), else about chunkBytes of passwords.
std::size_t RowsPerChunk(const RunPlan& plan, const RunThreads& threads) {
  if (threads.rowsPerChunk != 0)
    return threads.rowsPerChunk;
  if (plan.hash)
    return 1;
  return std::max<std::size_t>(
      1,
      threads.chunkBytes / static_cast<std::size_t>(std::max<std::int64_t>(plan.passwordBytes, 1)));
}

// How a run's passwords are cut into chunks and shared among workers.
struct Chunking {
  Chunking(const RunPlan& plan, const RunThreads& threads)
      : passwords(static_cast<std::size_t>(plan.passwords)),
        rowsPerChunk(RowsPerChunk(plan, threads)),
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

// Worker w: takes chunks as they come free and makes their rows from a source of its own.
void MakeChunks(const RunPlan& plan, const RunThreads& threads, const Chunking& chunking,
                ChunkQueue& queue, unsigned w) {
  try {
    auto source = std::make_unique<RandomSource>();
    if (threads.keyWorker)
      threads.keyWorker(*source, w);
    const RowLayout layout(plan);
    RowMaker maker(plan, threads);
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
        maker.Make(*source, out + r * layout.Room());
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
  const RowLayout layout(plan);
  RowReporter reporter(plan, view);
  std::int64_t k = 1;
  for (std::size_t c = 0; c < chunking.chunks; ++c) {
    const char* rows = queue.WaitReady(c);
    for (std::size_t r = 0; r < chunking.RowsOf(c); ++r, ++k) {
      const char* room = rows + r * layout.Room();
      reporter.Report(k, layout.Password(room), layout.Hash(room));
    }
    // Written out by now: the clear passwords (and their hashes) are wiped at once.
    queue.Release(c, chunking.RowsOf(c) * layout.Room());
  }
  return reporter.LastRow();
}

// Whether a run is too small for threads to pay: its characters, or its words, in all.
bool IsSmall(const RunPlan& plan, const RunThreads& threads) {
  if (const WordRules* words = plan.Words())
    return plan.passwords * words->count < threads.minimumWords;
  return plan.passwords * plan.Characters()->length < threads.minimumCharacters;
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
  // Hashing costs milliseconds a row, so any hashed run of two rows or more is worth the threads.
  const bool small = !plan.hash && IsSmall(plan, threads);
  if (chunking.workers < 2 || small)
    return RunHere(plan, view, source, threads);

  ChunkQueue queue(chunking.workers, chunking.rowsPerChunk * RowLayout(plan).Room());
  WorkerThreads workers(queue);
  for (unsigned w = 0; w < chunking.workers; ++w)
    workers.Start([&, w] { MakeChunks(plan, threads, chunking, queue, w); });
  return ReportChunks(plan, view, chunking, queue);
}

}  // namespace morvane::engine
