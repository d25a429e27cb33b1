/*
 * Builds the About window from a fixed design. The constructor points Form2 at itself and then
 * runs Design, which places the labels, icon, read-only contact fields and Ok button, sets their
 * accessible names and tab order, and wires the clicks. A click on a contact field selects its
 * whole text, and Ok closes the window.
 */
#include "forms/about_u.h"

#include <string>

namespace morvane::forms {

// Null until a TForm2 is constructed.
TForm2* Form2 = nullptr;

namespace {
const vcl::FormDesign kDesign{"About Morvane", 322, 140, 281, 179, false};
}  // namespace

TForm2::TForm2() : vcl::TForm(kDesign) {
  Form2 = this;
  Design();
}

// Clears Form2 only while it still points here, so a window made later keeps its pointer.
TForm2::~TForm2() {
  if (Form2 == this)
    Form2 = nullptr;
}

void TForm2::Design() {
  Label1.SetBounds(24, 24, 68, 13);
  Label1.SetCaption("Morvane ver " MORVANE_VERSION_MAJOR_MINOR);
  Label3.SetBounds(24, 40, 95, 13);
  Label3.SetWrapWidth(100);  // a longer name breaks before the picture rather than under it
  Label3.SetCaption(std::string("Autor: ") + kAuthor);
  Image1.SetBounds(128, 24, 32, 32);
  // With no application object, the image is left without a picture.
  if (vcl::Application() != nullptr)
    Image1.SetPicture(vcl::Application()->Icon(), vcl::Application()->LargeIcon());
  Label2.SetBounds(104, 76, 30, 13);
  Label2.SetCaption("mailto:");
  Label4.SetBounds(104, 100, 31, 13);
  Label4.SetCaption("http://");
  // Each ends where designed, just before its field, however wide the font draws it.
  Label2.SetRightJustify(true);
  Label4.SetRightJustify(true);
  Button1.SetBounds(184, 136, 75, 21);
  Button1.SetCaption("Ok");
  for (vcl::TEdit* field : {&Edit1, &Edit2}) {
    field->SetReadOnly(true);
    field->SetButtonFaceColor();
  }
  Edit1.SetBounds(136, 72, 121, 21);
  Edit1.SetText(kAuthorMail);
  Edit2.SetBounds(136, 96, 121, 21);
  Edit2.SetText(kAuthorWeb);

  Image1.SetAccessibleName("Morvane");
  Edit1.SetAccessibleName("E-mail address");
  Edit2.SetAccessibleName("Web address");

  // Ok comes first, ahead of both contact fields.
  SetTabOrder({&Button1, &Edit1, &Edit2});

  Button1.OnClick = [this] { Button1Click(); };
  Edit1.OnClick = [this] { Edit1Click(); };
  Edit2.OnClick = [this] { Edit2Click(); };
}

void TForm2::Button1Click() {
  Close();
}

// Selecting all the text lets one copy the whole address at once.
void TForm2::Edit1Click() {
  Edit1.SelectAll();
}

void TForm2::Edit2Click() {
  Edit2.SelectAll();
}

}  // namespace morvane::forms
