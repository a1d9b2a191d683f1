#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace tbr::win {

// The three kinds of message box the program shows.
enum class BoxKind {
  kInformation,  // OK, information icon
  kError,        // OK, error icon
  kWarning,      // OK, warning icon
  kOkCancel,     // OK and Cancel, information icon
};

struct BoxRequest {
  BoxKind kind;
  HWND owner;  // nullptr: no owner window
  std::wstring caption;
  std::wstring text;
  std::wstring details = {};  // shown under the text (an error's particulars), or none
};

// Shows a modal message box; gives IDOK or IDCANCEL (closing an OK/Cancel box is Cancel).
int ShowMessageBox(const BoxRequest& request);

// Tests answer the boxes here instead of clicking: while an answerer is set, every box
// goes to it and nothing is shown. An empty function shows real boxes again.
using BoxAnswerer = std::function<int(const BoxRequest&)>;
void SetBoxAnswerer(BoxAnswerer answerer);

}  // namespace tbr::win
