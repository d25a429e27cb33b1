// The About window: the program's name and version, the author, and two read-only contact
// fields whose text a click selects for copying. Shown modally by the main window's About.
#pragma once

#include "vcl/vcl.h"

namespace morvane::forms {

inline constexpr const char* kAuthor = "Morvane developers";
inline constexpr const char* kAuthorMail = "morvane@example.org";
inline constexpr const char* kAuthorWeb = "morvane.example.org";

class TForm2 : public vcl::TForm {
 public:
  TForm2();
  ~TForm2() override;

  vcl::TLabel Label1{*this};
  vcl::TLabel Label3{*this};
  vcl::TImage Image1{*this};
  vcl::TLabel Label2{*this};
  vcl::TLabel Label4{*this};
  vcl::TButton Button1{*this};
  vcl::TEdit Edit1{*this};
  vcl::TEdit Edit2{*this};

  void Button1Click();  // Ok
  void Edit1Click();
  void Edit2Click();

 private:
  void Design();
};

// The About window of this run, created hidden after the main window.
extern TForm2* Form2;

}  // namespace morvane::forms
