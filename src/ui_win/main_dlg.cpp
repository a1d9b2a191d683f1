#include "ui_win/main_dlg.h"

#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/state_folder.h"
#include "app/text_fill.h"
#include "app/ui_strings.h"
#include "common/windows_text.h"
#include "desktop/control_ids.h"
#include "firmware/package.h"
#include "link/main_window.h"
#include "ui_win/about_dlg.h"
#include "ui_win/dialog_hooks.h"
#include "ui_win/license_dlg.h"
#include "ui_win/message_boxes.h"
#include "ui_win/resource_ids.h"
#include "ui_win/title_width.h"
#include "ui_win/win_text.h"
#include "ui_win/window_place.h"
#include "workflow/outside_package.h"
#include "workflow/status_text.h"
#include "workflow/update_detail.h"
#include "workflow/updater_controller.h"

namespace tbr::win {

namespace {

constexpr int kLabelGapPixels = 10;
constexpr int kCaptionMarginPixels = 2;
constexpr int kSlotCount = 6;
constexpr LONG kEmphasisWeight = 300;
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr int kBigIconSize = 48;
constexpr int kSmallIconSize = 16;
constexpr int kMaxButtonText = 63;
// The "Details..." button in dialog units: left of Start, in the row of the buttons.
constexpr RECT kDetailsButtonUnits{9, 110, 9 + 44, 110 + 14};
// The focus that a device report could not give (another program had it), handed out
// once the activation that WM_ACTIVATE announces has been completed.
constexpr UINT kMsgFocusCancelPending = WM_APP + 0x40;

RECT ClientRectOf(HWND control, HWND dialog) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

// A caption that its text overflows takes the free space up to the version label on its
// right: a full-width glyph is wider than the average character the template's 57 units
// were measured in, so a Japanese caption of 9 glyphs would be cut. Nothing else moves.
void FitCaption(HWND dialog, int captionId, int nextId) {
  const HWND caption = GetDlgItem(dialog, captionId);
  const HWND next = GetDlgItem(dialog, nextId);
  if (caption == nullptr || next == nullptr) {
    return;
  }
  const std::wstring text = WindowTextW(caption);
  const HDC dc = GetDC(caption);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(caption, WM_GETFONT, 0, 0));
  const HGDIOBJ old = font != nullptr ? SelectObject(dc, font) : nullptr;
  SIZE extent{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  if (old != nullptr) {
    SelectObject(dc, old);
  }
  ReleaseDC(caption, dc);
  const RECT place = ClientRectOf(caption, dialog);
  const int width = place.right - place.left;
  if (extent.cx <= width) {
    return;
  }
  const int room = ClientRectOf(next, dialog).left - kCaptionMarginPixels - place.left;
  const int widened = std::max(width, std::min(static_cast<int>(extent.cx), room));
  SetWindowPos(caption, nullptr, 0, 0, widened, place.bottom - place.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

CMainDlg::CMainDlg(MainDlgOptions options)
    : options_(std::move(options)), progress_(options_.language) {
  controller_ = std::make_unique<UpdaterController>(*this, sink_, options_.timing, options_.backend,
                                                    options_.makeWatcher);
  // The window stays responsive while a device is slow to tell its versions.
  controller_->SetBackgroundVersionReads(true);
  if (options_.history)
    controller_->SetHistory(options_.history, options_.simulated);
  RegisterMainWindow(&sink_);
}

CMainDlg::~CMainDlg() {
  if (window_ != nullptr && IsWindow(window_)) {
    DestroyWindow(window_);
  }
  window_ = nullptr;
  controller_->OnWindowDestroyed();
  controller_.reset();
  if (RegisteredMainWindow() == &sink_) {
    RegisterMainWindow(nullptr);
  }
  for (const HGDIOBJ object : {static_cast<HGDIOBJ>(emphasizedFont_)}) {
    if (object != nullptr) {
      DeleteObject(object);
    }
  }
  for (const HICON icon : {bigIcon_, smallIcon_}) {
    if (icon != nullptr) {
      DestroyIcon(icon);
    }
  }
}

bool CMainDlg::Create() {
  startUpCompleted_ = false;
  const HWND created = CreateDialogParamW(ResourceModule(), MAKEINTRESOURCEW(TBR_IDD_MAIN), nullptr,
                                          &CMainDlg::Proc, reinterpret_cast<LPARAM>(this));
  return created != nullptr && startUpCompleted_;
}

INT_PTR CALLBACK CMainDlg::Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    auto* self = reinterpret_cast<CMainDlg*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    self->window_ = dialog;
    self->sink_.Attach(dialog);
    self->startUpCompleted_ = self->OnInitDialog();
    NotifyDialogShown(dialog, TBR_IDD_MAIN);
    return self->startUpCompleted_ ? TRUE : FALSE;
  }
  auto* self = reinterpret_cast<CMainDlg*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (self == nullptr || self->window_ != dialog) {
    return FALSE;
  }
  return self->HandleMessage(message, wParam, lParam);
}

INT_PTR CMainDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      OnCommand(LOWORD(wParam));
      return TRUE;
    case WM_SYSCOMMAND:
      if (OnSysCommand(wParam)) {
        SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
        return TRUE;
      }
      return FALSE;
    case WM_CTLCOLORSTATIC:
      if (reinterpret_cast<HWND>(lParam) == GetDlgItem(window_, kIdStatusLine) &&
          IsEmphasizedStatus()) {
        const auto dc = reinterpret_cast<HDC>(wParam);
        SetTextColor(dc, kRed);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_BTNFACE));
      }
      return FALSE;
    case WM_QUERYDRAGICON:
      return reinterpret_cast<INT_PTR>(bigIcon_);
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && focusCancelPending_) {
        PostMessageW(window_, kMsgFocusCancelPending, 0, 0);
      }
      focusCancelPending_ = false;
      return FALSE;
    case kMsgFocusCancelPending:
      FocusCancelButton();
      return TRUE;
    case WM_DROPFILES:
      OnDropFiles(reinterpret_cast<HDROP>(wParam));
      return TRUE;
    case kMsgUpdateProgress:
      progress_.SetPosition(static_cast<int>(wParam));
      return TRUE;
    case kMsgDeviceState:
      OnDeviceStateFocus();
      controller_->HandleMessage(message, static_cast<std::intptr_t>(wParam),
                                 static_cast<std::intptr_t>(lParam));
      return TRUE;
    case kMsgLinkNotification:
    case kMsgUnitCount:
    case kMsgUpdateFinished:
    case kMsgDeviceAccess:
    case kMsgInstalledVersions:
    case kMsgVerifyTick:
      controller_->HandleMessage(message, static_cast<std::intptr_t>(wParam),
                                 static_cast<std::intptr_t>(lParam));
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, 0);
      return TRUE;
    case WM_QUERYENDSESSION:
      // A write cut off by the session's end leaves the device without firmware.
      SetWindowLongPtrW(window_, DWLP_MSGRESULT, shutdownHeld_ ? FALSE : TRUE);
      return TRUE;
    case WM_DESTROY:
      ReleaseShutdown();
      controller_->OnWindowDestroyed();
      sink_.Attach(nullptr);
      return FALSE;
    default:
      return FALSE;
  }
}

bool CMainDlg::OnInitDialog() {
  controller_->BeginStartUp();
  statusId_ = 0;
  InitUi();

  EnableWindow(window_, FALSE);
  ShowWindow(window_, SW_SHOW);
  CentreWindow(window_);
  UpdateWindow(window_);

  CLicenseDlg license(options_.language);
  if (license.DoModal(nullptr) != IDOK) {
    controller_->LicenseDeclined();
    return false;
  }

  BuildLabelRow(kIdInstalledVersionTemplate, kInstalledVersionLabelIds, installedLabels_);
  BuildLabelRow(kIdPackageVersionTemplate, kPackageVersionLabelIds, packageLabels_);
  CreateDetailsButton();

  bool started = false;
  SetBusy(true);
  if (options_.packageFile.empty()) {
    const std::span<const std::uint8_t> package =
        options_.package ? options_.package() : std::span<const std::uint8_t>();
    started = controller_->CompleteStartUp(Package::FromBorrowed(package));
  } else {
    // The file the user named, or nothing: the built-in package never takes its place,
    // or the user would believe the chosen file is what gets written.
    OutsidePackage outside = ReadOutsidePackage(options_.packageFile, options_.language);
    if (!outside.Accepted()) {
      SetBusy(false);
      controller_->RefusePackageFile(options_.packageFile, outside.refusal);
      return false;
    }
    started = controller_->CompleteStartUp(std::move(outside.package), options_.packageFile);
  }
  SetBusy(false);
  if (!started) {
    return false;  // the controller showed 5002 or 5001 and asked to quit with 3
  }
  EnableWindow(window_, TRUE);
  DragAcceptFiles(window_, TRUE);
  return true;
}

void CMainDlg::InitUi() {
  const UiLanguage language = options_.language;
  const std::wstring aboutText = UiTextW(kTextAboutMenu, language);
  if (const HMENU menu = GetSystemMenu(window_, FALSE); menu != nullptr && !aboutText.empty()) {
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, TBR_IDM_ABOUT, aboutText.c_str());
    AppendMenuW(menu, MF_STRING, TBR_IDM_HISTORY,
                UiTextW(kTextOpenHistoryFolder, language).c_str());
  }
  bigIcon_ = static_cast<HICON>(LoadImageW(ResourceModule(), MAKEINTRESOURCEW(TBR_IDI_APP),
                                           IMAGE_ICON, kBigIconSize, kBigIconSize, 0));
  smallIcon_ = static_cast<HICON>(LoadImageW(ResourceModule(), MAKEINTRESOURCEW(TBR_IDI_APP),
                                             IMAGE_ICON, kSmallIconSize, kSmallIconSize, 0));
  SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(bigIcon_));
  SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_));

  std::wstring title = UiCaptionW(language);
  if (options_.simulated) {
    title += L" (simulated device)";
  }
  SetWindowTextW(window_, title.c_str());
  // The template's width fits the product name, not " (simulated device)" after it.
  controlShift_ += WidenForTitle(window_);
  SetDlgItemUiText(window_, kIdHeadline, kTextWillBeUpdated, language);
  SetDlgItemUiText(window_, kIdCurrentVersionCaption, kTextCurrentVersion, language);
  SetDlgItemUiText(window_, kIdUpdatedVersionCaption, kTextUpdatedVersion, language);
  SetDlgItemUiText(window_, kIdStart, kTextStart, language);
  FitCaption(window_, kIdCurrentVersionCaption, kIdInstalledVersionTemplate);
  FitCaption(window_, kIdUpdatedVersionCaption, kIdPackageVersionTemplate);

  normalFont_ =
      reinterpret_cast<HFONT>(SendDlgItemMessageW(window_, kIdStatusLine, WM_GETFONT, 0, 0));
  LOGFONTW description{};
  if (normalFont_ != nullptr && GetObjectW(normalFont_, sizeof(description), &description) != 0) {
    if (emphasizedFont_ != nullptr) {
      DeleteObject(emphasizedFont_);
    }
    description.lfWeight += kEmphasisWeight;
    emphasizedFont_ = CreateFontIndirectW(&description);
  }
  SetDlgItemUiText(window_, kIdCancelClose, kTextCancel, language);
}

void CMainDlg::BuildLabelRow(int templateId, const int (&ids)[6], std::vector<HWND>& row) {
  const HWND model = GetDlgItem(window_, templateId);
  if (model == nullptr || !row.empty()) {
    return;
  }
  RECT place = ClientRectOf(model, window_);
  const int step = (place.right - place.left) + kLabelGapPixels;
  const auto style = static_cast<DWORD>(GetWindowLongW(model, GWL_STYLE));
  const auto exStyle = static_cast<DWORD>(GetWindowLongW(model, GWL_EXSTYLE));
  const auto font = SendMessageW(window_, WM_GETFONT, 0, 0);
  for (const int id : ids) {
    const HWND label = CreateWindowExW(exStyle, L"STATIC", L"", style, place.left, place.top,
                                       place.right - place.left, place.bottom - place.top, window_,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                       ResourceModule(), nullptr);
    if (label == nullptr) {
      continue;
    }
    SendMessageW(label, WM_SETFONT, static_cast<WPARAM>(font), FALSE);
    row.push_back(label);
    place = ClientRectOf(label, window_);
    OffsetRect(&place, step, 0);
  }
  ShowWindow(model, SW_HIDE);
}

void CMainDlg::CreateDetailsButton() {
  if (detailsButton_ != nullptr) {
    return;
  }
  RECT place = kDetailsButtonUnits;
  MapDialogRect(window_, &place);
  OffsetRect(&place, controlShift_, 0);
  detailsButton_ = CreateWindowExW(
      0, L"BUTTON", UiTextW(kTextDetailsButton, options_.language).c_str(),
      WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, place.left, place.top, place.right - place.left,
      place.bottom - place.top, window_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdFailureDetails)), ResourceModule(), nullptr);
  if (detailsButton_ != nullptr) {
    SendMessageW(detailsButton_, WM_SETFONT, SendMessageW(window_, WM_GETFONT, 0, 0), FALSE);
    // In the tab order before Start, as it stands left of it.
    SetWindowPos(detailsButton_, GetDlgItem(window_, kIdStatusLine), 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  }
}

// Start stays off after an update: the only way to run it again is a new start of the
// program, and the box says so.
void CMainDlg::ShowFailureDetails() {
  ShowMessageBox({BoxKind::kWarning, window_, UiCaptionW(options_.language),
                  failureReason_ + L"\n\n" + UiTextW(kTextWindowRetryAdvice, options_.language),
                  failureParticulars_});
}

bool CMainDlg::IsEmphasizedStatus() const {
  return IsEmphasizedStatusText(statusId_);
}

HFONT CMainDlg::statusFont() const {
  return reinterpret_cast<HFONT>(SendDlgItemMessageW(window_, kIdStatusLine, WM_GETFONT, 0, 0));
}

void CMainDlg::SetStatusText(int textId) {
  const HWND status = window_ != nullptr ? GetDlgItem(window_, kIdStatusLine) : nullptr;
  if (status == nullptr) {
    return;
  }
  statusId_ = textId;
  if (const HFONT font = IsEmphasizedStatus() ? emphasizedFont_ : normalFont_) {
    SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  // Windows has no udev rule to name: a device that may not be opened gets the text
  // without the command.
  const int shown = textId == kTextAccessPermission ? kTextAccessPermissionNoCommand : textId;
  SetWindowTextW(status, UiTextW(shown, options_.language).c_str());
  // The colour follows the id even when the text stays the same.
  InvalidateRect(status, nullptr, TRUE);
}

// The status line keeps its own text: a history that cannot be written is told in its
// tooltip, and the update goes on.
void CMainDlg::ShowHistoryProblem(const std::string& problem) {
  statusTipText_ =
      WideFromUtf8(FillText(LoadUiString(kTextCliHistoryProblem, options_.language), {problem}));
  const HWND status = window_ != nullptr ? GetDlgItem(window_, kIdStatusLine) : nullptr;
  if (status == nullptr) {
    return;
  }
  const bool added = statusTip_ != nullptr;
  if (!added) {
    statusTip_ =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr, ResourceModule(), nullptr);
    if (statusTip_ == nullptr) {
      return;
    }
    // Wide enough for a path, broken into lines beyond that.
    SendMessageW(statusTip_, TTM_SETMAXTIPWIDTH, 0, 480);
  }
  // The status text lets the mouse through to the window: the tool is its place there.
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.uFlags = TTF_SUBCLASS;
  tool.hwnd = window_;
  tool.uId = kIdStatusLine;
  tool.rect = ClientRectOf(status, window_);
  tool.lpszText = statusTipText_.data();
  SendMessageW(statusTip_, added ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0,
               reinterpret_cast<LPARAM>(&tool));
}

std::wstring CMainDlg::statusToolTip() const {
  if (statusTip_ == nullptr) {
    return {};
  }
  std::wstring text(1024, L'\0');
  TTTOOLINFOW tool{};
  tool.cbSize = TTTOOLINFOW_V2_SIZE;
  tool.hwnd = window_;
  tool.uId = kIdStatusLine;
  tool.lpszText = text.data();
  SendMessageW(statusTip_, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

void CMainDlg::SetStartEnabled(bool enabled) {
  EnableWindow(GetDlgItem(window_, kIdStart), enabled ? TRUE : FALSE);
}

void CMainDlg::SetInstalledVersionLabel(const std::string& text) {
  if (!installedLabels_.empty()) {
    SetWindowTextW(installedLabels_.front(), WideFromUtf8(text).c_str());
  }
}

void CMainDlg::SetPackageVersionLabel(const std::string& text) {
  if (packageLabels_.empty()) {
    return;
  }
  // Only the first label of each row is ever shown.
  for (const auto* row : {&installedLabels_, &packageLabels_}) {
    for (const HWND label : *row) {
      ShowWindow(label, label == row->front() ? SW_SHOW : SW_HIDE);
    }
  }
  SetWindowTextW(packageLabels_.front(), WideFromUtf8(text).c_str());
  InvalidateRect(window_, nullptr, FALSE);
}

bool CMainDlg::AskNoUpdateNeeded() {
  return ShowMessageBox({BoxKind::kOkCancel, window_, UiCaptionW(options_.language),
                         UiTextW(kTextNoUpdateNeeded, options_.language)}) == IDOK;
}

bool CMainDlg::ShowProgress() {
  if (!progress_.Create(window_)) {
    return false;
  }
  EnableWindow(window_, FALSE);
  EnableWindow(GetDlgItem(window_, kIdStart), FALSE);
  EnableWindow(GetDlgItem(window_, kIdCancelClose), FALSE);
  HoldShutdown();
  return true;
}

void CMainDlg::HideProgress() {
  ReleaseShutdown();
  progress_.Destroy();
  if (window_ == nullptr) {
    return;
  }
  EnableWindow(window_, TRUE);
  EnableWindow(GetDlgItem(window_, kIdStart), TRUE);
  EnableWindow(GetDlgItem(window_, kIdCancelClose), TRUE);
}

void CMainDlg::ShowResultDetail(const UpdateDetail& detail, const std::string& recording) {
  failureReason_ = WideFromUtf8(DetailReason(detail, options_.language));
  failureParticulars_ = WideFromUtf8(DetailLines(detail, recording));
}

void CMainDlg::ShowResult(int resultCode, bool verified) {
  SetStatusText(verified ? kTextUpdated : kTextUpdateFailed);
  // A failure that left no detail still says what is known: its result code.
  if (!verified && failureReason_.empty()) {
    std::wstring reason = UiTextW(kTextFailedWithResult, options_.language);
    if (const auto at = reason.find(L"{1}"); at != std::wstring::npos) {
      reason.replace(at, 3, std::to_wstring(resultCode));
    }
    failureReason_ = reason;
  }
  if (detailsButton_ != nullptr) {
    ShowWindow(detailsButton_, verified ? SW_HIDE : SW_SHOW);
  }
  int filled = 0;
  for (int kind = 0; kind < kSlotCount; ++kind) {
    filled += controller_->SlotFilled(kind) ? 1 : 0;
  }
  for (int i = 0; i < filled && i < static_cast<int>(packageLabels_.size()); ++i) {
    EnableWindow(packageLabels_[static_cast<std::size_t>(i)], FALSE);
  }
  EnableWindow(GetDlgItem(window_, kIdStart), FALSE);
  SetDlgItemUiText(window_, kIdCancelClose, kTextClose, options_.language);
  FocusCancelButton();
}

void CMainDlg::ShowBatteryLow(double /*batteryPercent*/) {
  ShowMessageBox({BoxKind::kInformation, window_, UiCaptionW(options_.language),
                  UiTextW(kTextBatteryLow, options_.language)});
}

// The progress window stands for the whole update: it opens right before the update
// thread starts and closes once its end is handled.
void CMainDlg::HoldShutdown() {
  if (shutdownHeld_ || window_ == nullptr)
    return;
  ShutdownBlockReasonCreate(window_, UiTextW(kTextShutdownBlockReason, options_.language).c_str());
  shutdownHeld_ = true;
}

void CMainDlg::ReleaseShutdown() {
  if (!shutdownHeld_)
    return;
  ShutdownBlockReasonDestroy(window_);
  shutdownHeld_ = false;
}

void CMainDlg::ShowErrorBox(int textId) {
  ShowMessageBox({BoxKind::kError, window_, UiCaptionW(options_.language),
                  UiTextW(textId, options_.language)});
}

void CMainDlg::ShowErrorDetails(int textId, const std::string& details) {
  ShowMessageBox({BoxKind::kError, window_, UiCaptionW(options_.language),
                  UiTextW(textId, options_.language), WideFromUtf8(details)});
}

void CMainDlg::ShowErrorReason(int textId, int reasonTextId) {
  // A message box has no expandable part: the reason stands under the text.
  ShowMessageBox({BoxKind::kError, window_, UiCaptionW(options_.language),
                  UiTextW(textId, options_.language), UiTextW(reasonTextId, options_.language)});
}

void CMainDlg::SetBusy(bool busy) {
  if (busy) {
    if (busyDepth_++ == 0) {
      cursorBeforeBusy_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    }
  } else if (busyDepth_ > 0 && --busyDepth_ == 0) {
    SetCursor(cursorBeforeBusy_ != nullptr ? cursorBeforeBusy_ : LoadCursorW(nullptr, IDC_ARROW));
  }
}

void CMainDlg::BringToFront() {
  SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void CMainDlg::PostQuit(int exitCode) {
  // Like a posted quit request: the first one ends the message loop with its code.
  if (quitRequested_) {
    return;
  }
  quitRequested_ = true;
  quitCode_ = exitCode;
  if (quitHandler_) {
    quitHandler_(exitCode);
  }
}

bool CMainDlg::PreTranslateMessage(MSG& message) {
  if (window_ == nullptr || message.hwnd == nullptr) {
    return false;
  }
  const HWND root = GetAncestor(message.hwnd, GA_ROOT);
  if (root == window_) {
    // Enter never presses a button of this window: not the default one, not the focused one.
    const bool key =
        message.message == WM_KEYDOWN || message.message == WM_KEYUP || message.message == WM_CHAR;
    if (key && message.wParam == VK_RETURN) {
      return true;
    }
    return IsDialogMessageW(window_, &message) != FALSE;
  }
  if (progress_.Window() != nullptr && root == progress_.Window()) {
    return IsDialogMessageW(progress_.Window(), &message) != FALSE;
  }
  return false;
}

void CMainDlg::OnCommand(int id) {
  switch (id) {
    case kIdStart:
      controller_->OnStart();
      break;
    case kIdCancelClose:
      controller_->OnCancelButton();
      break;
    case kIdFailureDetails:
      ShowFailureDetails();
      break;
    case IDCANCEL: {
      // Escape, or the dialog's cancel command: only while 1006 reads "Close" or
      // "Cancel", so never while it is disabled for an update.
      wchar_t text[kMaxButtonText + 1] = {};
      GetDlgItemTextW(window_, kIdCancelClose, text, kMaxButtonText + 1);
      const std::wstring close = UiTextW(kTextClose, options_.language);
      const std::wstring cancel = UiTextW(kTextCancel, options_.language);
      if (_wcsicmp(text, close.c_str()) == 0 || _wcsicmp(text, cancel.c_str()) == 0) {
        controller_->OnCancelButton();
      }
      break;
    }
    default:
      break;  // IDOK: Enter never closes the window
  }
}

bool CMainDlg::OnSysCommand(WPARAM command) {
  const WPARAM id = command & 0xFFF0;
  if (id == TBR_IDM_ABOUT) {
    CAboutDlg about(options_.language, options_.product);
    about.DoModal(window_);
    return true;
  }
  if (id == TBR_IDM_HISTORY) {
    OpenHistoryFolder();
    return true;
  }
  if (id == SC_CLOSE) {
    // Ignored while updating; the window goes only when the application ends the loop.
    controller_->OnCloseCommand();
    return true;
  }
  return false;
}

void CMainDlg::OpenHistoryFolder() {
  const std::string folder = UserStateFolder();
  if (folder.empty()) {
    ShowErrorDetails(kTextHistoryFolderFailed, "the system names no local application data folder");
    return;
  }
  const std::filesystem::path path(WideFromUtf8(folder));
  std::error_code error;
  // Nothing kept yet: the folder is made where the history makes it.
  if (!std::filesystem::is_directory(path, error) &&
      !std::filesystem::create_directories(path, error)) {
    ShowErrorDetails(kTextHistoryFolderFailed, folder + ": " + error.message());
    return;
  }
  const auto opened = reinterpret_cast<INT_PTR>(
      ShellExecuteW(window_, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (opened <= 32) {  // ShellExecute's way of saying it failed
    ShowErrorDetails(kTextHistoryFolderFailed, folder);
  }
}

void CMainDlg::FocusCancelButton() {
  if (const HWND button = GetDlgItem(window_, kIdCancelClose)) {
    SendMessageW(window_, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(button), TRUE);
  }
}

void CMainDlg::OnDeviceStateFocus() {
  // A device report takes the focus only inside this program: when another program has
  // it, the next activation of this window puts it on 1006.
  if (GetFocus() != nullptr) {
    FocusCancelButton();
  } else {
    focusCancelPending_ = true;
  }
}

bool CMainDlg::LoadPackageFile(const std::string& path) {
  const DialogState state = controller_->State();
  if (state == DialogState::kUpdating || state == DialogState::kVerifying ||
      state == DialogState::kClosing) {
    return false;
  }
  OutsidePackage outside = ReadOutsidePackage(path, options_.language);
  if (!outside.Accepted()) {
    ShowErrorDetails(kTextPackageFailed, path + ": " + outside.refusal);
    return false;
  }
  return controller_->LoadPackage(std::move(outside.package), path);
}

void CMainDlg::OnDropFiles(HDROP drop) {
  std::wstring path;
  if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) > 0) {
    const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    path.assign(static_cast<std::size_t>(length) + 1, L'\0');
    const UINT copied = DragQueryFileW(drop, 0, path.data(), length + 1);
    path.resize(copied);
  }
  // Released before any message box: the drop is over once its name is read.
  DragFinish(drop);
  if (!path.empty()) {
    LoadPackageFile(Utf8FromWide(path));
  }
}

}  // namespace tbr::win
