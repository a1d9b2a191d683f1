#include "ui/main_dlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <optional>

#include "app/private_file.h"
#include "app/udev_rule_command.h"
#include "app/ui_strings.h"
#include "desktop/control_ids.h"
#include "firmware/package.h"
#include "link/main_window.h"
#include "ui/about_dlg.h"
#include "ui/dialog_units.h"
#include "ui/folder_opener.h"
#include "ui/license_dlg.h"
#include "ui/message_boxes.h"
#include "ui/package_file.h"
#include "ui/progress_dlg.h"
#include "ui/ui_resources.h"
#include "ui/ui_text.h"
#include "ui_template_200_main.h"
#include "workflow/desktop_exit_codes.h"
#include "workflow/status_text.h"
#include "workflow/update_detail.h"
#include "workflow/update_history.h"
#include "workflow/updater_controller.h"

namespace tbr {

namespace {

constexpr int kLabelGapPixels = 10;
// What a caption keeps free before the version label to its right.
constexpr int kCaptionMarginPixels = 2;
constexpr int kSlotCount = 6;
// The "Details..." button in dialog units: the row of Start (56) and Cancel, from the
// status line's left edge.
constexpr int kDetailsButtonLeft = 9;
constexpr int kDetailsButtonWidth = 44;
constexpr int kButtonRowTop = 110;
constexpr int kButtonHeight = 14;

bool IsEnterKey(const QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
    return false;
  }
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A caption that its text overflows takes the free space up to the version label on its
// right: with a CJK face a full-width glyph is an em, about 1.7 average character widths,
// so a caption of 9 glyphs (Japanese "Updated version") needs more than the template's
// 57 units. Every other control keeps its place.
void FitCaption(QLabel* caption, const QWidget* nextControl) {
  const int needed = caption->fontMetrics().horizontalAdvance(caption->text());
  if (needed <= caption->width()) {
    return;
  }
  const int room = nextControl->geometry().left() - kCaptionMarginPixels - caption->x();
  caption->resize(std::max(caption->width(), std::min(needed, room)), caption->height());
}

class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

CMainDlg::CMainDlg(MainDlgOptions options, QWidget* parent)
    : QDialog(parent),
      options_(std::move(options)),
      ui_(std::make_unique<Ui::MainTemplate>()),
      sink_(this) {
  InitUiResources();
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  ui_->setupUi(this);
  ApplyDialogTemplate(this, options_.language);

  client_ = new QWidget(this);
  client_->setGeometry(rect());
  for (QWidget* control : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (control == client_) {
      continue;
    }
    const bool hidden = control->isHidden();
    const QRect geometry = control->geometry();
    control->setParent(client_);
    control->setGeometry(geometry);
    control->setVisible(!hidden);
  }
  // Left of Start, in the free width of the button row; shown after a failed update.
  detailsButton_ = new QPushButton(client_);
  detailsButton_->setProperty("controlId", kIdFailureDetails);
  detailsButton_->setGeometry(DialogBaseUnits::ForFont(font()).ToPixels(
      QRect(kDetailsButtonLeft, kButtonRowTop, kDetailsButtonWidth, kButtonHeight)));
  detailsButton_->setAutoDefault(false);
  detailsButton_->hide();
  connect(detailsButton_, &QPushButton::clicked, this, &CMainDlg::ShowFailureDetails);

  // Enter never presses a button of this window: not the default one, not the focused one.
  ui_->startButton->installEventFilter(this);
  ui_->cancelButton->installEventFilter(this);
  detailsButton_->installEventFilter(this);

  progress_ = new CFirmUpProgressDlg(options_.language, this);
  progress_->setWindowModality(Qt::WindowModal);

  connect(ui_->startButton, &QPushButton::clicked, this, &CMainDlg::OnStart);
  connect(ui_->cancelButton, &QPushButton::clicked, this, &CMainDlg::OnCancelButton);
  setAcceptDrops(true);

  controller_ = std::make_unique<UpdaterController>(*this, sink_, options_.timing, options_.backend,
                                                    options_.makeWatcher);
  // The window stays responsive while a device is slow to tell its versions.
  controller_->SetBackgroundVersionReads(true);
  if (options_.history)
    controller_->SetHistory(options_.history, options_.simulated);
  RegisterMainWindow(&sink_);
}

CMainDlg::~CMainDlg() {
  controller_->OnWindowDestroyed();
  controller_.reset();
  if (RegisteredMainWindow() == &sink_) {
    RegisterMainWindow(nullptr);
  }
}

bool CMainDlg::Create() {
  return OnInitDialog();
}

bool CMainDlg::OnInitDialog() {
  controller_->BeginStartUp();
  statusId_ = 0;
  InitUi();

  SetDialogEnabled(false);
  show();
  if (const QScreen* display = screen()) {
    move(display->availableGeometry().center() - rect().center());
  }
  repaint();

  CLicenseDlg license(options_.language);
  if (license.exec() != QDialog::Accepted) {
    controller_->LicenseDeclined();
    return false;
  }

  BuildLabelRow(ui_->installedVersionTemplate, kInstalledVersionLabelIds, installedLabels_);
  BuildLabelRow(ui_->packageVersionTemplate, kPackageVersionLabelIds, packageLabels_);

  bool started = false;
  {
    auto wait = std::make_optional<WaitCursor>();
    if (options_.packageFile.empty()) {
      const std::span<const std::uint8_t> package =
          options_.package ? options_.package() : std::span<const std::uint8_t>();
      started = controller_->CompleteStartUp(Package::FromBorrowed(package));
    } else {
      // The file the user named, or nothing: the built-in package never takes its place,
      // or the user would believe the chosen file is what gets written.
      OutsidePackage outside = ReadOutsidePackageFile(options_.packageFile, options_.language);
      if (!outside.Accepted()) {
        wait.reset();
        controller_->RefusePackageFile(options_.packageFile, outside.refusal);
      } else {
        started = controller_->CompleteStartUp(std::move(outside.package), options_.packageFile);
      }
    }
  }
  if (!started) {
    return false;  // the controller showed 5002 or 5001 and asked to quit with 3
  }
  SetDialogEnabled(true);
  return true;
}

bool CMainDlg::InitUi() {
  const UiLanguage language = options_.language;
  const QString aboutText = UiText(kTextAboutMenu, language);
  if (!aboutText.isEmpty() && aboutAction_ == nullptr) {
    // A Linux window has no system menu to extend: the entry goes to the window's
    // context menu, and F1 opens it too.
    aboutAction_ = new QAction(aboutText, this);
    aboutAction_->setShortcut(QKeySequence(Qt::Key_F1));
    aboutAction_->setShortcutContext(Qt::WindowShortcut);
    connect(aboutAction_, &QAction::triggered, this, &CMainDlg::ShowAbout);
    addAction(aboutAction_);
    setContextMenuPolicy(Qt::ActionsContextMenu);
  }
  if (detailsAction_ == nullptr) {
    detailsAction_ = new QAction(UiText(kTextDetailsMenu, language), this);
    detailsAction_->setVisible(false);
    connect(detailsAction_, &QAction::triggered, this, &CMainDlg::ShowFailureDetails);
    addAction(detailsAction_);
  }
  if (historyAction_ == nullptr) {
    historyAction_ = new QAction(UiText(kTextOpenHistoryFolder, language), this);
    connect(historyAction_, &QAction::triggered, this, &CMainDlg::OpenHistoryFolder);
    addAction(historyAction_);
    setContextMenuPolicy(Qt::ActionsContextMenu);
  }
  setWindowIcon(AppIcon());

  QString title = UiCaption(language);
  if (options_.simulated) {
    title += QStringLiteral(" (simulated device)");
  }
  setWindowTitle(title);
  ui_->headline->setText(UiText(kTextWillBeUpdated, language));
  ui_->currentVersionCaption->setText(UiText(kTextCurrentVersion, language));
  ui_->updatedVersionCaption->setText(UiText(kTextUpdatedVersion, language));
  ui_->startButton->setText(UiText(kTextStart, language));
  detailsButton_->setText(UiText(kTextDetailsButton, language));
  FitCaption(ui_->currentVersionCaption, ui_->installedVersionTemplate);
  FitCaption(ui_->updatedVersionCaption, ui_->packageVersionTemplate);

  normalFont_ = ui_->statusLine->font();
  emphasizedFont_ = normalFont_;
  emphasizedFont_.setBold(true);

  ui_->cancelButton->setText(UiText(kTextCancel, language));
  return true;
}

void CMainDlg::BuildLabelRow(QLabel* model, const int (&ids)[6], std::vector<QLabel*>& row) {
  QRect place = model->geometry();
  const int step = place.width() + kLabelGapPixels;
  for (const int id : ids) {
    auto* label = new QLabel(client_);
    label->setFrameShape(model->frameShape());
    label->setFrameShadow(model->frameShadow());
    label->setAlignment(model->alignment());
    label->setTextFormat(Qt::PlainText);
    label->setProperty("controlId", id);
    label->setGeometry(place);
    label->show();
    row.push_back(label);
    place.translate(step, 0);
  }
  model->hide();
}

bool CMainDlg::IsEmphasizedStatus() const {
  return IsEmphasizedStatusText(statusId_);
}

QString CMainDlg::StatusText(int textId) const {
  if (textId != kTextAccessPermission) {
    return UiText(textId, options_.language);
  }
  const std::string command = UdevRuleInstallCommand(
      options_.programDir.empty() ? QCoreApplication::applicationDirPath().toStdString()
                                  : options_.programDir);
  if (command.empty()) {
    return UiText(kTextAccessPermissionNoCommand, options_.language);
  }
  return UiText(textId, options_.language)
      .replace(QStringLiteral("{1}"), QString::fromStdString(command));
}

void CMainDlg::SetStatusText(int textId) {
  statusId_ = textId;
  const bool emphasized = IsEmphasizedStatus();
  ui_->statusLine->setFont(emphasized ? emphasizedFont_ : normalFont_);
  QPalette palette;
  if (emphasized) {
    palette = ui_->statusLine->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
  }
  ui_->statusLine->setPalette(palette);
  QString text = StatusText(textId);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  ui_->statusLine->setText(text);
  // The access texts carry a command to copy; the other texts keep the plain label.
  const bool access = IsAccessStatusText(textId);
  ui_->statusLine->setTextInteractionFlags(access ? Qt::TextSelectableByMouse
                                                  : Qt::NoTextInteraction);
  FitStatusLine(access);
}

void CMainDlg::FitStatusLine(bool mayGrow) {
  QLabel* status = ui_->statusLine;
  const int templateHeight = status->height() - statusExtra_;
  int extra = 0;
  if (mayGrow) {
    extra = std::max(0, status->heightForWidth(status->width()) - templateHeight);
  }
  const int delta = extra - statusExtra_;
  if (delta == 0) {
    return;
  }
  statusExtra_ = extra;
  // The window grows (and the buttons move) by what the text needs beyond the template,
  // and goes back to the template's size with the next text.
  status->resize(status->width(), templateHeight + extra);
  for (QWidget* button :
       {static_cast<QWidget*>(ui_->startButton), static_cast<QWidget*>(ui_->cancelButton),
        static_cast<QWidget*>(detailsButton_)}) {
    button->move(button->x(), button->y() + delta);
  }
  setFixedHeight(height() + delta);
  client_->resize(client_->width(), client_->height() + delta);
}

void CMainDlg::SetStartEnabled(bool enabled) {
  ui_->startButton->setEnabled(enabled);
}

void CMainDlg::SetInstalledVersionLabel(const std::string& text) {
  if (!installedLabels_.empty()) {
    installedLabels_.front()->setText(QString::fromStdString(text));
  }
}

void CMainDlg::SetPackageVersionLabel(const std::string& text) {
  if (packageLabels_.empty()) {
    return;
  }
  // Only the first label of each row is ever shown.
  for (auto* row : {&installedLabels_, &packageLabels_}) {
    for (QLabel* label : *row) {
      label->setVisible(label == row->front());
    }
  }
  packageLabels_.front()->setText(QString::fromStdString(text));
}

bool CMainDlg::AskNoUpdateNeeded() {
  return ShowMessageBox({BoxKind::kOkCancel, this, UiCaption(options_.language),
                         UiText(kTextNoUpdateNeeded, options_.language)}) == QMessageBox::Ok;
}

bool CMainDlg::ShowProgress() {
  if (!progress_->Create()) {
    return false;
  }
  SetDialogEnabled(false);
  ui_->startButton->setEnabled(false);
  ui_->cancelButton->setEnabled(false);
  return true;
}

void CMainDlg::HideProgress() {
  if (progress_->HasWindow()) {
    progress_->Destroy();
  }
  SetDialogEnabled(true);
  ui_->startButton->setEnabled(true);
  ui_->cancelButton->setEnabled(true);
}

void CMainDlg::ShowResultDetail(const UpdateDetail& detail, const std::string& recording) {
  failureReason_ = QString::fromStdString(DetailReason(detail, options_.language));
  failureParticulars_ = QString::fromStdString(DetailLines(detail, recording));
}

void CMainDlg::ShowResult(int resultCode, bool verified) {
  SetStatusText(verified ? kTextUpdated : kTextUpdateFailed);
  // A failure that left no detail still says what is known: its result code.
  if (!verified && failureReason_.isEmpty()) {
    failureReason_ = UiText(kTextFailedWithResult, options_.language)
                         .replace(QStringLiteral("{1}"), QString::number(resultCode));
  }
  SetFailureDetailsShown(!verified);
  int filled = 0;
  for (int kind = 0; kind < kSlotCount; ++kind) {
    filled += controller_->SlotFilled(kind) ? 1 : 0;
  }
  for (int i = 0; i < filled && i < static_cast<int>(packageLabels_.size()); ++i) {
    packageLabels_[static_cast<std::size_t>(i)]->setEnabled(false);
  }
  ui_->startButton->setEnabled(false);
  ui_->cancelButton->setText(UiText(kTextClose, options_.language));
  ui_->cancelButton->setFocus(Qt::OtherFocusReason);
  emit resultShown(resultCode);
}

void CMainDlg::SetFailureDetailsShown(bool shown) {
  detailsButton_->setVisible(shown);
  detailsAction_->setVisible(shown);
}

// Start stays off after an update: the only way to run it again is a new start of the
// program, and the box says so.
void CMainDlg::ShowFailureDetails() {
  ShowMessageBox(
      {BoxKind::kWarning,
       this,
       UiCaption(options_.language),
       failureReason_ + QStringLiteral("\n\n") + UiText(kTextWindowRetryAdvice, options_.language),
       {},
       failureParticulars_});
}

void CMainDlg::ShowErrorBox(int textId) {
  ShowMessageBox(
      {BoxKind::kError, this, UiCaption(options_.language), UiText(textId, options_.language)});
}

void CMainDlg::ShowErrorDetails(int textId, const std::string& details) {
  ShowMessageBox({BoxKind::kError, this, UiCaption(options_.language),
                  UiText(textId, options_.language), QString::fromStdString(details)});
}

void CMainDlg::ShowErrorReason(int textId, int reasonTextId) {
  ShowMessageBox({BoxKind::kError,
                  this,
                  UiCaption(options_.language),
                  UiText(textId, options_.language),
                  {},
                  UiText(reasonTextId, options_.language)});
}

void CMainDlg::SetBusy(bool busy) {
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

void CMainDlg::BringToFront() {
  raise();
  activateWindow();
}

// The window's status line keeps its own text: the problem goes to its tooltip and to
// standard error, and the update goes on.
void CMainDlg::ShowHistoryProblem(const std::string& problem) {
  std::string line = LoadUiString(kTextCliHistoryProblem, options_.language);
  if (const auto at = line.find("{1}"); at != std::string::npos)
    line.replace(at, 3, problem);
  const QString text = QString::fromStdString(line);
  ui_->statusLine->setToolTip(text);
  std::fprintf(stderr, "tbr5400kd-updater: %s\n", text.toLocal8Bit().constData());
  emit historyProblemShown(text);
}

void CMainDlg::ShowBatteryLow(double /*batteryPercent*/) {
  ShowMessageBox({BoxKind::kInformation, this, UiCaption(options_.language),
                  UiText(kTextBatteryLow, options_.language)});
}

// The window goes on as usual; the terminal it was started from learns why nothing holds
// the machine awake.
void CMainDlg::ShowNoSleepBlock(const std::string& reason) {
  std::string line = LoadUiString(kTextCliNoSleepBlock, options_.language);
  if (const auto at = line.find("{1}"); at != std::string::npos)
    line.replace(at, 3, reason);
  std::fprintf(stderr, "tbr5400kd-updater: %s\n", line.c_str());
}

void CMainDlg::PostQuit(int exitCode) {
  // Like a posted quit request: the first one ends the event loop with its code.
  if (quitRequested_) {
    return;
  }
  quitRequested_ = true;
  quitCode_ = exitCode;
  emit quitRequested(exitCode);
}

bool CMainDlg::IsDialogEnabled() const {
  return client_->isEnabled();
}

void CMainDlg::SetDialogEnabled(bool enabled) {
  client_->setEnabled(enabled);
}

bool CMainDlg::LoadPackageFile(const std::string& path) {
  const DialogState state = controller_->State();
  if (state == DialogState::kUpdating || state == DialogState::kVerifying ||
      state == DialogState::kClosing) {
    return false;
  }
  OutsidePackage outside = ReadOutsidePackageFile(path, options_.language);
  if (!outside.Accepted()) {
    ShowErrorDetails(kTextPackageFailed, path + ": " + outside.refusal);
    return false;
  }
  return controller_->LoadPackage(std::move(outside.package), path);
}

void CMainDlg::ShowAbout() {
  CAboutDlg about(options_.language, options_.product, this);
  about.exec();
}

void CMainDlg::OpenHistoryFolder() {
  // Made as the history makes it, private to the user, when nothing was kept yet.
  const std::string folder = HistoryFolder();
  std::string problem;
  if (!MakePrivateFolder(folder, problem)) {
    ShowErrorDetails(kTextHistoryFolderFailed, problem);
    return;
  }
  if (!OpenFolder(QUrl::fromLocalFile(QString::fromStdString(folder)))) {
    ShowErrorDetails(kTextHistoryFolderFailed, folder);
  }
}

void CMainDlg::OnStart() {
  controller_->OnStart();
}

void CMainDlg::OnCancelButton() {
  controller_->OnCancelButton();
}

void CMainDlg::OnDeviceStateFocus() {
  // A device report takes the focus only inside this program: when another program has
  // it, the next activation of this window puts it on 1006.
  if (QApplication::focusWidget() != nullptr) {
    ui_->cancelButton->setFocus(Qt::OtherFocusReason);
  } else {
    focusCancelPending_ = true;
  }
}

bool CMainDlg::event(QEvent* event) {
  if (event->type() == AppMessageEvent::EventType()) {
    const auto* message = static_cast<AppMessageEvent*>(event);
    if (message->message() == kMsgUpdateProgress) {
      QCoreApplication::sendEvent(progress_, event);
    } else {
      if (message->message() == kMsgDeviceState) {
        OnDeviceStateFocus();
      }
      controller_->HandleMessage(message->message(), message->wParam(), message->lParam());
    }
    return true;
  }
  return QDialog::event(event);
}

bool CMainDlg::eventFilter(QObject* watched, QEvent* event) {
  if (IsEnterKey(event)) {
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void CMainDlg::accept() {}

void CMainDlg::reject() {
  if (!IsDialogEnabled()) {
    return;
  }
  const QString button = ui_->cancelButton->text();
  if (button.compare(UiText(kTextClose, options_.language), Qt::CaseInsensitive) == 0 ||
      button.compare(UiText(kTextCancel, options_.language), Qt::CaseInsensitive) == 0) {
    controller_->OnCancelButton();
  }
}

void CMainDlg::closeEvent(QCloseEvent* event) {
  // The window goes only when the application ends the event loop.
  event->ignore();
  if (controller_->State() != DialogState::kUpdating) {
    controller_->OnCloseCommand();
  }
}

void CMainDlg::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::ActivationChange) {
    if (isActiveWindow() && focusCancelPending_) {
      ui_->cancelButton->setFocus(Qt::ActiveWindowFocusReason);
    }
    focusCancelPending_ = false;
  }
}

void CMainDlg::dragEnterEvent(QDragEnterEvent* event) {
  const QMimeData* mime = event->mimeData();
  if (controller_->State() != DialogState::kUpdating &&
      controller_->State() != DialogState::kVerifying && mime->hasUrls() &&
      !mime->urls().isEmpty() && mime->urls().front().isLocalFile()) {
    event->acceptProposedAction();
  }
}

void CMainDlg::dropEvent(QDropEvent* event) {
  const QList<QUrl> urls = event->mimeData()->urls();
  if (urls.isEmpty() || !urls.front().isLocalFile()) {
    return;
  }
  event->acceptProposedAction();
  // Loaded once the drop has finished: a message box must not open inside it.
  const std::string path = urls.front().toLocalFile().toStdString();
  QMetaObject::invokeMethod(
      this, [this, path] { LoadPackageFile(path); }, Qt::QueuedConnection);
}

}  // namespace tbr
