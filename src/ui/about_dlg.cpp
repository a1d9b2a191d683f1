/*
 * Builds the About box in its constructor: setupUi places the controls in dialog units,
 * ApplyDialogTemplate converts them to pixels, and OnInitDialog fills in icon and texts. The icon
 * must be sized last, or its 48 pixels would be scaled as dialog units.
 */
#include "ui/about_dlg.h"

#include "app/ui_strings.h"
#include "ui/dialog_units.h"
#include "ui/ui_resources.h"
#include "ui/ui_text.h"
#include "ui_template_100_about.h"

namespace tbr {

namespace {
constexpr int kAboutIconSize = 48;
}

CAboutDlg::CAboutDlg(UiLanguage language, const ProductData& product, QWidget* parent)
    : QDialog(parent), language_(language), ui_(std::make_unique<Ui::AboutTemplate>()) {
  ui_->setupUi(this);
  ApplyDialogTemplate(this, language);
  OnInitDialog(product);
}

// Defined here because unique_ptr needs the complete Ui::AboutTemplate to delete it.
CAboutDlg::~CAboutDlg() = default;

QString CAboutDlg::ProductLine(const ProductData& product) {
  // No dot separates minor and build: 1, 2 and 3 give "Version 1.23".
  return QString::asprintf("%s  Version %d.%d%d", product.name.c_str(), product.major,
                           product.minor, product.build);
}

void CAboutDlg::OnInitDialog(const ProductData& product) {
  // An icon control takes the size of its image, from the template's top-left corner.
  ui_->iconLabel->setPixmap(AppIconPixmap(kAboutIconSize));
  ui_->iconLabel->resize(kAboutIconSize, kAboutIconSize);
  setWindowIcon(AppIcon());
  setWindowTitle(UiText(kTextAboutTitle, language_));
  ui_->okButton->setText(UiText(kTextOk, language_));
  connect(ui_->okButton, &QAbstractButton::clicked, this, &QDialog::accept);
  ui_->productLine->setText(ProductLine(product));
}

}  // namespace tbr
