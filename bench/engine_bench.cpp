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
#include "engine/parallel_run.h"
#include "engine/password_maker.h"
#include "engine/random_source.h"
#include "rtl/utf8.h"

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
  const RunPlan plan = PlanRun(settings);
  PasswordMaker maker(plan);
  std::string character(maker.Bytes(), '\0');
  for (auto _ : state) {
    maker.Make(source, character.data());
    benchmark::DoNotOptimize(character.data());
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

// Builds each row's text, as the window does, and drops it.
class DiscardingView : public GenerationView {
 public:
  explicit DiscardingView(bool enumerate) : enumerate_(enumerate) {}
  void RowReady(const Row& row) override {
    text_.clear();
    AppendTextRow(text_, row, enumerate_);
    benchmark::DoNotOptimize(text_.data());
  }

 private:
  bool enumerate_;
  std::string text_;
};

// Special sets to run with: the window's default (ASCII); 25 characters beyond Latin-1 (Cyrillic,
// Greek, CJK, the euro sign, an emoji), 2 to 4 bytes each in UTF-8; and 400 CJK characters.
std::string BenchSpecialSet(std::int64_t which) {
  switch (which) {
    case 0:
      return std::string(kDefaultSpecialSet);
    case 1:
      return "\xD0\xB0\xD0\xB1\xD0\xB2\xD0\xB3\xD0\xB4\xD0\xB6\xD0\xB7\xD0\xB8"  // а..и
             "\xCE\xB1\xCE\xB2\xCE\xB3\xCE\xB4\xCE\xBB\xCE\xBC\xCF\x80\xCF\x89"  // α..ω
             "\xE6\xBC\xA2\xE5\xAD\x97\xE6\x97\xA5\xE6\x9C\xAC"                  // 漢字日本
             "\xE2\x82\xAC\xF0\x9F\x94\x91\xC3\xA9";                             // € 🔑 é
    default: {
      std::u32string wide;
      for (char32_t c = 0x4E00; c < 0x4E00 + 400; ++c)
        wide += c;
      return morvane::rtl::EncodeUtf8(wide);
    }
  }
}

// A whole run of passwords of 1024 characters with all four classes (mode 15), as the window's
// largest length asks; the arguments are the special set (BenchSpecialSet) and the count.
void BM_RunAllClasses(benchmark::State& state) {
  GenerationSettings settings;
  settings.classSet = kUpper | kLower | kDigit | kSpecial;
  settings.specialSet = BenchSpecialSet(state.range(0));
  settings.length = 1024;
  settings.count = static_cast<std::int32_t>(state.range(1));
  settings.enumerate = true;
  RandomSource source;
  DiscardingView view(settings.enumerate);
  for (auto _ : state) {
    source.Reseed();  // as Start does before every run
    benchmark::DoNotOptimize(Run(PlanRun(settings), view, source));
  }
  SetCounters(state, static_cast<double>(settings.length) * settings.count, 2001);
}
BENCHMARK(BM_RunAllClasses)
    ->ArgNames({"set", "count"})
    ->ArgsProduct({{0, 1, 2}, {10}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The largest run the window offers (count 10000), once, with the ASCII set and the set beyond
// Latin-1 side by side: --benchmark_filter=BM_RunAllClasses/set:./count:10000
BENCHMARK(BM_RunAllClasses)
    ->ArgNames({"set", "count"})
    ->ArgsProduct({{0, 1}, {10000}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
