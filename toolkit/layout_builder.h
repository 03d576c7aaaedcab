// Builds a window's controls from a layout file.
#pragma once

#include <string>

#include "toolkit/ui_control.h"
#include "toolkit/ui_manager.h"
#include "toolkit/ui_notify.h"

namespace toolkit {

// Reads the layout (UTF-8 XML; its texts become ANSI), applies the Window
// element's size, caption, transparency and fonts to the manager and returns
// the root control, owned by the caller. Null when the file does not parse or
// has no Window element with a control inside.
CControlUI* BuildLayout(const std::string& xml, CPaintManagerUI* manager,
                        IDialogBuilderCallback* callback);

}  // namespace toolkit
