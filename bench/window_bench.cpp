// What Start costs on the real main window against the engine's own run of the same settings.
// Each iteration runs the engine alone (a view that only counts the rows) and then Start on the
// window (a click on the button, the run, and the event loop's paint afterwards), one right after
// the other, so that a machine busy with other work slows both alike. The reported time is the
// window's; counters: engine_s and window_s (seconds per run), window_over_engine (their ratio),
// and engine_ui_cpu_s and window_ui_cpu_s, the processor time the calling (user-interface) thread
// spent in each, which is where the window's own work shows.
//
// Runs under the offscreen platform unless QT_QPA_PLATFORM says otherwise:
//   build/bench/window_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "engine/parallel_run.h"
#include "engine/random_source.h"
#include "forms/morvane_u.h"
#include "vcl/vcl.h"

namespace {

using namespace morvane;
using Clock = std::chrono::steady_clock;

class CountingView : public engine::GenerationView {
 public:
  void RowReady(const engine::Row&) override { ++rows; }
  std::int64_t rows = 0;
};

std::string lastError;

// Processor time of the calling thread.
double ThreadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Sets the window as a user would: the class boxes, Length and Num; mask mode and Enumerate off.
void SetUpWindow(forms::TForm1& form, engine::ClassSet classes, int length, int count) {
  form.Button6.Click();  // Defaults
  form.CheckBox1.SetChecked((classes & engine::kUpper) != 0);
  form.CheckBox2.SetChecked((classes & engine::kLower) != 0);
  form.CheckBox3.SetChecked((classes & engine::kDigit) != 0);
  form.CheckBox4.SetChecked((classes & engine::kSpecial) != 0);
  form.Edit1.SetText(std::to_string(length));
  form.Edit2.SetText(std::to_string(count));
}

// Arguments: length, count, class set.
void BM_StartWindowOverEngine(benchmark::State& state) {
  forms::TForm1& form = *forms::Form1;
  const auto length = static_cast<int>(state.range(0));
  const auto count = static_cast<int>(state.range(1));
  const auto classes = static_cast<engine::ClassSet>(state.range(2));
  SetUpWindow(form, classes, length, count);

  engine::GenerationSettings settings;
  settings.classSet = classes;
  settings.specialSet = form.Edit5.Text();
  settings.length = length;
  settings.count = count;
  engine::RandomSource source;

  double engineSeconds = 0;
  double windowSeconds = 0;
  double engineCpu = 0;
  double windowCpu = 0;
  for (auto _ : state) {
    CountingView view;
    const double cpu0 = ThreadSeconds();
    const auto engineStart = Clock::now();
    source.Reseed();  // as Start does
    benchmark::DoNotOptimize(engine::Run(engine::PlanRun(settings), view, source));
    const auto windowStart = Clock::now();
    const double cpu1 = ThreadSeconds();
    QTest::mouseClick(form.Button1.Handle(), Qt::LeftButton);
    QCoreApplication::processEvents();  // the paint a user waits for after the run
    const auto windowEnd = Clock::now();
    const double cpu2 = ThreadSeconds();
    engineCpu += cpu1 - cpu0;
    windowCpu += cpu2 - cpu1;

    if (!lastError.empty()) {
      state.SkipWithError(lastError.c_str());
      break;
    }
    if (view.rows != count || form.ListBox1.Count() != count) {
      state.SkipWithError("the run made a different number of rows");
      break;
    }
    const double engineTime = std::chrono::duration<double>(windowStart - engineStart).count();
    const double windowTime = std::chrono::duration<double>(windowEnd - windowStart).count();
    engineSeconds += engineTime;
    windowSeconds += windowTime;
    state.SetIterationTime(windowTime);
  }
  const auto runs = static_cast<double>(state.iterations());
  if (runs > 0 && engineSeconds > 0) {
    state.counters["engine_s"] = engineSeconds / runs;
    state.counters["window_s"] = windowSeconds / runs;
    state.counters["window_over_engine"] = windowSeconds / engineSeconds;
    state.counters["engine_ui_cpu_s"] = engineCpu / runs;
    state.counters["window_ui_cpu_s"] = windowCpu / runs;
  }
  form.Button6.Click();  // let go of the rows
}

constexpr engine::ClassSet kAllClasses =
    engine::kUpper | engine::kLower | engine::kDigit | engine::kSpecial;

BENCHMARK(BM_StartWindowOverEngine)
    ->ArgNames({"length", "count", "classes"})
    ->Args({9, 10000, engine::kLower})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->MinTime(2.0);
BENCHMARK(BM_StartWindowOverEngine)
    ->ArgNames({"length", "count", "classes"})
    ->Args({1024, 10000, kAllClasses})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  vcl::TApplication application(argc, argv);
  vcl::Application()->SetErrorPresenter(
      [](const vcl::ErrorBox& box) { lastError = box.caption + ": " + box.text; });
  forms::TForm1 form1;
  form1.Show();
  if (!QTest::qWaitForWindowActive(form1.Handle())) {
    std::fprintf(stderr, "window_bench: the main window did not become active\n");
    return 1;
  }

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
