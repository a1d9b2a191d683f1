#pragma once

#include <windows.h>

namespace tbr::cli {

// The console control handler that InterruptWatch installs: counts Ctrl+C, Ctrl+Break,
// a closing console window and a shutdown. Windows calls it on a thread of its own;
// tests call it with CTRL_C_EVENT or CTRL_BREAK_EVENT as Windows would.
BOOL WINAPI OnConsoleControl(DWORD event);

}  // namespace tbr::cli
