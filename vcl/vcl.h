// Our window toolkit: the controls the forms are written against, each a thin layer over the Qt
// widget that does the job, giving the forms the behaviour they rely on and hiding where Qt
// differs (which events fire, what focus selects, how a range is checked, how tooltips time).
//
// A form (TForm) is a window; its controls are members placed in pixels on its client area.
// Qt's events reach the forms' handlers (OnClick, OnActivate) only through Dispatch, which
// hands any failure to TApplication::HandleException: an error box, and the program goes on.
// Text crosses the layer as bytes (std::string): shown as UTF-8 when valid, else ISO-8859-1;
// typed text comes back as UTF-8. Tests replace the error box
// (TApplication::SetErrorPresenter) and answer the file dialogs (SetFileDialogAnswerer).
#pragma once

#include "vcl/application.h"
#include "vcl/busy.h"
#include "vcl/clipboard.h"
#include "vcl/controls.h"
#include "vcl/dialogs.h"
#include "vcl/edit.h"
#include "vcl/form.h"
#include "vcl/list_box.h"
