/*
 * Lets GUI tests drive real dialogs, including modal ones whose loop blocks the test. OnNextDialog
 * queues an action and installs an observer; when the observer reports a matching dialog, a timer
 * carries the action into that dialog's own message loop. The queue and the pending action are
 * shared, unlocked globals, so everything has to stay on one GUI thread. Around this stand message
 * pumps with and without a condition, recorded answers to message boxes, and builders for drops
 * and temporary files.
 */
#include "win_gui_support.h"

#include <shlobj.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <utility>

#include "ui_win/dialog_hooks.h"

namespace tbr::win::test {

namespace {

using namespace std::chrono_literals;

struct PendingAction {
  int templateId;
  std::function<void(HWND)> action;
};

std::deque<PendingAction>& Actions() {
  static std::deque<PendingAction> actions;
  return actions;
}

// The dialog that the next timer tick acts on, and what to do.
HWND g_actionDialog = nullptr;
std::function<void(HWND)> g_action;

// Thread timers repeat, so each tick kills its own timer and sets a new one if the dialog is still
// hidden. The action is moved out before it is called, since it may open another dialog that fills
// g_action again. If the window is gone, the action is dropped.
void CALLBACK RunAction(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (IsWindow(g_actionDialog) && !IsWindowVisible(g_actionDialog)) {
    // A modal dialog shows itself once its loop finds nothing queued: the next tick.
    SetTimer(nullptr, 0, 0, &RunAction);
    return;
  }
  auto action = std::move(g_action);
  g_action = nullptr;
  if (action && IsWindow(g_actionDialog)) {
    action(g_actionDialog);
  }
}

// Only the front of the queue is compared, so actions run in the order they were queued, and a
// dialog with another template leaves the queue untouched.
void OnDialogShown(HWND dialog, int templateId) {
  auto& actions = Actions();
  if (actions.empty() || actions.front().templateId != templateId) {
    return;
  }
  g_actionDialog = dialog;
  g_action = std::move(actions.front().action);
  actions.pop_front();
  // A timer message comes only once nothing else is queued, so the action runs inside the
  // dialog's own loop, once the dialog is shown.
  SetTimer(nullptr, 0, 0, &RunAction);
}

// Empties the queue without waiting and tells whether it took a message, which PumpUntil uses to
// decide whether to sleep.
bool Dispatch(const std::function<bool(MSG&)>& preTranslate) {
  MSG message{};
  bool any = false;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    any = true;
    if (message.message == WM_QUIT) {
      continue;  // the tests read quit requests from the dialog
    }
    if (preTranslate && preTranslate(message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return any;
}

}  // namespace

bool PumpUntil(const std::function<bool()>& done, const std::function<bool(MSG&)>& preTranslate) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) {
      return false;
    }
    if (!Dispatch(preTranslate)) {
      // Sleeps for at most 1 ms, so a condition that changes without a message is still noticed.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
  }
  return true;
}

void PumpPending(const std::function<bool(MSG&)>& preTranslate) {
  Dispatch(preTranslate);
}

void OnNextDialog(int templateId, std::function<void(HWND)> action) {
  SetDialogObserver(&OnDialogShown);
  Actions().push_back({templateId, std::move(action)});
}

void ClearDialogActions() {
  Actions().clear();
  g_action = nullptr;
}

// The answerer holds this object's address, so the destructor has to remove it. There is one
// answerer at a time: a second recorder would replace the first.
BoxRecorder::BoxRecorder(int answer) : answer_(answer) {
  SetBoxAnswerer([this](const BoxRequest& request) {
    boxes_.push_back(request);
    return answer_;
  });
}

BoxRecorder::~BoxRecorder() {
  SetBoxAnswerer({});
}

HDROP MakeDrop(const std::wstring& path) {
  // Room for the header, the path and two terminators, as the list ends with an empty string: a
  // path of 4 characters takes 20 + 12 = 32 bytes. The zeroed memory supplies the terminators.
  const std::size_t bytes = sizeof(DROPFILES) + (path.size() + 2) * sizeof(wchar_t);
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
  auto* files = static_cast<DROPFILES*>(GlobalLock(memory));
  files->pFiles = sizeof(DROPFILES);
  files->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(files) + sizeof(DROPFILES), path.c_str(),
              path.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  return static_cast<HDROP>(memory);
}

TempDir::TempDir() {
  static int counter = 0;
  path_ =
      (std::filesystem::temp_directory_path() /
       ("tbr-wingui-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter)))
          .wstring();
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  // The error code keeps remove_all from throwing out of the destructor when a file is still open.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::wstring TempDir::Path(const std::wstring& name) const {
  return name.empty() ? path_ : path_ + L"\\" + name;
}

bool WriteFileBytes(const std::wstring& path, const void* bytes, std::size_t size) {
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace tbr::win::test
