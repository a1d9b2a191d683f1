#pragma once

#include <functional>

#include <QUrl>

namespace tbr {

// Opens a local folder in the user's file manager (QDesktopServices::openUrl); true when
// the desktop took the request.
bool OpenFolder(const QUrl& folder);

// Tests see the request here instead of a file manager opening: while set, every
// OpenFolder goes to it. Give an empty function to open folders again.
using FolderOpener = std::function<bool(const QUrl&)>;
void SetFolderOpener(FolderOpener opener);

}  // namespace tbr
