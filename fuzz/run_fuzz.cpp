// Fuzz target for a whole generation run (engine::Run) from arbitrary settings and masks.
//
// The input sets the class set, length, count, mask mode, enumeration, user list, special set
// and mask (all kept small), and the source: either a source that answers every Draw(n) from
// the input's bytes, so that the fuzzer steers the engine to the ends of every range, or the
// production RandomSource keyed with SeedForTesting from the input.
//
// Properties, beyond not crashing:
// - every Draw(n) asks for n >= 1;
// - rows are made exactly when the settings call for them, one per count, the last returned;
//   a user list shorter than the count stops at the first missing name with
//   "List index out of bounds (<index>)" after reporting the rows before it;
// - each row is its prefixes as given ("<k> - ", "<name>" and seven blanks) and then a password
//   whose length follows the mask (up to its NUL) or the length setting, and whose every
//   character follows its rule: U is A-Z, L is a-z, N is 0-9, S is in the special set (up to
//   its NUL), ? and length mode are in the ticked classes or "*" with none ticked, and any
//   other mask character stands for itself;
// - on a fixed key, the production engine (its vector pool fills, on the calling thread and on
//   worker threads with fixed keys) reports exactly the rows of the template engine.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/parallel_run.h"
#include "fuzz/fuzz_check.h"
#include "rtl/errors.h"

namespace {

namespace engine = morvane::engine;

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::string Text(std::size_t maxLength) {
    const std::size_t length = Byte() % (maxLength + 1);
    std::string text;
    for (std::size_t i = 0; i < length; ++i)
      text += static_cast<char>(Byte());
    return text;
  }
  const std::uint8_t* Rest() const { return data_ + position_; }
  std::size_t RestSize() const { return size_ - position_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Answers each Draw(n) from the next input byte: 255 gives the top of the range, anything else
// its remainder; the bytes are used round and round, all zeros when there are none.
class ByteSource {
 public:
  ByteSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint32_t Draw(std::uint32_t n) {
    FUZZ_CHECK(n >= 1);
    const std::uint8_t byte = size_ == 0 ? 0 : data_[next_++ % size_];
    return byte == 255 ? n - 1 : byte % n;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

using Key = std::array<std::uint8_t, 16>;

void Seed(engine::RandomSource& source, const Key& key) {
  std::uint8_t raw[16];
  std::copy(key.begin(), key.end(), raw);
  source.SeedForTesting(raw);
}

// The production source behind a type of its own, so that Run takes its template path.
class CheckedRandomSource {
 public:
  explicit CheckedRandomSource(const Key& key) { Seed(source_, key); }
  std::uint32_t Draw(std::uint32_t n) {
    FUZZ_CHECK(n >= 1);
    const std::uint32_t value = source_.Draw(n);
    FUZZ_CHECK(value < n);
    return value;
  }

 private:
  engine::RandomSource source_;
};

class RecordingView : public engine::GenerationView {
 public:
  void RowReady(const std::string& row) override { rows.push_back(row); }
  std::vector<std::string> rows;
};

// What a run did: the rows it reported, what it returned, and the message it failed with.
struct Outcome {
  std::vector<std::string> rows;
  std::string last;
  std::string error;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <class RunBody>
Outcome Capture(RunBody run) {
  RecordingView view;
  Outcome outcome;
  try {
    outcome.last = run(view);
  } catch (const morvane::rtl::Error& error) {
    outcome.error = error.what();
  }
  outcome.rows = std::move(view.rows);
  return outcome;
}

bool IsUpper(char c) {
  return c >= 'A' && c <= 'Z';
}
bool IsLower(char c) {
  return c >= 'a' && c <= 'z';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool InTickedClasses(char c, engine::ClassSet classSet, std::string_view specialSet) {
  if ((classSet & 15u) == 0)
    return c == '*';
  return ((classSet & engine::kUpper) && IsUpper(c)) ||
         ((classSet & engine::kLower) && IsLower(c)) ||
         ((classSet & engine::kDigit) && IsDigit(c)) ||
         ((classSet & engine::kSpecial) && specialSet.find(c) != std::string_view::npos);
}

void CheckPassword(std::string_view password, const engine::GenerationSettings& settings) {
  const std::string_view specialSet = engine::UpToNul(settings.specialSet);
  if (!settings.maskMode) {
    FUZZ_CHECK(password.size() == static_cast<std::size_t>(std::max(settings.length, 0)));
    for (const char c : password)
      FUZZ_CHECK(InTickedClasses(c, settings.classSet, specialSet));
    return;
  }
  const std::string_view mask = engine::UpToNul(settings.mask);
  FUZZ_CHECK(password.size() == mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) {
    const char c = password[i];
    switch (mask[i]) {
      case 'U':
        FUZZ_CHECK(IsUpper(c));
        break;
      case 'L':
        FUZZ_CHECK(IsLower(c));
        break;
      case 'N':
        FUZZ_CHECK(IsDigit(c));
        break;
      case 'S':
        FUZZ_CHECK(specialSet.find(c) != std::string_view::npos);
        break;
      case '?':
        FUZZ_CHECK(InTickedClasses(c, settings.classSet, specialSet));
        break;
      default:
        FUZZ_CHECK(c == mask[i]);
    }
  }
}

bool ShouldMakeRows(const engine::GenerationSettings& settings) {
  return (settings.maskMode ? !engine::UpToNul(settings.mask).empty()
                            : (settings.classSet & 15u) != 0) &&
         settings.count >= 1;
}

std::string Prefix(const engine::GenerationSettings& settings, std::size_t k) {
  std::string prefix;
  if (settings.enumerate)
    prefix += std::to_string(k) + " - ";
  if (settings.userListActive)
    prefix += settings.userNames[k - 1] + "       ";
  return prefix;
}

void CheckOutcome(const Outcome& outcome, const engine::GenerationSettings& settings) {
  if (!ShouldMakeRows(settings)) {
    FUZZ_CHECK(outcome == Outcome{});
    return;
  }
  const std::size_t names = settings.userNames.size();
  const auto count = static_cast<std::size_t>(settings.count);
  if (settings.userListActive && names < count) {
    FUZZ_CHECK(outcome.error == "List index out of bounds (" + std::to_string(names) + ")");
    FUZZ_CHECK(outcome.rows.size() == names && outcome.last.empty());
  } else {
    FUZZ_CHECK(outcome.error.empty());
    FUZZ_CHECK(outcome.rows.size() == count && outcome.last == outcome.rows.back());
  }
  for (std::size_t i = 0; i < outcome.rows.size(); ++i) {
    const std::string prefix = Prefix(settings, i + 1);
    const std::string_view row = outcome.rows[i];
    FUZZ_CHECK(row.starts_with(prefix));
    CheckPassword(row.substr(prefix.size()), settings);
  }
}

Key WorkerKey(const Key& key, unsigned worker) {
  Key workerKey = key;
  workerKey[15] ^= static_cast<std::uint8_t>(0x5B * (worker + 1));
  return workerKey;
}

// The rows the production run on worker threads must report: chunk c of rowsPerChunk rows is
// made by the worker that took it (chunkWorker[c]), from that worker's own source in the order
// of its chunks, so each worker's passwords are those of a plain run keyed as the worker is.
Outcome ExpectedOnWorkers(const engine::GenerationSettings& settings, const Key& key,
                          const std::vector<int>& chunkWorker, std::size_t rowsPerChunk) {
  std::size_t rows = static_cast<std::size_t>(settings.count);
  if (settings.userListActive)
    rows = std::min(rows, settings.userNames.size() + 1);
  const auto workerOfRow = [&](std::size_t k) { return chunkWorker[(k - 1) / rowsPerChunk]; };
  const int workers = *std::max_element(chunkWorker.begin(), chunkWorker.end()) + 1;
  std::vector<std::size_t> rowsOfWorker(static_cast<std::size_t>(workers));
  for (std::size_t k = 1; k <= rows; ++k) {
    const int w = workerOfRow(k);
    FUZZ_CHECK(w >= 0);  // every chunk up to the last row reported was taken
    ++rowsOfWorker[static_cast<std::size_t>(w)];
  }

  std::vector<std::vector<std::string>> passwords(static_cast<std::size_t>(workers));
  for (int w = 0; w < workers; ++w) {
    engine::GenerationSettings plain = settings;
    plain.enumerate = false;
    plain.userListActive = false;
    plain.count = static_cast<std::int32_t>(rowsOfWorker[static_cast<std::size_t>(w)]);
    CheckedRandomSource source(WorkerKey(key, static_cast<unsigned>(w)));
    passwords[static_cast<std::size_t>(w)] =
        Capture([&](auto& view) { return engine::Run(plain, view, source); }).rows;
  }

  Outcome expected;
  std::vector<std::size_t> used(static_cast<std::size_t>(workers));
  for (std::size_t k = 1; k <= rows; ++k) {
    if (settings.userListActive && k > settings.userNames.size()) {
      expected.error = "List index out of bounds (" + std::to_string(k - 1) + ")";
      return expected;
    }
    const auto w = static_cast<std::size_t>(workerOfRow(k));
    expected.rows.push_back(Prefix(settings, k) + passwords[w][used[w]++]);
  }
  expected.last = expected.rows.back();
  return expected;
}

void CheckEveryPath(const engine::GenerationSettings& settings, const Key& key,
                    std::uint8_t threadsByte) {
  // The template engine over a source it cannot tell from any other.
  const Outcome plain = Capture([&](auto& view) {
    CheckedRandomSource source(key);
    return engine::Run(settings, view, source);
  });
  CheckOutcome(plain, settings);

  // The production engine on the calling thread: the same keystream, so the same rows.
  const Outcome here = Capture([&](auto& view) {
    engine::RandomSource source;
    Seed(source, key);
    engine::RunThreads threads;
    threads.workers = 1;
    return engine::Run(settings, view, source, threads);
  });
  FUZZ_CHECK(here == plain);

  // The production engine on worker threads with fixed keys.
  engine::RunThreads threads;
  threads.workers = 2 + threadsByte % 2;
  threads.rowsPerChunk = 1 + (threadsByte >> 1) % 3;
  threads.minimumCharacters = 0;
  threads.keyWorker = [&](engine::RandomSource& source, unsigned worker) {
    Seed(source, WorkerKey(key, worker));
  };
  // Workers take the next free chunk, so which worker made which rows is learnt, not assumed.
  // Each chunk is taken once, so each slot is written by one thread only.
  std::vector<int> chunkWorker(static_cast<std::size_t>(std::max(settings.count, 1)), -1);
  threads.chunkTaken = [&](std::size_t chunk, unsigned worker) {
    chunkWorker[chunk] = static_cast<int>(worker);
  };
  const Outcome onWorkers = Capture([&](auto& view) {
    engine::RandomSource source;
    Seed(source, key);
    return engine::Run(settings, view, source, threads);
  });
  if (!ShouldMakeRows(settings)) {
    FUZZ_CHECK(onWorkers == Outcome{});
    return;
  }
  std::size_t rows = static_cast<std::size_t>(settings.count);
  if (settings.userListActive)
    rows = std::min(rows, settings.userNames.size() + 1);
  const std::size_t chunks = (rows + threads.rowsPerChunk - 1) / threads.rowsPerChunk;
  // With fewer than two chunks the run stays on the calling thread and its source.
  const Outcome expected =
      chunks < 2 ? plain : ExpectedOnWorkers(settings, key, chunkWorker, threads.rowsPerChunk);
  FUZZ_CHECK(onWorkers == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input input(data, size);
  engine::GenerationSettings settings;
  const std::uint8_t flags = input.Byte();
  settings.maskMode = flags & 1;
  settings.enumerate = flags & 2;
  settings.userListActive = flags & 4;
  const bool byteSource = flags & 8;
  settings.classSet = flags >> 4;
  settings.length = static_cast<std::int8_t>(input.Byte()) % 13;  // -12 .. 12
  settings.count = static_cast<std::int8_t>(input.Byte()) % 5;    // -4 .. 4
  const std::size_t names = input.Byte() % 6;
  settings.specialSet = input.Text(12);
  // Callers hand the engine a set with at least one character before any NUL.
  if (engine::UpToNul(settings.specialSet).empty())
    settings.specialSet.assign(1, '?');
  settings.mask = input.Text(16);
  for (std::size_t i = 0; i < names; ++i)
    settings.userNames.push_back(input.Text(6));

  if (byteSource) {
    const Outcome outcome = Capture([&](auto& view) {
      ByteSource source(input.Rest(), input.RestSize());
      return engine::Run(settings, view, source);
    });
    CheckOutcome(outcome, settings);
  } else {
    const std::uint8_t threadsByte = input.Byte();
    Key key{};
    std::copy_n(input.Rest(), std::min<std::size_t>(key.size(), input.RestSize()), key.begin());
    CheckEveryPath(settings, key, threadsByte);
  }
  return 0;
}
