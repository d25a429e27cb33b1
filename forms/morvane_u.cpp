#include "forms/morvane_u.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/character_draw.h"
#include "engine/generation_run.h"
#include "engine/parallel_run.h"
#include "forms/about_u.h"
#include "rtl/rtl.h"
#include "rtl/wipe.h"

namespace morvane::forms {

bool UserListActive = false;
TForm1* Form1 = nullptr;

namespace {

const vcl::FormDesign kDesign{"Tavrin (Morvane)", 202, 115, 519, 214, true};

void Place(vcl::TLabel& label, int left, int top, int width, int height, const char* caption) {
  label.SetBounds(left, top, width, height);
  label.SetCaption(caption);
}

void Place(vcl::TCheckBox& box, int left, int top, int width, int height, const char* caption) {
  box.SetBounds(left, top, width, height);
  box.SetCaption(caption);
}

void Place(vcl::TButton& button, int left, int top, int width, int height, const char* caption,
           const char* hint = "") {
  button.SetBounds(left, top, width, height);
  button.SetCaption(caption);
  button.SetHint(hint);
}

void Place(vcl::TEdit& edit, int left, int top, int width, int height, const char* text,
           const char* hint = "") {
  edit.SetBounds(left, top, width, height);
  edit.SetText(text);
  edit.SetHint(hint);
}

void Place(vcl::TUpDown& upDown, int left, int top, int width, int height, vcl::TEdit& buddy,
           int min, int max, int position) {
  upDown.SetBounds(left, top, width, height);
  upDown.Associate(buddy);
  upDown.SetMin(min);
  upDown.SetMax(max);
  upDown.SetPosition(position);
}

void Place(vcl::TControl& control, int left, int top, int width, int height) {
  control.SetBounds(left, top, width, height);
}

}  // namespace

TForm1::TForm1() : vcl::TForm(kDesign) {
  Form1 = this;
  Design();
}

TForm1::~TForm1() {
  if (Form1 == this)
    Form1 = nullptr;
}

// The window as designed: every control where it sits, in tab order, with its design text.
void TForm1::Design() {
  Place(Label1, 137, 18, 33, 13, "Length");
  Place(Label2, 137, 42, 22, 13, "Num");
  Place(CheckBox1, 16, 16, 105, 17, "Uppercase letters");
  Place(CheckBox2, 16, 40, 105, 17, "Lowercase letters");
  Place(CheckBox3, 16, 64, 105, 17, "Numbers");
  Place(CheckBox4, 16, 88, 113, 17, "Special characters");
  Place(Button1, 432, 120, 75, 21, "Start", "Start generate");
  Place(Edit1, 177, 16, 57, 21, "1");
  Place(UpDown1, 234, 16, 15, 21, Edit1, 1, 1024, 1);
  Place(Edit2, 177, 40, 57, 21, "0");
  Place(UpDown2, 234, 40, 15, 21, Edit2, 0, 10000, 0);
  Place(ProgressBar1, 0, 199, 519, 15);  // along the bottom edge, the whole width
  Place(ListBox1, 272, 16, 233, 73);
  Place(Edit3, 272, 88, 233, 21, "Edit3");
  Place(Button2, 272, 120, 75, 21, "Copy", "Copy current password to clipboard");
  Place(Button3, 352, 120, 75, 21, "Save to file", "Save generated passwords to file");
  Place(Button4, 272, 144, 75, 21, "About", "About program");
  Place(Button5, 432, 144, 75, 21, "Exit", "Exit program");
  Place(CheckBox5, 137, 64, 88, 17, "Enumerate");
  Place(Button6, 352, 144, 75, 21, "Defaults", "Return to program default settings");
  Place(CheckBox6, 137, 88, 88, 17, "Special mask");
  Place(Edit4, 16, 120, 217, 21, "", "Syntax: U, L, N, S, ? for format char or another letter");
  Place(Button7, 16, 144, 25, 21, "U");
  Place(Button8, 48, 144, 25, 21, "L");
  Place(Button9, 80, 144, 25, 21, "N");
  Place(Button10, 112, 144, 25, 21, "S");
  Place(Button11, 144, 144, 25, 21, "?");
  Place(Button12, 176, 144, 25, 21, "<-");
  Place(Button13, 208, 144, 25, 21, "C");
  Place(Button14, 16, 168, 57, 21, "CharSet");
  Place(Edit5, 80, 168, 153, 21, "Edit5");
  Place(Button15, 272, 168, 75, 21, "User list");
  Place(ListBox2, 352, 168, 33, 17);

  // What a screen reader calls the controls whose caption does not say it.
  Edit1.SetAccessibleName("Length");
  UpDown1.SetAccessibleName("Length");
  Edit2.SetAccessibleName("Num");
  UpDown2.SetAccessibleName("Num");
  Edit3.SetAccessibleName("Current password");
  Edit4.SetAccessibleName("Special mask");
  Edit5.SetAccessibleName("Special characters");
  ListBox1.SetAccessibleName("Passwords");
  ListBox2.SetAccessibleName("User names");
  ProgressBar1.SetAccessibleName("Progress");
  // The mask buttons' captions are single characters that speech drops or garbles.
  Button7.SetAccessibleName("Append an uppercase letter");
  Button8.SetAccessibleName("Append a lowercase letter");
  Button9.SetAccessibleName("Append a digit");
  Button10.SetAccessibleName("Append a special character");
  Button11.SetAccessibleName("Append a character of the ticked classes");
  Button12.SetAccessibleName("Delete the last character");
  Button13.SetAccessibleName("Clear the mask");

  ListBox1.SetItemHeight(13);
  ListBox2.SetItemHeight(13);
  ListBox2.SetVisible(false);  // holds the user names; never shown
  Edit4.SetEnabled(false);
  for (vcl::TButton* maskButton :
       {&Button7, &Button8, &Button9, &Button10, &Button11, &Button12, &Button13}) {
    maskButton->SetEnabled(false);
  }

  Button5.SetWorksWhileBusy(true);  // Exit ends the program even during a run

  SetTabOrder({&CheckBox1, &CheckBox2, &CheckBox3,    &CheckBox4, &Button1,   &UpDown1,  &Edit1,
               &Edit2,     &UpDown2,   &ProgressBar1, &ListBox1,  &Edit3,     &Button2,  &Button3,
               &Button4,   &Button5,   &CheckBox5,    &Button6,   &CheckBox6, &Edit4,    &Button7,
               &Button8,   &Button9,   &Button10,     &Button11,  &Button12,  &Button13, &Button14,
               &Edit5,     &Button15,  &ListBox2});

  SaveDialog1.DefaultExt = "txt";
  SaveDialog1.FileName = "passwords";
  SaveDialog1.Filter = "Text files|*.txt";
  OpenDialog1.DefaultExt = "txt";
  // Name lists often have no extension on Linux.
  OpenDialog1.Filter = "Text files|*.txt|All files|*";

  OnActivate = [this] { FormActivate(); };
  Button1.OnClick = [this] { Button1Click(); };
  Button2.OnClick = [this] { Button2Click(); };
  Button3.OnClick = [this] { Button3Click(); };
  Button4.OnClick = [this] { Button4Click(); };
  Button5.OnClick = [this] { Button5Click(); };
  Button6.OnClick = [this] { Button6Click(); };
  CheckBox6.OnClick = [this] { CheckBox6Click(); };
  Button7.OnClick = [this] { Button7Click(); };
  Button8.OnClick = [this] { Button8Click(); };
  Button9.OnClick = [this] { Button9Click(); };
  Button10.OnClick = [this] { Button10Click(); };
  Button11.OnClick = [this] { Button11Click(); };
  Button12.OnClick = [this] { Button12Click(); };
  Button13.OnClick = [this] { Button13Click(); };
  Button14.OnClick = [this] { Button14Click(); };
  Button15.OnClick = [this] { Button15Click(); };
  ListBox1.OnClick = [this] { ListBox1Click(); };
}

void TForm1::FormActivate() {
  UserListActive = false;
  activating_ = true;
  Button6.Click();
  activating_ = false;
  Button1.SetFocus();
  Edit5.SetText(std::string(engine::kDefaults.specialSet));
}

void TForm1::Button6Click() {
  UserListActive = false;
  ListBox2.Clear();
  Edit2.SetEnabled(true);
  UpDown2.SetEnabled(true);
  randomSource.Reseed();
  const engine::ClassSet classes = engine::kDefaults.classSet;
  CheckBox1.SetChecked((classes & engine::kUpper) != 0);
  CheckBox2.SetChecked((classes & engine::kLower) != 0);
  CheckBox3.SetChecked((classes & engine::kDigit) != 0);
  CheckBox4.SetChecked((classes & engine::kSpecial) != 0);
  CheckBox5.SetChecked(false);
  ListBox1.Clear();
  Edit1.SetText(rtl::IntToStr(engine::kDefaults.length));
  Edit2.SetText(rtl::IntToStr(engine::kDefaults.count));
  Edit3.SetText("");
  CheckBox6.SetChecked(false);  // runs CheckBox6Click only when mask mode was on
  Edit4.SetText("");
  Edit5.SetText(std::string(engine::kDefaults.specialSet));
  if (!activating_)
    Announce("Defaults restored");
}

void TForm1::CheckBox6Click() {
  vcl::TButton* const maskButtons[] = {&Button7,  &Button8,  &Button9, &Button10,
                                       &Button11, &Button12, &Button13};
  if (CheckBox6.Checked()) {
    Edit4.SetEnabled(true);
    Edit4.SetFocus();
    for (vcl::TButton* button : maskButtons)
      button->SetEnabled(true);
    Edit1.SetEnabled(false);
    UpDown1.SetEnabled(false);
    Label1.SetEnabled(false);
  } else {
    Edit4.SetEnabled(false);
    for (vcl::TButton* button : maskButtons)
      button->SetEnabled(false);
    Edit1.SetEnabled(true);
    UpDown1.SetEnabled(true);
    Label1.SetEnabled(true);
  }
}

void TForm1::Button4Click() {
  if (Form2 != nullptr)
    Form2->ShowModal();
}

void TForm1::Button5Click() {
  Close();
}

namespace {

// Hands each row of a run to the window: appended to the result list, the progress bar on by one.
// The window repaints at most once a frame, which a person cannot tell from once a row, and then
// answers a screen reader's questions (the bar's value) and takes a close, which stops the run
// before its next row, while the rest of the input waits for the run's end.
class ResultListView : public engine::GenerationView {
 public:
  ResultListView(TForm1& form, bool enumerate) : form_(form), enumerate_(enumerate) {}
  ~ResultListView() override { rtl::Wipe(row_); }

  void RowReady(const engine::Row& row) override {
    row_.clear();
    engine::AppendTextRow(row_, row, enumerate_);
    form_.ListBox1.Add(row_);
    form_.ProgressBar1.StepBy(1);
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRepaint_ >= kFrame) {
      form_.Repaint();
      busy_.ProcessEvents();
      lastRepaint_ = now;
    }
  }

 private:
  static constexpr std::chrono::milliseconds kFrame{16};
  TForm1& form_;
  bool enumerate_;
  std::string row_;
  vcl::BusyScope busy_;
  std::chrono::steady_clock::time_point lastRepaint_{};
};

}  // namespace

void TForm1::Button1Click() {
  // The run is planned from the controls before Start changes anything, so that a run too large
  // to finish or to fit in memory, or a special set or mask holding a control character, is
  // refused first. The steps below change none of what the plan reads (an empty special set is
  // drawn as "?" either way). Text that is not a whole number is left for Start's own parsing.
  std::optional<engine::RunPlan> plan;
  const auto length = rtl::TryStrToInt(Edit1.Text());
  const auto count = rtl::TryStrToInt(Edit2.Text());
  if (length && count) {
    engine::GenerationSettings settings;
    settings.specialSet = Edit5.Text();
    settings.classSet =
        (CheckBox1.Checked() ? engine::kUpper : 0) | (CheckBox2.Checked() ? engine::kLower : 0) |
        (CheckBox3.Checked() ? engine::kDigit : 0) | (CheckBox4.Checked() ? engine::kSpecial : 0);
    settings.length = *length;
    settings.count = *count;
    settings.maskMode = CheckBox6.Checked();
    if (settings.maskMode)
      settings.mask = Edit4.Text();
    settings.enumerate = CheckBox5.Checked();
    settings.userListActive = UserListActive;
    settings.userNames = ListBox2.Items();
    plan = engine::PlanRun(std::move(settings));
  }

  // The set counts up to its first NUL, so a set that holds nothing before one is empty too.
  if (engine::UpToNul(Edit5.Text()).empty())
    Edit5.SetText("?");
  randomSource.Reseed();
  ListBox1.Clear();
  Edit3.SetText("");
  rtl::StrToInt(Edit1.Text());  // fails here, as Start does, when it is not a whole number
  const std::int32_t rows = rtl::StrToInt(Edit2.Text());
  Repaint();
  ProgressBar1.SetMin(0);
  ProgressBar1.SetMax(rows);
  ProgressBar1.SetPosition(0);

  ResultListView view(*this, plan->enumerate);
  std::string lastRow = engine::Run(*plan, view, randomSource);
  const rtl::WipeGuard wipeLastRow(lastRow);
  Edit3.SetText(lastRow);
  ProgressBar1.SetPosition(0);
  // The focus stays on Start, so a screen reader hears of the outcome only when told.
  const int made = ListBox1.Count();
  Announce(made == 1 ? "1 password made" : rtl::IntToStr(made) + " passwords made");
}

void TForm1::ListBox1Click() {
  // The type-ahead raises the click event even when no row is selected; there is nothing to show.
  const int index = ListBox1.ItemIndex();
  if (index < 0)
    return;
  Edit3.SetText(ListBox1.Item(index));
}

void TForm1::Button2Click() {
  // The password is a secret: clipboard managers that honour the mark keep it out of their
  // history. An empty field empties the clipboard, so no earlier password waits to be pasted.
  if (Edit3.IsEmpty()) {
    vcl::SetClipboardText(std::string_view(), vcl::ClipboardKind::kSecret);
    Announce("Clipboard emptied");
    return;
  }
  Edit3.SelectAll();
  Edit3.CopyToClipboard(vcl::ClipboardKind::kSecret);
  Announce("Copied");
}

void TForm1::Button14Click() {
  Edit5.SelectAll();
  Edit5.SetFocus();
}

void TForm1::AppendToMask(char c) {
  SetMask(Edit4.Text() + c);
}

// The mask buttons say what the mask now holds: their focus stays on the button, so a screen
// reader hears of the field only when told. One character at a time, as a mask is read.
void TForm1::SetMask(const std::string& mask) {
  Edit4.SetText(mask);
  const std::string_view shown = engine::UpToNul(mask);
  if (shown.empty()) {
    Announce("Mask empty");
    return;
  }
  std::string said = "Mask";
  for (std::size_t at = 0; at < shown.size();) {
    std::size_t next = at + 1;
    while (next < shown.size() && (static_cast<unsigned char>(shown[next]) & 0xC0) == 0x80)
      ++next;
    said += ' ';
    said += shown.substr(at, next - at);
    at = next;
  }
  Announce(said);
}

void TForm1::Button7Click() {
  AppendToMask('U');
}
void TForm1::Button8Click() {
  AppendToMask('L');
}
void TForm1::Button9Click() {
  AppendToMask('N');
}
void TForm1::Button10Click() {
  AppendToMask('S');
}
void TForm1::Button11Click() {
  AppendToMask('?');
}

void TForm1::Button12Click() {
  // A position of the mask is one code point, so a letter with a combining mark loses the mark
  // first; the mask counts up to its first NUL.
  std::string mask = Edit4.Text();
  const std::size_t length = engine::UpToNul(mask).size();
  if (length == 0)
    return;
  mask.erase(rtl::LastCharacterStart(std::string_view(mask).substr(0, length)));
  SetMask(mask);
}

void TForm1::Button13Click() {
  SetMask("");
}

void TForm1::Button3Click() {
  if (!SaveDialog1.Execute())
    return;
  rtl::WritePasswordListFile(SaveDialog1.FileName, ListBox1.Items());
  const int saved = ListBox1.Count();
  const std::string file = std::filesystem::path(SaveDialog1.FileName).filename().string();
  Announce((saved == 1 ? "1 password" : rtl::IntToStr(saved) + " passwords") + " saved to " + file);
}

void TForm1::Button15Click() {
  if (!OpenDialog1.Execute())
    return;
  // The file is read before anything changes, so a list that cannot be read leaves the window,
  // and any user list already in force, as they were.
  // Within the bounds of a run, as the command line reads its lists: a list too long for a run
  // is refused as the command line refuses it.
  const std::vector<std::string> names =
      rtl::ReadUserListFile(OpenDialog1.FileName, engine::kMaxRowCount, engine::kMaxRunCharacters);
  engine::CheckRowCount(static_cast<std::int64_t>(names.size()));
  Edit3.SetText("");
  ListBox2.Clear();
  for (const auto& name : names)
    ListBox2.Add(name);
  ListBox1.Clear();
  for (const auto& name : names)
    ListBox1.Add(name);
  Edit2.SetText(rtl::IntToStr(static_cast<long long>(names.size())));
  Edit2.SetEnabled(false);
  UpDown2.SetEnabled(false);
  UserListActive = true;
  Announce(names.size() == 1
               ? "1 name loaded"
               : rtl::IntToStr(static_cast<long long>(names.size())) + " names loaded");
}

}  // namespace morvane::forms
