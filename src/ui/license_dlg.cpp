/*
 * Builds the license dialog in its constructor: template, unit conversion, then OnInitDialog for
 * buttons and text. The accept radio button drives OK by signal, and the user's answer leaves as
 * the dialog's accepted or rejected result.
 */
#include "ui/license_dlg.h"

#include "app/ui_strings.h"
#include "ui/dialog_units.h"
#include "ui/ui_resources.h"
#include "ui/ui_text.h"
#include "ui_template_201_license.h"

namespace tbr {

CLicenseDlg::CLicenseDlg(UiLanguage language, QWidget* parent)
    : QDialog(parent), language_(language), ui_(std::make_unique<Ui::LicenseTemplate>()) {
  ui_->setupUi(this);
  ApplyDialogTemplate(this, language);
  OnInitDialog();
}

// The complete Ui::LicenseTemplate is needed here for unique_ptr to delete it.
CLicenseDlg::~CLicenseDlg() = default;

void CLicenseDlg::OnInitDialog() {
  setWindowTitle(UiText(kTextLicenseTitle, language_));
  setWindowIcon(AppIcon());

  ui_->declineButton->setChecked(true);
  // Disabled by hand, because toggled reports changes only and is not yet connected.
  ui_->okButton->setEnabled(false);
  // Automatic radio buttons: the keyboard moves the selection too, and toggled follows it.
  connect(ui_->acceptButton, &QAbstractButton::toggled, ui_->okButton, &QWidget::setEnabled);
  connect(ui_->okButton, &QAbstractButton::clicked, this, &QDialog::accept);
  connect(ui_->cancelButton, &QAbstractButton::clicked, this, &QDialog::reject);

  licenseText_ = LoadLicenseText(LicenseResourcePath(language_));
  QString shown = licenseText_;
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  // Set after the unit conversion, so the 11-point face does not alter a layout measured at 9
  // points.
  ui_->licenseText->setFont(DialogFont(11, language_));
  ui_->licenseText->setPlainText(shown);
  ui_->licenseText->moveCursor(QTextCursor::Start);

  ui_->acceptButton->setText(UiText(kTextAccept, language_));
  ui_->declineButton->setText(UiText(kTextDontAccept, language_));
  ui_->okButton->setText(UiText(kTextOk, language_));
  ui_->cancelButton->setText(UiText(kTextCancel, language_));
}

}  // namespace tbr
