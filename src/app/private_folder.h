#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tbr {

// A folder of the user's state, held open: every file in it is made, read, renamed and
// removed relative to the open folder, by its bare name, so nothing in it can be
// redirected elsewhere after the folder was checked. One file per platform. Paths and
// names are UTF-8; errors are one line that says why.
class PrivateFolder {
 public:
  // Opens `path`, first creating it and any missing parent private (as MakePrivateFolder
  // does). Refused when it is not a folder, is a symbolic link, belongs to another user
  // or others may write to it (Linux: owned by this user, no group or other write bit;
  // Windows: no reparse point, owned by this user or by Administrators when the user is
  // one, and no write or add-file right for Everyone, Authenticated Users or Users).
  static std::optional<PrivateFolder> Open(const std::string& path, std::string& error);

  PrivateFolder(PrivateFolder&& other) noexcept;
  PrivateFolder& operator=(PrivateFolder&& other) noexcept;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  // The folder `name` in this one, created private when missing, and trusted as Open's.
  std::optional<PrivateFolder> Subfolder(const std::string& name, std::string& error) const;

  const std::string& Path() const { return path_; }
  // `name` inside this folder, for messages and for the history's lines.
  std::string PathOf(const std::string& name) const;

  // Makes the file `name`, which must not exist yet (nor a link by that name), private
  // from the start; the stream writes it from its start. nullptr when it cannot.
  std::FILE* CreateNew(const std::string& name, std::string& error) const;

  // The whole regular file `name` (never through a link) of at most `maxBytes` bytes.
  // Nothing when it cannot; `missing` tells whether it simply does not exist.
  std::optional<std::vector<std::uint8_t>> Read(const std::string& name, std::uint64_t maxBytes,
                                                std::string& error, bool* missing = nullptr) const;

  struct Entry {
    std::string name;
    std::int64_t modified = 0;  // in the platform's units: only for ordering
  };
  // The regular files here (links and folders left out) whose names end with `suffix`.
  std::vector<Entry> Files(std::string_view suffix) const;
  // Removes the file `name` (a link by that name is removed, never its target).
  bool Remove(const std::string& name) const;

  // The platform's handle of the open folder (a descriptor on Linux).
  std::intptr_t Handle() const { return handle_; }

 private:
  PrivateFolder(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  void Close();

  std::string path_;
  std::intptr_t handle_ = -1;
};

}  // namespace tbr
