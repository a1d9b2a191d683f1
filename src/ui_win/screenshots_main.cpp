// tbr5400kd-updater-screenshots.exe: shows every dialog of the Windows desktop
// application in one language against the simulated device and saves each as a BMP
// (scripts/windows-screenshots turns them into the README's PNGs).
// Usage: tbr5400kd-updater-screenshots.exe en|ja|zh DIRECTORY
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/product_data.h"
#include "app/ui_strings.h"
#include "common/library_search.h"
#include "common/message_sink.h"
#include "common/windows_text.h"
#include "desktop/control_ids.h"
#include "res/builtin_package.h"
#include "sim/in_process_backend.h"
#include "ui_win/dialog_hooks.h"
#include "ui_win/main_dlg.h"
#include "ui_win/message_boxes.h"
#include "ui_win/resource_ids.h"
#include "ui_win/updater_app.h"
#include "ui_win/version_resource.h"
#include "workflow/updater_controller.h"

namespace {

using namespace std::chrono_literals;

// Lets Wine draw and hand its drawing to the X server: a real pause, as this program
// only takes pictures.
void Settle(tbr::win::CMainDlg* dialog = nullptr) {
  // Pumps messages for 400 ms, so timers and posted work go on during the pause; the short sleeps
  // keep the loop from spinning.
  const auto until = std::chrono::steady_clock::now() + 400ms;
  while (std::chrono::steady_clock::now() < until) {
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (dialog != nullptr && dialog->PreTranslateMessage(message)) {
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    std::this_thread::sleep_for(10ms);
  }
}

// The window as the screen shows it, as a 24-bit BMP file.
bool SaveWindow(HWND window, const std::wstring& path) {
  // The picture is copied from the screen and not from the window, so the window, its frame and
  // its children are redrawn at once and then given time to appear there.
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  Settle();
  RECT rect{};
  GetWindowRect(window, &rect);
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const HDC screen = GetDC(nullptr);
  const HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = height;  // bottom-up, as a BMP file keeps its rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  // The section gives direct access to the pixels through bits. That memory belongs to the bitmap,
  // so the file is written before the bitmap is deleted.
  const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  // GDI may still hold the copy in its batch; it has to be carried out before the pixels are read
  // directly.
  GdiFlush();
  // Each row is padded to a multiple of four bytes: a width of 101 needs 303 bytes, (303 + 3) / 4
  // gives 76, and the stride is 304.
  const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
  const DWORD imageSize = stride * static_cast<DWORD>(height);
  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;  // "BM"
  // The pixels follow the two headers directly, at 14 + 40 = 54 bytes, as 24-bit images have no
  // colour table.
  file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  file.bfSize = file.bfOffBits + imageSize;
  info.bmiHeader.biSizeImage = imageSize;
  std::ofstream out(std::filesystem::path(path), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof(file));
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof(BITMAPINFOHEADER));
  out.write(static_cast<const char*>(bits), imageSize);
  // A bitmap cannot be deleted properly while it is selected into a device context, so the old one
  // goes back first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  // A file that could not be opened also ends up here as false, since the writes to a failed
  // stream do nothing.
  return static_cast<bool>(out);
}

// The modal dialog to take next (license or About), and where its picture goes.
HWND g_dialog = nullptr;
// A timer callback gets no pointer of the caller's, so the observer in WinMain leaves the dialog,
// its template and the path in these variables before it starts the timer.
int g_template = 0;
std::wstring g_path;
// Points to WinMain's overall result; one failed picture makes it false for good.
bool* g_saved = nullptr;

void CALLBACK SaveModalAndClose(HWND, UINT, UINT_PTR timer, DWORD) {
  // Makes the timer a one-shot. SaveWindow pumps messages while it settles, and a timer still
  // running would enter this function again in the middle of a picture.
  KillTimer(nullptr, timer);
  if (!IsWindowVisible(g_dialog)) {
    // A modal dialog shows itself once its loop finds nothing queued: the next tick.
    SetTimer(nullptr, 0, 0, &SaveModalAndClose);
    return;
  }
  *g_saved = SaveWindow(g_dialog, g_path) && *g_saved;
  // The license gets its accept button clicked before OK; the About box needs OK alone.
  if (g_template == TBR_IDD_LICENSE) {
    SendMessageW(GetDlgItem(g_dialog, tbr::kIdAccept), BM_CLICK, 0, 0);
  }
  SendMessageW(GetDlgItem(g_dialog, tbr::kIdOk), BM_CLICK, 0, 0);
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  tbr::RestrictLibrarySearch();
  AttachConsole(ATTACH_PARENT_PROCESS);
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  // The count includes the program's name, so two arguments make three.
  if (args == nullptr || count != 3) {
    std::fputs("Usage: tbr5400kd-updater-screenshots en|ja|zh DIRECTORY\n", stderr);
    return 64;
  }
  const std::wstring code = args[1];
  const std::wstring directory = args[2];
  // Both arguments are copied into strings by now; this releases the whole array they came from.
  LocalFree(args);
  const tbr::UiLanguage language = code == L"ja"   ? tbr::kUiJapanese
                                   : code == L"zh" ? tbr::kUiSimplifiedChinese
                                                   : tbr::kUiEnglish;
  // For example, "main" with the code "ja" gives DIRECTORY\main-ja.bmp.
  const auto file = [&](const wchar_t* name) {
    return directory + L"\\" + name + L"-" + code + L".bmp";
  };

  tbr::win::CUpdaterApp::InitControls();
  tbr::sim::DeviceConfig config;
  config.modeSwitchDelay = tbr::sim::SimMillis(5);
  auto device = std::make_shared<tbr::sim::SimulatedDevice>(
      config, std::make_shared<tbr::sim::SteadySimClock>());
  // The options keep only a pointer to the backend. It is declared before the dialog and so is
  // destroyed after it.
  tbr::sim::InProcessBackend backend(device);

  tbr::win::MainDlgOptions options;
  options.language = language;
  options.product = tbr::win::ProductDataFromVersionResource();
  options.backend = &backend;
  options.package = [] { return tbr::BuiltinPackage(); };
  tbr::win::CUpdaterDlg dialog(options);

  bool saved = true;
  g_saved = &saved;
  // Set before Create, because the license dialog already appears inside that call. Other
  // templates are passed over here; their pictures are taken further down.
  tbr::win::SetDialogObserver([&](HWND window, int templateId) {
    if (templateId != TBR_IDD_LICENSE && templateId != TBR_IDD_ABOUT) {
      return;
    }
    g_dialog = window;
    g_template = templateId;
    g_path = file(templateId == TBR_IDD_LICENSE ? L"license" : L"about");
    // Taken inside the dialog's own loop, once it shows.
    SetTimer(nullptr, 0, 0, &SaveModalAndClose);
  });
  if (!dialog.Create()) {
    std::fputs("tbr5400kd-updater-screenshots: the main window did not start\n", stderr);
    return 1;
  }
  // Waits until the status line says ready and a version for index 1 has been read, but no longer
  // than about 20 seconds; after that the pictures are taken in whatever state the window is.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (
      !(dialog.statusId() == tbr::kTextReady && !dialog.controller().InstalledVersion(1).empty()) &&
      std::chrono::steady_clock::now() < until) {
    Settle(&dialog);
  }
  Settle(&dialog);
  // SaveWindow stands on the left of the && so that it runs even when an earlier picture failed.
  saved = SaveWindow(dialog.Window(), file(L"main")) && saved;

  // The picture of the About box is taken by the observer and its timer while the box is open.
  SendMessageW(dialog.Window(), WM_SYSCOMMAND, TBR_IDM_ABOUT, 0);
  Settle(&dialog);

  if (dialog.ShowProgress()) {
    // No update runs; the message alone puts the bar at 40 percent for the picture.
    SendMessageW(dialog.progressDialog().Window(), tbr::kMsgUpdateProgress, 40, 0);
    Settle(&dialog);
    saved = SaveWindow(dialog.progressDialog().Window(), file(L"progress")) && saved;
    dialog.HideProgress();
  }
  return saved ? 0 : 1;
}
