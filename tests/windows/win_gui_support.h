#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ui_win/message_boxes.h"

namespace tbr::win::test {

// Dispatches the thread's messages (through `dialog`'s PreTranslateMessage when given)
// until `done` holds; false after a generous failsafe. Between checks it waits for the
// next message, at most a millisecond.
bool PumpUntil(const std::function<bool()>& done,
               const std::function<bool(MSG&)>& preTranslate = {});
// Dispatches what is queued now.
void PumpPending(const std::function<bool(MSG&)>& preTranslate = {});

// Plays the user in the next dialog of `templateId` that opens, once its own message
// loop runs (so a modal dialog is shown and active): `action` gets its window.
void OnNextDialog(int templateId, std::function<void(HWND)> action);
// Forgets the actions not used yet.
void ClearDialogActions();

// Answers every message box with `answer` (IDOK or IDCANCEL) and records it while alive.
class BoxRecorder {
 public:
  explicit BoxRecorder(int answer = IDOK);
  ~BoxRecorder();
  BoxRecorder(const BoxRecorder&) = delete;
  BoxRecorder& operator=(const BoxRecorder&) = delete;
  void SetAnswer(int answer) { answer_ = answer; }
  const std::vector<BoxRequest>& boxes() const { return boxes_; }

 private:
  int answer_;
  std::vector<BoxRequest> boxes_;
};

// A dropped-files handle for one file, as the shell hands it to WM_DROPFILES (the
// receiver frees it with DragFinish).
HDROP MakeDrop(const std::wstring& path);

// A new empty directory under the temporary directory, removed with what it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::wstring Path(const std::wstring& name = {}) const;

 private:
  std::wstring path_;
};

bool WriteFileBytes(const std::wstring& path, const void* bytes, std::size_t size);

}  // namespace tbr::win::test
