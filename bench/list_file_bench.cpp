// What a save costs by the way it goes: a new file, a file replaced by a rename (with its mode and
// owner kept and the folder synced), and a file with a second hard link, rewritten in place from
// the rows held in memory. Each writes the same rows of 16 characters into a scratch folder under
// $TMPDIR (or /tmp); the rate is rows per second.
//   bench/list_file_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "rtl/list_file_writer.h"

namespace {

using morvane::rtl::PasswordListWriter;

class Folder {
 public:
  Folder() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/morvane-bench-XXXXXX";
    if (::mkdtemp(path_.data()) == nullptr)
      std::abort();
  }
  ~Folder() {
    for (const char* name : {"list.txt", "other.txt"})
      ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  std::string operator/(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

enum Way { kNew, kReplaced, kInPlace };

void BM_Save(benchmark::State& state) {
  const auto way = static_cast<Way>(state.range(0));
  const auto rows = state.range(1);
  const std::string row(16, 'x');
  const Folder folder;
  const std::string path = folder / "list.txt";
  for (auto _ : state) {
    state.PauseTiming();
    ::unlink(path.c_str());
    ::unlink((folder / "other.txt").c_str());
    if (way != kNew) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd < 0 || ::write(fd, "old\r\n", 5) != 5 || ::close(fd) != 0)
        std::abort();
      if (way == kInPlace && ::link(path.c_str(), (folder / "other.txt").c_str()) != 0)
        std::abort();
    }
    state.ResumeTiming();
    PasswordListWriter writer(path);
    for (std::int64_t i = 0; i < rows; ++i)
      writer.Add(row);
    writer.Commit();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_Save)
    ->ArgNames({"way", "rows"})
    ->ArgsProduct({{kNew, kReplaced, kInPlace}, {1'000, 1'000'000}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
