#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/private_folder.h"

namespace tbr {

// Files that only the user may read, in the per-user state folder: one file per platform.
// Paths are UTF-8. Every function returns false with `error` set to one line when it fails.

// Creates `folder` and any missing parent, each new one private (0700 on Linux). An
// existing folder is used as it is: its permissions are never changed.
bool MakePrivateFolder(const std::string& folder, std::string& error);

// Appends `line` (with its newline) to `path` with one write in append mode, so lines of
// concurrent writers never mix; a new file is private (0600). When the file does not end
// with a newline (a writer cut short), one is written first, so that line stays apart.
bool AppendPrivateLine(const std::string& path, std::string_view line, std::string& error);
// The same for the file `name` in `folder`, never through a link by that name.
bool AppendPrivateLine(const PrivateFolder& folder, const std::string& name, std::string_view line,
                       std::string& error);

// A private temporary file in the folder of `path` that replaces it on Commit (by
// rename); removed unless committed. Written and flushed to disk before the rename, so a
// crash leaves either the old file or the whole new one.
class PrivateReplacement {
 public:
  explicit PrivateReplacement(std::string path);
  // Replaces the file `name` in `folder`; the temporary file is new there (never an
  // existing one) and the rename stays inside the folder.
  PrivateReplacement(const PrivateFolder& folder, std::string name);
  ~PrivateReplacement();
  PrivateReplacement(const PrivateReplacement&) = delete;
  PrivateReplacement& operator=(const PrivateReplacement&) = delete;

  // The content, flushed to disk. Once only, before Append and Commit.
  bool Write(std::string_view content, std::string& error);
  // More bytes after it (not flushed: as much as an ordinary append).
  bool Append(std::string_view more, std::string& error);
  bool Commit(std::string& error);

 private:
  std::string Shown(const std::string& name) const;

  std::string path_;  // the name in folder_, or a whole path without one
  std::string temp_;
  std::intptr_t folder_;  // the platform's "no folder" when `path_` is a whole path
  std::string folderPath_;
  std::intptr_t handle_ = -1;
  bool committed_ = false;
};

// An advisory lock on a lock file (created private when missing): appenders share it,
// whoever rewrites the file holds it alone, so no line is appended to a file that is
// about to be replaced. Waits at most `wait` for it.
class PrivateFileLock {
 public:
  enum class Mode { kShared, kExclusive };
  PrivateFileLock(const std::string& path, Mode mode, std::chrono::milliseconds wait);
  // The lock file `name` in `folder`, never through a link by that name.
  PrivateFileLock(const PrivateFolder& folder, const std::string& name, Mode mode,
                  std::chrono::milliseconds wait);
  ~PrivateFileLock();
  PrivateFileLock(const PrivateFileLock&) = delete;
  PrivateFileLock& operator=(const PrivateFileLock&) = delete;
  bool Held() const { return held_; }

 private:
  void Take(Mode mode, std::chrono::milliseconds wait);

  std::intptr_t handle_ = -1;
  bool held_ = false;
};

}  // namespace tbr
