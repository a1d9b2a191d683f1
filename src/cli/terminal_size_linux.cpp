/*
 * Asks the terminal driver for its window size through ioctl.
 */
#include "cli/terminal_size.h"

#include <sys/ioctl.h>

namespace tbr::cli {

int TerminalColumns(int fd) {
  winsize size{};
  if (ioctl(fd, TIOCGWINSZ, &size) != 0)
    return 0;
  return size.ws_col;
}

}  // namespace tbr::cli
