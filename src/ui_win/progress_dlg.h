#pragma once

#include <windows.h>

#include "app/ui_language.h"

namespace tbr::win {

// The progress dialog (template 202): a warning not to unplug the device, bold and red,
// and the overall progress. No close box; Enter and Escape do nothing. Its window exists
// only between Create and Destroy; the object lives as long as the main dialog.
class CFirmUpProgressDlg {
 public:
  explicit CFirmUpProgressDlg(UiLanguage language) : language_(language) {}
  ~CFirmUpProgressDlg();
  CFirmUpProgressDlg(const CFirmUpProgressDlg&) = delete;
  CFirmUpProgressDlg& operator=(const CFirmUpProgressDlg&) = delete;

  // Creates the window over `owner`, shown and centred, the bar at 0. False when the
  // window cannot be created.
  bool Create(HWND owner);
  void Destroy();
  HWND Window() const { return window_; }
  // Moves the bar (0 to 100); ignored while there is no window.
  void SetPosition(int percent);
  int Position() const;

 private:
  static INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  void OnInitDialog(HWND dialog);

  UiLanguage language_;
  HWND window_ = nullptr;
  HFONT emphasizedFont_ = nullptr;
};

}  // namespace tbr::win
