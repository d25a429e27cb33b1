// What a character and a run cost through the engine with the production source. Counters:
// per_candidate is seconds per pool candidate (printed with an SI prefix, so "2.1n" is 2.1 ns),
// draws_per_s the rate of Draw calls the rules ask for (2001 per mixed-mode character, 1001 per
// single-class character, 1 per literal), whatever shortcut the engine takes to serve them.
// Rates are on wall-clock time, since a run may spread its work over threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "engine/password_maker.h"
#include "engine/random_source.h"

namespace {

using namespace morvane::engine;

void SetCounters(benchmark::State& state, double characters, double drawsPerCharacter) {
  const double total = static_cast<double>(state.iterations()) * characters;
  state.counters["per_candidate"] = benchmark::Counter(
      total * kCandidateCount, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["draws_per_s"] =
      benchmark::Counter(total * drawsPerCharacter, benchmark::Counter::kIsRate);
}

// The production maker (the path every run takes) making one character: 1000 candidates and
// the pick, by a draw mode or, in mask mode, a literal.
void MakeCharacters(benchmark::State& state, const GenerationSettings& settings) {
  RandomSource source;
  PasswordMaker maker(settings, PlanRun(settings));
  char character = 0;
  for (auto _ : state) {
    maker.Make(source, &character);
    benchmark::DoNotOptimize(character);
  }
}

void BM_NextCharacterMode(benchmark::State& state) {
  const auto mode = static_cast<DrawMode>(state.range(0));
  GenerationSettings settings;
  for (ClassSet classSet = 0; classSet < 16; ++classSet) {
    if (DrawModeFor(classSet) == mode)
      settings.classSet = classSet;
  }
  settings.specialSet = std::string(kDefaultSpecialSet);
  settings.length = 1;
  MakeCharacters(state, settings);
  SetCounters(state, 1, mode >= 5 ? 2001 : 1001);
}
BENCHMARK(BM_NextCharacterMode)->ArgName("mode")->Arg(2)->Arg(15)->UseRealTime();

// A mask literal: 1000 copies of one character and the pick.
void BM_NextCharacterLiteral(benchmark::State& state) {
  GenerationSettings settings;
  settings.maskMode = true;
  settings.mask = "-";
  MakeCharacters(state, settings);
  SetCounters(state, 1, 1);
}
BENCHMARK(BM_NextCharacterLiteral)->UseRealTime();

class DiscardingView : public GenerationView {
 public:
  void RowReady(const std::string& row) override { benchmark::DoNotOptimize(row.data()); }
};

// A whole run of passwords of 1024 characters with all four classes (mode 15), as the window's
// largest length asks; the count is the argument.
void BM_RunAllClasses(benchmark::State& state) {
  GenerationSettings settings;
  settings.classSet = kUpper | kLower | kDigit | kSpecial;
  settings.specialSet = std::string(kDefaultSpecialSet);
  settings.length = 1024;
  settings.count = static_cast<std::int32_t>(state.range(0));
  settings.enumerate = true;
  RandomSource source;
  DiscardingView view;
  for (auto _ : state) {
    source.Reseed();  // as Start does before every run
    benchmark::DoNotOptimize(Run(settings, view, source));
  }
  SetCounters(state, static_cast<double>(settings.length) * settings.count, 2001);
}
BENCHMARK(BM_RunAllClasses)
    ->ArgName("count")
    ->Arg(10)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
