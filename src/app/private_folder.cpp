#include "app/private_folder.h"

#include <utility>

namespace tbr {

// Owning a folder handle is the same on every platform; only closing it differs.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, -1)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    Close();
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

PrivateFolder::~PrivateFolder() {
  Close();
}

}  // namespace tbr
