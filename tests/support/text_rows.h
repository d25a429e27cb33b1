// Views for tests that look at rows as the window lists them, and a run from settings in one call.
#pragma once

#include <string>
#include <utility>

#include "engine/generation_run.h"
#include "engine/parallel_run.h"
#include "engine/reference_run.h"

namespace morvane::testing {

// Takes each row as its text (engine::AppendTextRow), numbered when the run is enumerated.
class TextRowView : public engine::GenerationView {
 public:
  void RowReady(const engine::Row& row) final {
    text_.clear();
    engine::AppendTextRow(text_, row, enumerate);
    TextRowReady(text_);
  }
  virtual void TextRowReady(const std::string& row) = 0;

  bool enumerate = false;

 private:
  std::string text_;
};

// Plans settings and runs the plan (the reference run for a scripted source, the production run
// for the RandomSource, with its threads when given), the view taking the rows as text.
template <class... Rest>
std::string RunSettings(const engine::GenerationSettings& settings, TextRowView& view,
                        Rest&&... rest) {
  const engine::RunPlan plan = engine::PlanRun(settings);
  view.enumerate = plan.enumerate;
  return engine::Run(plan, view, std::forward<Rest>(rest)...);
}

}  // namespace morvane::testing
