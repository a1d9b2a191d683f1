/*
 * Decides whether an open folder may hold the user's files, from its owner and its access list.
 * UntrustedFolderSecurity reads both in one call, checks the owner against the process token, then
 * has OthersWhoMayWrite search the list for grants to broad groups. The first objection found
 * becomes the returned line, and an empty string means there was none.
 */
#include "app/folder_security_windows.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "common/windows_text.h"

namespace tbr {
namespace {

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};

// The well-known SID `type` (of this machine), empty when it cannot be made.
std::vector<BYTE> WellKnownSid(WELL_KNOWN_SID_TYPE type) {
  // Starts at the largest size a SID can have; the call reports the size used and the buffer is
  // cut to it.
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!CreateWellKnownSid(type, nullptr, sid.data(), &size))
    return {};
  sid.resize(size);
  return sid;
}

// An empty `wellKnown` (a SID that could not be made) matches nothing. The cast is there because
// EqualSid takes non-const pointers, though it only reads.
bool IsSid(PSID sid, const std::vector<BYTE>& wellKnown) {
  return !wellKnown.empty() && EqualSid(sid, const_cast<BYTE*>(wellKnown.data()));
}

std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!ConvertSidToStringSidA(sid, &text))
    return "an unknown owner";
  // The returned string is copied from `text` before `owned` frees it.
  const std::unique_ptr<char, LocalFreer> owned(text);
  return text;
}

// The process token's information of `kind`, empty when it cannot be had.
std::vector<BYTE> TokenInformation(TOKEN_INFORMATION_CLASS kind) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
    return {};
  const std::unique_ptr<void, HandleCloser> owned(token);
  DWORD size = 0;
  // Asks only for the size: with no buffer the call fails but fills in `size`, which stays 0 on
  // other failures.
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::vector<BYTE> information(size);
  if (size == 0 || !GetTokenInformation(token, kind, information.data(), size, &size))
    return {};
  return information;
}

// The folder's owner is this user, or the Administrators group when this user is one of
// them (elevated or not): Windows makes that group the owner of what an elevated process
// creates.
bool OwnedByThisUser(PSID owner) {
  const std::vector<BYTE> user = TokenInformation(TokenUser);
  // The SID pointer leads into the `user` buffer itself, so the buffer has to live through the
  // comparison.
  if (!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid))
    return true;
  const std::vector<BYTE> administrators = WellKnownSid(WinBuiltinAdministratorsSid);
  if (!IsSid(owner, administrators))
    return false;
  // The group's attributes are not looked at: without elevation the token still lists
  // Administrators, marked for deny only, and that counts as membership here.
  const std::vector<BYTE> groups = TokenInformation(TokenGroups);
  if (groups.empty())
    return false;
  const auto* list = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
  for (DWORD i = 0; i < list->GroupCount; ++i) {
    if (IsSid(list->Groups[i].Sid, administrators))
      return true;
  }
  return false;
}

}  // namespace

std::string OthersWhoMayWrite(const ACL* dacl) {
  // For a folder, FILE_ADD_FILE and FILE_WRITE_DATA are the same bit, as are FILE_ADD_SUBDIRECTORY
  // and FILE_APPEND_DATA. The generic rights are listed because an entry that is only inherited by
  // children can carry them unmapped.
  constexpr ACCESS_MASK kWriting = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD |
                                   FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC |
                                   WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
  struct Others {
    WELL_KNOWN_SID_TYPE type;
    const char* name;
  };
  constexpr Others kOthers[] = {{WinWorldSid, "Everyone"},
                                {WinAuthenticatedUserSid, "Authenticated Users"},
                                {WinBuiltinUsersSid, "Users"}};
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &entry))
      continue;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE)
      continue;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // One writing right is enough; an entry that grants only reading is passed over.
    if ((allowed->Mask & kWriting) == 0)
      continue;
    // The SID is stored inline at the end of the entry, and SidStart is merely its first DWORD.
    const PSID who = const_cast<DWORD*>(&allowed->SidStart);
    for (const Others& others : kOthers) {
      if (IsSid(who, WellKnownSid(others.type)))
        return others.name;
    }
  }
  return {};
}

std::string UntrustedFolderSecurity(HANDLE folder, const std::string& path) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD result = GetSecurityInfo(folder, SE_FILE_OBJECT,
                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                       &owner, nullptr, &dacl, nullptr, &descriptor);
  if (result != ERROR_SUCCESS)
    return path + ": " + WindowsErrorText(result);
  // `owner` and `dacl` point into this one allocation, so it is freed only on return and neither
  // is freed by itself.
  const std::unique_ptr<void, LocalFreer> owned(descriptor);
  if (owner == nullptr || !OwnedByThisUser(owner))
    return path + ": belongs to another user (" + (owner ? SidText(owner) : "no owner") +
           "); not used";
  // A null list grants everyone full access, whereas a list with no entries grants nobody any.
  // This check also has to come before OthersWhoMayWrite, which dereferences the list.
  if (dacl == nullptr)
    return path + ": others may write to this folder (no access list); not used";
  if (const std::string who = OthersWhoMayWrite(dacl); !who.empty())
    return path + ": others may write to this folder (" + who + "); not used";
  return {};
}

}  // namespace tbr
