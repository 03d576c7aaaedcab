/*
 * Gives the default factory's answer: null, whatever the element name.
 */
#include "toolkit/ui_notify.h"

CControlUI* IDialogBuilderCallback::CreateControl(const char*) { return nullptr; }
