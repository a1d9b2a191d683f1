#pragma once

#include <windows.h>

#include <functional>

namespace tbr::win {

// Called by every dialog of the program once its WM_INITDIALOG is done, with the dialog's
// window and template number. Tests drive the modal dialogs (license, About) from here,
// by posting messages that the dialog's own loop then handles. Empty: nothing is called.
using DialogObserver = std::function<void(HWND dialog, int templateId)>;
void SetDialogObserver(DialogObserver observer);
void NotifyDialogShown(HWND dialog, int templateId);

}  // namespace tbr::win
