// The reference for the application's start-up and memory figures: the least a Qt
// Widgets program with one dialog costs. It shows a dialog with a few labels and buttons
// and ends once the event loop has handled the dialog's first show, i.e. when it is
// ready for the user.
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle(QStringLiteral("Reference dialog"));
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(QStringLiteral("Installed version: 1.00"), &dialog));
  layout->addWidget(new QLabel(QStringLiteral("Package version: 1.05"), &dialog));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  layout->addWidget(buttons);
  dialog.show();
  // Runs after the events of the first show (layout, expose, paint) have been handled.
  QTimer::singleShot(0, &app, &QApplication::quit);
  return app.exec();
}
