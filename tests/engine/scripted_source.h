// A random source for tests that knows every draw in advance: each Draw(n) must ask for the n the
// script expects at that point and gets the scripted value. A wrong n, a draw beyond the script or
// a script left unfinished fails the running test, so a test pins the exact order of draws.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace morvane::engine::testing {

class ScriptedSource {
 public:
  ScriptedSource() = default;
  ScriptedSource(const ScriptedSource&) = delete;
  ScriptedSource& operator=(const ScriptedSource&) = delete;
  ~ScriptedSource() {
    if (!failed_ && Remaining() != 0) {
      ADD_FAILURE() << "the script ended with " << Remaining() << " draws never made, after "
                    << made_ << " draws";
    }
  }

  // Expects Draw(n) `times` times in a row, each answered by value.
  ScriptedSource& Then(std::uint32_t n, std::uint32_t value, std::size_t times = 1) {
    EXPECT_LT(value, n) << "a scripted value must lie in 0 .. n-1";
    if (times == 0)
      return *this;
    if (!steps_.empty() && steps_.back().n == n && steps_.back().value == value) {
      steps_.back().times += times;
    } else {
      steps_.push_back({n, value, times});
    }
    scripted_ += times;
    return *this;
  }

  std::uint32_t Draw(std::uint32_t n) {
    const std::size_t index = made_++;
    if (failed_)
      return 0;
    if (step_ == steps_.size()) {
      failed_ = true;
      ADD_FAILURE() << "draw " << index << " (Draw(" << n << ")) is beyond the script of "
                    << scripted_ << " draws";
      return 0;
    }
    Step& step = steps_[step_];
    if (step.n != n) {
      failed_ = true;
      ADD_FAILURE() << "draw " << index << " asked for Draw(" << n << "), the script expects Draw("
                    << step.n << ")";
      return 0;
    }
    const std::uint32_t value = step.value;
    if (++used_ == step.times) {
      ++step_;
      used_ = 0;
    }
    return value;
  }

  void Reseed() { ++reseeds_; }

  std::size_t DrawsMade() const { return made_; }
  std::size_t Remaining() const { return made_ >= scripted_ ? 0 : scripted_ - made_; }
  int Reseeds() const { return reseeds_; }

 private:
  struct Step {
    std::uint32_t n;
    std::uint32_t value;
    std::size_t times;
  };

  std::vector<Step> steps_;
  std::size_t step_ = 0;  // the step the next draw belongs to
  std::size_t used_ = 0;  // draws already made of that step
  std::size_t scripted_ = 0;
  std::size_t made_ = 0;
  bool failed_ = false;
  int reseeds_ = 0;
};

// One whole output character of a single class or a Special draw: 1000 candidates of
// Draw(n) = value, then the pick Draw(999) = pick.
inline void ScriptClassCharacter(ScriptedSource& source, std::uint32_t n, std::uint32_t value,
                                 std::uint32_t pick = 0) {
  source.Then(n, value, 1000).Then(999, pick);
}

// One whole output character of a mixed mode: 1000 times the share Draw(100) = share and the
// class draw Draw(n) = value, then the pick.
inline void ScriptMixedCharacter(ScriptedSource& source, std::uint32_t share, std::uint32_t n,
                                 std::uint32_t value, std::uint32_t pick = 0) {
  for (int i = 0; i < 1000; ++i)
    source.Then(100, share).Then(n, value);
  source.Then(999, pick);
}

// A character that costs only the pick: mode 0 and mask literals.
inline void ScriptPickOnly(ScriptedSource& source, std::uint32_t pick = 0) {
  source.Then(999, pick);
}

}  // namespace morvane::engine::testing
