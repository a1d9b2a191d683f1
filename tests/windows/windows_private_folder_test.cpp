// The state folder's trust on Windows, under wine64: the folder's owner and its access list.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/folder_security_windows.h"
#include "app/private_folder.h"
#include "common/windows_text.h"

namespace tbr {
namespace {

// This user's SID as SDDL writes it.
std::string UserSid() {
  HANDLE token = nullptr;
  EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  EXPECT_TRUE(GetTokenInformation(token, TokenUser, user.data(), size, &size));
  CloseHandle(token);
  LPSTR text = nullptr;
  EXPECT_TRUE(ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text));
  const std::string sid = text;
  LocalFree(text);
  return sid;
}

// A security descriptor made from SDDL, and its access list.
class Descriptor {
 public:
  explicit Descriptor(const std::string& sddl) {
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
        WideFromUtf8(sddl).c_str(), SDDL_REVISION_1, &descriptor_, nullptr))
        << sddl;
  }
  ~Descriptor() { LocalFree(descriptor_); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;

  ACL* Dacl() const {
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    ACL* dacl = nullptr;
    if (descriptor_ == nullptr ||
        !GetSecurityDescriptorDacl(descriptor_, &present, &dacl, &defaulted) || !present)
      return nullptr;
    return dacl;
  }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

class WindowsPrivateFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() /
            ("tbr5400kd-trust-" + std::to_string(GetCurrentProcessId()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // A new folder `name` whose access list is set to `dacl` (SDDL) afterwards, as someone
  // else could.
  std::string FolderWith(const std::string& name, const std::string& dacl) {
    const std::string path = (root_ / name).string();
    EXPECT_TRUE(CreateDirectoryW(WideFromUtf8(path).c_str(), nullptr)) << path;
    const Descriptor descriptor(dacl);
    std::wstring wide = WideFromUtf8(path);
    EXPECT_EQ(SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, descriptor.Dacl(), nullptr),
              static_cast<DWORD>(ERROR_SUCCESS));
    return path;
  }

  std::filesystem::path root_;
};

TEST_F(WindowsPrivateFolder, TheProgramsOwnFolderIsAccepted) {
  std::string error;
  const std::string path = (root_ / "state" / "tbr5400kd").string();
  const auto folder = PrivateFolder::Open(path, error);
  ASSERT_TRUE(folder) << error;
  const auto recordings = folder->Subfolder("recordings", error);
  ASSERT_TRUE(recordings) << error;
  // Opened again, as every later write does.
  EXPECT_TRUE(PrivateFolder::Open(path, error)) << error;
}

TEST_F(WindowsPrivateFolder, AFolderEveryoneMayWriteToIsRefusedWithOneLine) {
  const std::string path =
      FolderWith("everyone", "D:P(A;OICI;FA;;;" + UserSid() + ")(A;OICI;FA;;;WD)");
  std::string error;
  EXPECT_FALSE(PrivateFolder::Open(path, error));
  EXPECT_EQ(error, path + ": others may write to this folder (Everyone); not used");
}

// Wine keeps only what the folder's mode can hold (Everyone's rights, none for groups),
// so the other grants are read from access lists made in memory.
TEST(FolderAccessList, GrantsThatLetOthersWriteAreFound) {
  const std::string user = UserSid();
  struct Case {
    const char* name;
    std::string dacl;
    const char* others;  // "": no one else may write
  };
  const Case cases[] = {
      {"the user only", "D:P(A;OICI;FA;;;" + user + ")", ""},
      {"others read", "D:P(A;OICI;FA;;;" + user + ")(A;OICI;FRFX;;;WD)(A;;GR;;;BU)", ""},
      {"system and administrators", "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", ""},
      {"denied, not allowed", "D:P(D;;FA;;;WD)(A;OICI;FA;;;" + user + ")", ""},
      {"everyone, all", "D:P(A;OICI;FA;;;" + user + ")(A;OICI;FA;;;WD)", "Everyone"},
      {"signed-in users add a file", "D:P(A;;0x2;;;AU)", "Authenticated Users"},
      {"users, generic write", "D:P(A;OICI;GW;;;BU)", "Users"},
      {"users remove what is inside", "D:P(A;;0x40;;;BU)", "Users"},
      {"everyone changes the list", "D:P(A;;WD;;;WD)", "Everyone"},
      {"passed on to files inside", "D:P(A;OIIO;FW;;;WD)", "Everyone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Descriptor descriptor(c.dacl);
    ASSERT_NE(descriptor.Dacl(), nullptr);
    EXPECT_EQ(OthersWhoMayWrite(descriptor.Dacl()), c.others);
  }
}

}  // namespace
}  // namespace tbr
