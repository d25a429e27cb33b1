// The production run held to the reference on fixed keys: on the calling thread, and on two
// workers, each worker's rows (in the order of its chunks) the reference's rows from that worker's
// key.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/generation_run.h"
#include "engine/parallel_run.h"
#include "engine/pool_fill.h"
#include "engine/random_source.h"
#include "engine/reference_run.h"
#include "tests/support/text_rows.h"

namespace morvane::engine::testing {

class RowsView : public morvane::testing::TextRowView {
 public:
  void TextRowReady(const std::string& row) override { rows.push_back(row); }
  std::vector<std::string> rows;
};

// The production source behind a type of its own, so that Run takes the reference's path.
struct PlainDraws {
  RandomSource& source;
  std::uint32_t Draw(std::uint32_t n) { return source.Draw(n); }
};

inline void KeyWorker(unsigned worker, RandomSource& source) {
  std::uint8_t key[16] = {0x51};
  key[1] = static_cast<std::uint8_t>(worker);
  source.SeedForTesting(key);
}

// settings.count rows, at least one.
inline void ExpectProductionDrawsAsReference(const GenerationSettings& settings,
                                             std::optional<FillPath> path = std::nullopt) {
  const RunPlan plan = PlanRun(settings);
  {
    const std::uint8_t key[16] = {7};
    RandomSource production;
    RandomSource reference;
    production.SeedForTesting(key);
    reference.SeedForTesting(key);
    RunThreads threads;
    threads.fillPath = path;
    threads.workers = 1;
    RowsView made;
    RowsView expected;
    engine::Run(plan, made, production, threads);
    PlainDraws plain{reference};
    engine::Run(plan, expected, plain);
    EXPECT_EQ(made.rows, expected.rows) << "on the calling thread";
  }
  constexpr std::size_t kRowsPerChunk = 2;
  RunThreads threads;
  threads.fillPath = path;
  threads.workers = 2;
  threads.rowsPerChunk = kRowsPerChunk;
  threads.minimumCharacters = 0;
  threads.keyWorker = [](RandomSource& source, unsigned worker) { KeyWorker(worker, source); };
  std::mutex mutex;
  std::vector<unsigned> madeBy(static_cast<std::size_t>(settings.count) / kRowsPerChunk + 1);
  threads.chunkTaken = [&](std::size_t chunk, unsigned worker) {
    std::lock_guard lock(mutex);
    madeBy.at(chunk) = worker;
  };
  RandomSource unused;
  RowsView made;
  engine::Run(plan, made, unused, threads);
  ASSERT_EQ(made.rows.size(), static_cast<std::size_t>(settings.count));
  for (unsigned worker = 0; worker < 2; ++worker) {
    std::vector<std::string> byWorker;
    for (std::size_t row = 0; row < made.rows.size(); ++row) {
      if (madeBy[row / kRowsPerChunk] == worker)
        byWorker.push_back(made.rows[row]);
    }
    if (byWorker.empty())
      continue;
    GenerationSettings alone = settings;
    alone.count = static_cast<std::int32_t>(byWorker.size());
    RandomSource reference;
    KeyWorker(worker, reference);
    PlainDraws plain{reference};
    RowsView expected;
    engine::Run(PlanRun(alone), expected, plain);
    EXPECT_EQ(byWorker, expected.rows) << "worker " << worker;
  }
}

// PlanRun refuses settings with message, naming setting and fault.
inline void ExpectRefused(const GenerationSettings& settings, Setting setting, PlanFault fault,
                          const std::string& message) {
  try {
    PlanRun(settings);
    ADD_FAILURE() << "nothing refused";
  } catch (const PlanError& error) {
    EXPECT_EQ(error.what(), message);
    EXPECT_EQ(error.WhichSetting(), setting);
    EXPECT_EQ(error.Fault(), fault);
  }
}

}  // namespace morvane::engine::testing
