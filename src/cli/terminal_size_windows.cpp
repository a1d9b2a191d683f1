/*
 * Measures the visible console window rather than its scroll-back buffer.
 */
#include <windows.h>

#include <io.h>

#include "cli/terminal_size.h"

namespace tbr::cli {

int TerminalColumns(int fd) {
  const intptr_t handle = _get_osfhandle(fd);
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (handle == -1 || GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(handle), &info) == 0) {
    return 0;
  }
  // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 0;
}

}  // namespace tbr::cli
