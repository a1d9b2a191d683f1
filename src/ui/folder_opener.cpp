/*
 * Keeps one process-wide opener, empty at first, which OpenFolder calls instead of the desktop
 * service while it is set.
 */
#include "ui/folder_opener.h"

#include <QDesktopServices>

#include <utility>

namespace tbr {

namespace {

FolderOpener& Opener() {
  static FolderOpener opener;
  return opener;
}

}  // namespace

void SetFolderOpener(FolderOpener opener) {
  Opener() = std::move(opener);
}

bool OpenFolder(const QUrl& folder) {
  if (Opener()) {
    return Opener()(folder);
  }
  return QDesktopServices::openUrl(folder);
}

}  // namespace tbr
