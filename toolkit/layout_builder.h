// Builds a window's controls from a layout file.
#pragma once

#include <string>

#include "ui_control.h"
#include "ui_manager.h"
#include "ui_notify.h"

// Reads the layout (UTF-8 XML; its texts become ANSI), applies the Window
// element's size, caption, transparency and fonts to the manager and returns
// the root control, owned by the caller. Null when the file does not parse or
// has no Window element with a control inside.
CControlUI* BuildLayout(const std::string& xml, CPaintManagerUI* manager,
                        IDialogBuilderCallback* callback);
