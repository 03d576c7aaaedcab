// Everything a window built on the toolkit uses.
#pragma once

#include "ui_controls.h"
#include "ui_manager.h"
#include "ui_notify.h"
#include "ui_task.h"
#include "ui_window.h"
#include "window_impl_base.h"
