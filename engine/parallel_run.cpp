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

#include "engine/pool_fill.h"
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

// Makes the passwords of a run, each into a caller's buffer of PasswordLength characters.
class PasswordMaker {
 public:
  PasswordMaker(const GenerationSettings& settings, DrawMode mode)
      : tables_(settings.specialSet),
        maskMode_(settings.maskMode),
        mask_(UpToNul(settings.mask)),
        length_(static_cast<std::size_t>(PasswordLength(settings))),
        modeRule_(tables_, DrawRule::Mode(mode)) {
    if (maskMode_) {
      for (const RuleKind kind :
           {RuleKind::Upper, RuleKind::Lower, RuleKind::Digit, RuleKind::Special}) {
        classRules_.emplace_back(tables_, DrawRule::Class(kind));
      }
    }
  }
  ~PasswordMaker() { WipePool(pool_); }
  PasswordMaker(const PasswordMaker&) = delete;
  PasswordMaker& operator=(const PasswordMaker&) = delete;

  std::size_t Length() const { return length_; }

  void Make(RandomSource& source, char* out) {
    if (!maskMode_) {
      for (std::size_t i = 0; i < length_; ++i)
        out[i] = NextCharacter(source, tables_, modeRule_, pool_);
      return;
    }
    for (std::size_t i = 0; i < length_; ++i)
      out[i] = NextCharacter(source, tables_, RuleFor(mask_[i]), pool_);
  }

 private:
  const PreparedRule& RuleFor(char c) {
    switch (c) {
      case 'U':
        return classRules_[0];
      case 'L':
        return classRules_[1];
      case 'N':
        return classRules_[2];
      case 'S':
        return classRules_[3];
      case '?':
        return modeRule_;
      default: {
        auto& literal = literals_[static_cast<unsigned char>(c)];
        if (!literal)
          literal = std::make_unique<PreparedRule>(tables_, DrawRule::Literal(c));
        return *literal;
      }
    }
  }

  DrawTables tables_;
  bool maskMode_;
  std::string_view mask_;
  std::size_t length_;
  PreparedRule modeRule_;
  std::vector<PreparedRule> classRules_;
  std::unique_ptr<PreparedRule> literals_[256];  // made as the mask first needs them
  CandidatePool pool_;
};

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
        failure_ = failure;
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

std::string RunHere(const GenerationSettings& settings, GenerationView& view, RandomSource& source,
                    DrawMode mode) {
  PasswordMaker maker(settings, mode);
  RowReporter reporter(settings, view);
  std::string password(maker.Length(), '\0');
  const rtl::WipeGuard wipePassword(password);
  for (std::int64_t k = 1; k <= settings.count; ++k) {
    maker.Make(source, password.data());
    reporter.Report(k, password);
  }
  return reporter.Row();
}

}  // namespace

std::string Run(const GenerationSettings& settings, GenerationView& view, RandomSource& source) {
  return Run(settings, view, source, RunThreads{});
}

std::string Run(const GenerationSettings& settings, GenerationView& view, RandomSource& source,
                const RunThreads& threads) {
  CheckRunSize(settings);
  if (!MakesRows(settings))
    return {};
  const DrawMode mode = DrawModeFor(settings.classSet);

  const std::int64_t length = PasswordLength(settings);
  // A short user list ends the run at the first row without a name: no row after it is needed.
  std::int64_t rows = settings.count;
  if (settings.userListActive) {
    rows = std::min<std::int64_t>(rows, static_cast<std::int64_t>(settings.userNames.size()) + 1);
  }
  const std::size_t rowsPerChunk =
      threads.rowsPerChunk != 0
          ? threads.rowsPerChunk
          : std::max<std::size_t>(1,
                                  RunThreads::kChunkBytes /
                                      static_cast<std::size_t>(std::max<std::int64_t>(length, 1)));
  const std::size_t chunks = (static_cast<std::size_t>(rows) + rowsPerChunk - 1) / rowsPerChunk;
  const unsigned workers = static_cast<unsigned>(std::min<std::size_t>(
      threads.workers != 0 ? threads.workers : AvailableProcessors(), chunks));
  if (workers < 2 || rows * length < threads.minimumCharacters) {
    return RunHere(settings, view, source, mode);
  }

  const std::size_t passwordLength = static_cast<std::size_t>(length);
  ChunkQueue queue(workers, rowsPerChunk * passwordLength);
  const auto rowsOf = [&](std::size_t c) {
    return std::min(rowsPerChunk, static_cast<std::size_t>(rows) - c * rowsPerChunk);
  };
  std::string lastRow;
  {
    WorkerThreads threadsRunning(queue);
    for (unsigned w = 0; w < workers; ++w) {
      threadsRunning.Start([&, w] {
        try {
          auto workerSource = std::make_unique<RandomSource>();
          if (threads.keyWorker)
            threads.keyWorker(*workerSource, w);
          PasswordMaker maker(settings, mode);
          while (const std::optional<std::size_t> taken = queue.Take(chunks)) {
            const std::size_t c = *taken;
            if (threads.chunkTaken)
              threads.chunkTaken(c, w);
            char* out = queue.WaitFree(c);
            if (out == nullptr)
              return;
            for (std::size_t r = 0; r < rowsOf(c); ++r) {
              if (queue.Stopping())
                return;
              maker.Make(*workerSource, out + r * passwordLength);
            }
            queue.MarkReady(c);
          }
        } catch (...) {
          queue.Fail(std::current_exception());
        }
      });
    }
    RowReporter reporter(settings, view);
    std::int64_t k = 1;
    for (std::size_t c = 0; c < chunks; ++c) {
      const char* passwords = queue.WaitReady(c);
      for (std::size_t r = 0; r < rowsOf(c); ++r, ++k) {
        reporter.Report(k, std::string_view(passwords + r * passwordLength, passwordLength));
      }
      queue.Release(c, rowsOf(c) * passwordLength);
    }
    lastRow = reporter.Row();
  }
  return lastRow;
}

}  // namespace morvane::engine
