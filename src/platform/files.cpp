// What the POSIX and Windows forms of the file layer share.
#include "platform/files.h"

namespace platform {

InputFile::InputFile(std::string name, NativeFile file, Ownership ownership)
    : name_(std::move(name)), file_(file), ownership_(ownership) {}

InputFile::InputFile(InputFile&& other) noexcept
    : name_(std::move(other.name_)), file_(other.file_), ownership_(other.ownership_) {
  other.file_ = kNoFile;
}

void NewFile::putInPlace(const std::string& target) {
  folder_.rename(name_, target);
  keep();
}

void NewFile::keep() {
  kept_ = true;
  removeOnSignal_.reset();
}

}  // namespace platform
