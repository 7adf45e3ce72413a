#include "config/upgrade_files.h"

#include <vector>

namespace {

// Copies `old` into a new file `name`, where the file system has no hard links.
void copyOldConfig(const platform::Folder& folder, platform::InputFile& old,
                   const std::string& name) {
  platform::NewFile copy(folder, name);
  old.rewind();
  std::vector<char> buffer(1024 * 1024);
  while (std::size_t n = old.read(buffer.data(), buffer.size())) copy.write({buffer.data(), n});
  copy.finish(old.ownership());
  copy.keep();
}

void keepOldConfig(const platform::Folder& folder, platform::InputFile& old,
                   const std::string& name) {
  folder.remove(name);
  // A link costs no copy, and keeps the old blocks in use while the run lasts.
  if (!old.linkAs(folder, name)) copyOldConfig(folder, old, name);
}

template <typename Step>
void attempt(CommitStep step, Step&& run) {
  try {
    run();
  } catch (const platform::SystemError& error) {
    throw CommitFailure(step, error);
  }
}

}  // namespace

std::unique_ptr<platform::NewFile> writeNewFile(
    const platform::Folder& folder, std::string_view name, const platform::Ownership& ownership,
    const std::function<void(LineWriter&)>& writeLines) {
  auto file = std::make_unique<platform::NewFile>(folder, std::string(name));
  LineWriter writer([&file](std::string_view bytes) { file->write(bytes); });
  writeLines(writer);
  writer.finish();
  file->finish(ownership);
  return file;
}

void commitUpgrade(const platform::Folder& folder, const UpgradeNames& names,
                   std::optional<platform::InputFile>& old, platform::NewFile& config,
                   platform::NewFile& accessList) {
  attempt(CommitStep::kKeepOld, [&] { keepOldConfig(folder, *old, names.oldConfig); });
  old.reset();  // an open file cannot be replaced on every system
  attempt(CommitStep::kPlace, [&] {
    accessList.putInPlace(names.accessList);
    folder.sync();
    config.putInPlace(names.config);
  });
  attempt(CommitStep::kConfirm, [&] { folder.sync(); });
}
