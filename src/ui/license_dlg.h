#pragma once

#include <memory>

#include <QDialog>

#include "app/ui_language.h"

namespace Ui {
class LicenseTemplate;
}

namespace tbr {

// The license agreement (template 201): the license text in the UI language, read-only,
// and two radio buttons; OK is available only while "accept" is selected. OK accepts;
// Cancel, Escape and the close box decline.
class CLicenseDlg : public QDialog {
  Q_OBJECT

 public:
  explicit CLicenseDlg(UiLanguage language, QWidget* parent = nullptr);
  ~CLicenseDlg() override;

  // The text as loaded from the resource (CR LF kept); the view shows it with LF only.
  const QString& licenseText() const { return licenseText_; }

 private:
  void OnInitDialog();

  UiLanguage language_;
  std::unique_ptr<Ui::LicenseTemplate> ui_;
  QString licenseText_;
};

}  // namespace tbr
