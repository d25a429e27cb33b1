#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "vcl/controls.h"

namespace morvane::vcl {

class RowModel;

// A list of rows, each kept as the exact bytes it was added with, in the order added (never
// sorted). Appending is cheap at any length: the list is never rebuilt. OnClick comes whenever
// the user moves the selection: by mouse, by the arrow keys, or by type-ahead (characters typed
// less than 500 ms apart form a prefix and the first row beginning with it, ignoring case, is
// selected; Backspace shortens the prefix, and when the prefix is then empty, also after a
// pause, the first row is selected and OnClick comes, even when there is no row).
class TListBox : public TControl {
 public:
  static constexpr int kTypeAheadPauseMs = 500;

  explicit TListBox(TForm& form);
  ~TListBox() override;

  // Fails with "Unable to insert a line" when the row cannot be added.
  void Add(std::string_view row);
  void Clear();
  int Count() const;
  // Fails with "List index out of bounds (%d)" outside 0 .. Count() - 1.
  const std::string& Item(int index) const;
  const std::vector<std::string>& Items() const;

  // The selected row, -1 when none.
  int ItemIndex() const;
  void SetItemIndex(int index);

  void SetItemHeight(int height);

  std::function<void()> OnClick;

 private:
  friend class TForm;
  void FlushLayout();  // before the form repaints

  TForm& form_;
  std::unique_ptr<RowModel> model_;
};

}  // namespace morvane::vcl
