// The main window: the generator's settings, the result list and the actions around it.
//
// Controls hold the state: the class check boxes, Length (Edit1/UpDown1), Num (Edit2/UpDown2),
// the special set (Edit5), the mask (Edit4, in mask mode), the result list (ListBox1), the
// current password (Edit3) and the hidden user-name list (ListBox2). UserListActive says whether
// a user list is in force. Start snapshots the controls into engine::GenerationSettings, and the
// engine hands each row back to be appended to ListBox1. Defaults (and the first activation)
// return every control to the program's defaults.
#pragma once

#include <string>

#include "engine/random_source.h"
#include "vcl/vcl.h"

namespace morvane::forms {

// Set while a user list is in force: User list sets it, Defaults and the first activation clear
// it, Start reads it.
extern bool UserListActive;

class TForm1 : public vcl::TForm {
 public:
  TForm1();
  ~TForm1() override;

  vcl::TLabel Label1{*this};
  vcl::TLabel Label2{*this};
  vcl::TCheckBox CheckBox1{*this};
  vcl::TCheckBox CheckBox2{*this};
  vcl::TCheckBox CheckBox3{*this};
  vcl::TCheckBox CheckBox4{*this};
  vcl::TButton Button1{*this};
  vcl::TUpDown UpDown1{*this};
  vcl::TEdit Edit1{*this};
  vcl::TEdit Edit2{*this};
  vcl::TUpDown UpDown2{*this};
  vcl::TProgressBar ProgressBar1{*this};
  vcl::TListBox ListBox1{*this};
  vcl::TEdit Edit3{*this};
  vcl::TButton Button2{*this};
  vcl::TButton Button3{*this};
  vcl::TButton Button4{*this};
  vcl::TButton Button5{*this};
  vcl::TCheckBox CheckBox5{*this};
  vcl::TButton Button6{*this};
  vcl::TCheckBox CheckBox6{*this};
  vcl::TEdit Edit4{*this};
  vcl::TButton Button7{*this};
  vcl::TButton Button8{*this};
  vcl::TButton Button9{*this};
  vcl::TButton Button10{*this};
  vcl::TButton Button11{*this};
  vcl::TButton Button12{*this};
  vcl::TButton Button13{*this};
  vcl::TButton Button14{*this};
  vcl::TEdit Edit5{*this};
  vcl::TButton Button15{*this};
  vcl::TListBox ListBox2{*this};
  vcl::TSaveDialog SaveDialog1;
  vcl::TOpenDialog OpenDialog1;

  engine::RandomSource randomSource;

  void FormActivate();
  void Button1Click();    // Start
  void Button2Click();    // Copy
  void Button3Click();    // Save to file
  void Button4Click();    // About
  void Button5Click();    // Exit
  void Button6Click();    // Defaults
  void CheckBox6Click();  // Special mask
  void Button7Click();    // mask "U"
  void Button8Click();    // mask "L"
  void Button9Click();    // mask "N"
  void Button10Click();   // mask "S"
  void Button11Click();   // mask "?"
  void Button12Click();   // mask "<-"
  void Button13Click();   // mask "C"
  void Button14Click();   // CharSet
  void Button15Click();   // User list
  void ListBox1Click();

 private:
  void Design();
  void AppendToMask(char c);
  void SetMask(const std::string& mask);
  bool activating_ = false;  // the first activation restores the defaults without a word
};

// The main window of this run (the first form created).
extern TForm1* Form1;

}  // namespace morvane::forms
