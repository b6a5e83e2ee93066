// Our window layer: dialogs built from templates (window/dialog.h), the file chooser
// (window/file_dialog.h), the application object and its message box (window/win_app.h) and the
// screen they are shown on (window/screen.h). A dialog's handlers include this one header.
#pragma once

#include "window/dialog.h"
#include "window/file_dialog.h"
#include "window/screen.h"
#include "window/win_app.h"
