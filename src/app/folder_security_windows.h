#pragma once

#include <windows.h>

#include <string>

namespace tbr {

// Why the folder open as `folder` (with READ_CONTROL) is not one to keep the user's files
// in; empty when it is. Refused: a folder owned by someone else (this user's own, or the
// Administrators group's when this user is one of them, elevated or not: Windows makes
// that group the owner of what an elevated process creates), and one whose access list
// lets others write to it. Someone else's folder could have its files replaced under the
// program. `path` is for the line.
std::string UntrustedFolderSecurity(HANDLE folder, const std::string& path);

// Who of Everyone, Authenticated Users or Users the access list `dacl` lets add, remove or
// rewrite what is in the folder (or the list itself); empty when no one. Grants that only
// pass on to what is made inside count too: those files would be theirs to write.
std::string OthersWhoMayWrite(const ACL* dacl);

}  // namespace tbr
