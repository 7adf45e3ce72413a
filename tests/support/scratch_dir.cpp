/*
 * Makes uniquely named scratch folders, deletes them even where tests removed permissions, and
 * moves whole files as raw bytes; failed reads and writes throw.
 */
#include "support/scratch_dir.h"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  static std::mt19937_64 random{std::random_device{}()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = fs::temp_directory_path() / ("tollvane-test-" + std::to_string(random()));
    // False means the name is already taken, so another is drawn; other failures throw at once.
    if (fs::create_directory(path_)) return;
  }
  throw std::runtime_error("cannot make a scratch folder");
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // A test may have taken the write bits away; give them back so that everything goes.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::end(it);
       it.increment(ignored)) {
    // is_directory follows links, and so would permissions: without the symlink test, a linked
    // folder outside would be changed. The bits must return before increment tries to descend.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  // The iterator never yields the root itself.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(std::string_view name, std::string_view bytes) const {
  writeFile(path_ / name, bytes);
}

std::string ScratchDir::read(std::string_view name) const { return readFile(path_ / name); }

bool ScratchDir::has(std::string_view name) const {
  std::error_code ignored;
  // The link itself is looked at, so a dangling one counts as present.
  return fs::symlink_status(path_ / name, ignored).type() != fs::file_type::not_found;
}

CurrentDirectory::CurrentDirectory(const fs::path& path) : before_(fs::current_path()) {
  fs::current_path(path);
}

CurrentDirectory::~CurrentDirectory() { fs::current_path(before_); }

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream bytes;
  // An empty file sets failbit on `bytes`, not `in`; the result is still "".
  bytes << in.rdbuf();
  return std::move(bytes).str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}
