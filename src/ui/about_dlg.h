#pragma once

#include <memory>

#include <QDialog>

#include "app/product_data.h"
#include "app/ui_language.h"

namespace Ui {
class AboutTemplate;
}

namespace tbr {

// The About box (template 100): the icon at 48 x 48, "<name>  Version <version>" and
// two fixed notice lines.
class CAboutDlg : public QDialog {
  Q_OBJECT

 public:
  CAboutDlg(UiLanguage language, const ProductData& product, QWidget* parent = nullptr);
  ~CAboutDlg() override;

  // The text of control 1015: "%s  Version %d.%d%d".
  static QString ProductLine(const ProductData& product);

 private:
  void OnInitDialog(const ProductData& product);

  UiLanguage language_;
  std::unique_ptr<Ui::AboutTemplate> ui_;
};

}  // namespace tbr
