// What secure draws cost: the keystream alone, each way of filling the candidate pool, and whole
// runs on one and two threads. The pool and run figures are seconds per candidate ("per_cand");
// a mixed-mode candidate reads about 2 bytes (one 16-bit word for its share and class), a
// single-class one about 1 (BM_BytesPerCandidate), so the keystream's own cost per candidate is
// that many bytes at the keystream rate.
//
// The largest run end to end goes through the command line, beside OpenSSL's rate on one core
// for the fixed work of about 41 GB (10,240,000 characters of 2001 draws of 2 bytes, as the run
// read them when every draw took a 16-bit word): bench/largest_run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "engine/parallel_run.h"
#include "engine/pool_fill.h"
#include "engine/random_source.h"
#include "rtl/utf8.h"

namespace {

using namespace morvane::engine;

constexpr std::size_t kBuffer = RandomSource::kBufferSize;

benchmark::Counter PerCandidate(double candidates) {
  return benchmark::Counter(candidates, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// OpenSSL's AES-128-CTR over a buffer of the source's size, keyed per buffer as a refill is.
void BM_KeystreamOpenSsl(benchmark::State& state) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                          &EVP_CIPHER_CTX_free);
  std::vector<std::uint8_t> buffer(kBuffer, 0);
  std::uint8_t key[16] = {1, 2, 3};
  const std::uint8_t iv[16] = {};
  for (auto _ : state) {
    int length = 0;
    EVP_EncryptInit_ex(context.get(), EVP_aes_128_ctr(), nullptr, key, iv);
    EVP_EncryptUpdate(context.get(), buffer.data(), &length, buffer.data(),
                      static_cast<int>(buffer.size()));
    std::memcpy(key, buffer.data(), 16);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBuffer));
}
BENCHMARK(BM_KeystreamOpenSsl);

void BM_KeystreamVaes(benchmark::State& state) {
  if (!KeystreamPathSupported(KeystreamPath::Vaes)) {
    state.SkipWithError("no VAES on this machine");
    return;
  }
  alignas(64) static std::uint8_t buffer[kBuffer];
  std::uint8_t key[16] = {1, 2, 3};
  for (auto _ : state) {
    AesCtrKeystream(KeystreamPath::Vaes, key, buffer, kBuffer / 16);
    std::memcpy(key, buffer, 16);
    benchmark::DoNotOptimize(buffer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBuffer));
}
BENCHMARK(BM_KeystreamVaes);

// The source's own words, as the fill reads them: Draw(65536) hands out bare 16-bit words.
void BM_SourceWords(benchmark::State& state) {
  RandomSource source;
  source.UseKeystreamPath(static_cast<KeystreamPath>(state.range(0)));
  std::uint32_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 2000; ++i)
      sum += source.Draw(65536);
  }
  benchmark::DoNotOptimize(sum);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 4000));
  state.SetLabel(state.range(0) == 1 ? "VAES" : "OpenSSL");
}
BENCHMARK(BM_SourceWords)->Arg(0)->Arg(1);

// One character: the template's plain draws (if/else on 32-bit products), then each fill path.
// Args: mode, keystream path.
void BM_CharacterTemplate(benchmark::State& state) {
  RandomSource source;
  source.UseKeystreamPath(static_cast<KeystreamPath>(state.range(1)));
  const std::u32string specials = morvane::rtl::CodePointsOf(kDefaultSpecialSet, "The special set");
  CandidatePool pool;
  const DrawRule rule = DrawRule::Mode(static_cast<DrawMode>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(NextCharacter(source, rule, specials, pool));
  }
  state.counters["per_cand"] = PerCandidate(static_cast<double>(state.iterations()) * 1000);
}
BENCHMARK(BM_CharacterTemplate)->Args({15, 0})->Args({15, 1})->Args({2, 1});

template <FillPath path>
void BM_CharacterFill(benchmark::State& state) {
  if (!FillPathSupported(path)) {
    state.SkipWithError("not available on this machine");
    return;
  }
  RandomSource source;
  source.UseKeystreamPath(static_cast<KeystreamPath>(state.range(1)));
  const DrawTables tables(morvane::rtl::CodePointsOf(kDefaultSpecialSet, "The special set"));
  const PreparedRule rule(tables, DrawRule::Mode(static_cast<DrawMode>(state.range(0))));
  PoolRecord pool;
  for (auto _ : state) {
    FillPool(path, source, tables, rule, pool);
    benchmark::DoNotOptimize(CandidateCode(tables, rule, pool, DrawPick(source, rule, pool)));
  }
  state.counters["per_cand"] = PerCandidate(static_cast<double>(state.iterations()) * 1000);
}
BENCHMARK_TEMPLATE(BM_CharacterFill, FillPath::Scalar)->Args({15, 0})->Args({15, 1})->Args({2, 1});
BENCHMARK_TEMPLATE(BM_CharacterFill, FillPath::Avx2)->Args({15, 0})->Args({15, 1})->Args({2, 1});
BENCHMARK_TEMPLATE(BM_CharacterFill, FillPath::Avx512)->Args({15, 0})->Args({15, 1})->Args({2, 1});

// The keystream bytes a candidate reads, by mode (2: one class; 5: two; 15: all four, with the
// default special set), counted over the template's draws, rejected words included;
// "bytes_per_cand" is the figure.
struct CountingSource {
  std::uint32_t Draw(std::uint32_t n) {
    const std::size_t before = source.PendingBytes();
    const std::uint32_t value = source.Draw(n);
    const std::size_t after = source.PendingBytes();
    // Across a refill: the bytes read from the new buffer after its key block.
    bytes += after <= before ? before - after : kBuffer - RandomSource::kKeySize - after;
    return value;
  }
  RandomSource source;
  std::uint64_t bytes = 0;
};

void BM_BytesPerCandidate(benchmark::State& state) {
  CountingSource counting;
  const std::u32string specials = morvane::rtl::CodePointsOf(kDefaultSpecialSet, "The special set");
  CandidatePool pool;
  const DrawRule rule = DrawRule::Mode(static_cast<DrawMode>(state.range(0)));
  std::uint64_t characters = 0;
  for (auto _ : state) {
    NextCharacter(counting, rule, specials, pool);
    ++characters;
  }
  // The pick reads one word a character.
  state.counters["bytes_per_cand"] = static_cast<double>(counting.bytes - 2 * characters) /
                                     static_cast<double>(characters * kCandidateCount);
}
BENCHMARK(BM_BytesPerCandidate)->Arg(2)->Arg(3)->Arg(5)->Arg(15);

class DiscardView : public GenerationView {
 public:
  void RowReady(const Row& row) override { benchmark::DoNotOptimize(row.password.data()); }
};

// The largest run's rows (length 1024, all four classes) through Run, on 1 or 2 workers;
// args: workers, rows. The largest run is 10000 rows, 1.024e10 candidates.
void BM_Run(benchmark::State& state) {
  GenerationSettings settings;
  settings.classSet = kUpper | kLower | kDigit | kSpecial;
  settings.specialSet = std::string(kDefaultSpecialSet);
  settings.length = 1024;
  settings.count = static_cast<std::int32_t>(state.range(1));
  RunThreads threads;
  threads.workers = static_cast<unsigned>(state.range(0));
  threads.minimumCharacters = 0;
  threads.minimumWords = 0;
  RandomSource source;
  DiscardView view;
  const RunPlan plan = PlanRun(settings);
  for (auto _ : state)
    benchmark::DoNotOptimize(Run(plan, view, source, threads));
  const double candidates = static_cast<double>(settings.count) * settings.length * 1000;
  state.counters["per_cand"] = PerCandidate(static_cast<double>(state.iterations()) * candidates);
  state.counters["largest_run_s"] =
      benchmark::Counter(candidates / 1.024e10, benchmark::Counter::kIsIterationInvariantRate |
                                                    benchmark::Counter::kInvert);
}
BENCHMARK(BM_Run)->Args({1, 1000})->Args({2, 1000})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
