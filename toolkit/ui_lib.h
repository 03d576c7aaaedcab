// Everything a window built on the toolkit uses. The window classes keep their
// conventional names (CControlUI, WindowImplBase, TNotifyUI...), kept for name
// compatibility and therefore outside any namespace; the toolkit's own helpers
// live in namespace toolkit.
#pragma once

#include "toolkit/ui_controls.h"
#include "toolkit/ui_manager.h"
#include "toolkit/ui_notify.h"
#include "toolkit/ui_task.h"
#include "toolkit/ui_window.h"
#include "toolkit/window_impl_base.h"
