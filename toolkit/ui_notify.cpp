#include "ui_notify.h"

bool CNotifyPump::LoopDispatch(TNotifyUI&) { return false; }

CControlUI* IDialogBuilderCallback::CreateControl(const char*) { return nullptr; }
