#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/files.h"

namespace platform {
namespace {

// Held open with no sharing while a run lasts, and gone when it ends, however it ends.
constexpr wchar_t kLockName[] = L"UPGRADE.LCK";

// Names are UTF-8 inside the program and UTF-16 for the system.
std::wstring wide(const std::string& name) {
  int length =
      ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), result.data(),
                        length);
  return result;
}

std::string narrow(const wchar_t* name) {
  int length = ::WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name, -1, result.data(), length, nullptr, nullptr);
  return result;
}

std::string describe(DWORD error) {
  char* text = nullptr;
  DWORD length = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string reason = length > 0 ? std::string(text, length) : "error " + std::to_string(error);
  ::LocalFree(text);
  // The messages end in a full stop and a line end; the screen adds its own.
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                             reason.back() == '.' || reason.back() == ' ')) {
    reason.pop_back();
  }
  return reason;
}

[[noreturn]] void fail(const std::string& file) {
  throw SystemError(file, static_cast<int>(::GetLastError()));
}

HANDLE handleOf(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
NativeFile fileOf(HANDLE handle) { return reinterpret_cast<NativeFile>(handle); }

constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_READONLY;

}  // namespace

SystemError::SystemError(std::string file, int errorNumber)
    : std::runtime_error(describe(static_cast<DWORD>(errorNumber))), file_(std::move(file)) {}

Folder::Folder() {
  HANDLE lock = ::CreateFileW(kLockName, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (lock == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_SHARING_VIOLATION) throw FolderBusy();
    fail(narrow(kLockName));
  }
  folder_ = fileOf(lock);
}

Folder::~Folder() { ::CloseHandle(handleOf(folder_)); }

std::vector<std::string> Folder::list() const {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW(L"*", &entry);
  if (search == INVALID_HANDLE_VALUE) fail(".");
  do {
    std::string name = narrow(entry.cFileName);
    if (name != "." && name != ".." && name != narrow(kLockName)) names.push_back(name);
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return names;
}

Entry Folder::look(const std::string& name) const {
  DWORD attributes = ::GetFileAttributesW(wide(name).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return {};
    fail(name);
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {EntryKind::kLink, {}};
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {EntryKind::kOther, {}};
  return {EntryKind::kRegular, {0, 0, attributes & kKeptAttributes}};
}

void Folder::remove(const std::string& name) const {
  std::wstring file = wide(name);
  ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);  // a leftover may be read-only
  if (!::DeleteFileW(file.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) fail(name);
}

void Folder::rename(const std::string& from, const std::string& to) const {
  std::wstring source = wide(from);
  std::wstring target = wide(to);
  // A read-only file cannot be replaced: the new file has the attribute already, and the old one
  // gets it back if the move fails.
  DWORD before = ::GetFileAttributesW(target.c_str());
  bool readOnly = before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_READONLY);
  if (readOnly && !::SetFileAttributesW(target.c_str(), before & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
    fail(to);
  }
  // One step, never a copy: MoveFileEx without MOVEFILE_COPY_ALLOWED fails across volumes.
  if (!::MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = ::GetLastError();
    if (readOnly) ::SetFileAttributesW(target.c_str(), before);
    throw SystemError(to, static_cast<int>(error));
  }
}

// MOVEFILE_WRITE_THROUGH has already put each rename on the disk.
void Folder::sync() const {}

std::optional<InputFile> InputFile::open(const Folder&, const std::string& name) {
  // A drive that is not ready must give nothing, not a dialog asking the operator what to do.
  // Others may read and write while we look (the door itself may have the file open), but not
  // rename or delete it: the file read is the file kept.
  UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  HANDLE file = ::CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  ::SetErrorMode(before);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info;
  bool regular =
      ::GetFileType(file) == FILE_TYPE_DISK &&  // not a device, a pipe or the console
      ::GetFileInformationByHandle(file, &info) &&
      !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  if (!regular) {
    ::CloseHandle(file);
    return std::nullopt;
  }
  return InputFile(name, fileOf(file), {0, 0, info.dwFileAttributes & kKeptAttributes});
}

InputFile::~InputFile() {
  if (file_ != kNoFile) ::CloseHandle(handleOf(file_));
}

std::size_t InputFile::read(char* buffer, std::size_t capacity) {
  DWORD n = 0;
  DWORD asked = static_cast<DWORD>(std::min<std::size_t>(capacity, 1 << 30));
  if (!::ReadFile(handleOf(file_), buffer, asked, &n, nullptr)) fail(name_);
  return n;
}

void InputFile::rewind() {
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(handleOf(file_), start, nullptr, FILE_BEGIN)) fail(name_);
}

std::uint64_t InputFile::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handleOf(file_), &size)) fail(name_);
  return static_cast<std::uint64_t>(size.QuadPart);
}

// The open file's name cannot change while it is open: it shares no delete access.
bool InputFile::linkAs(const Folder&, const std::string& name) const {
  return ::CreateHardLinkW(wide(name).c_str(), wide(name_).c_str(), nullptr) != 0;
}

NewFile::NewFile(const Folder& folder, std::string name) : folder_(folder), name_(std::move(name)) {
  folder_.remove(name_);
  removeOnSignal_.emplace(name_);
  HANDLE file = ::CreateFileW(wide(name_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    removeOnSignal_.reset();
    throw SystemError(name_, static_cast<int>(error));
  }
  file_ = fileOf(file);
}

NewFile::~NewFile() { discard(); }

void NewFile::discard() {
  if (file_ != kNoFile) ::CloseHandle(handleOf(file_));
  file_ = kNoFile;
  if (!kept_) {
    std::wstring file = wide(name_);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);  // it may be read-only by now
    ::DeleteFileW(file.c_str());
  }
  removeOnSignal_.reset();
}

void NewFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (!::WriteFile(handleOf(file_), bytes.data(), asked, &written, nullptr)) fail(name_);
    if (written == 0) throw SystemError(name_, ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
}

// Windows files have no owner to carry over here: only the read-only attribute moves.
void NewFile::finish(const Ownership& ownership) {
  HANDLE file = handleOf(file_);
  if (!::FlushFileBuffers(file)) fail(name_);
  file_ = kNoFile;
  if (!::CloseHandle(file)) fail(name_);
  if (ownership.mode & FILE_ATTRIBUTE_READONLY) {
    if (!::SetFileAttributesW(wide(name_).c_str(), FILE_ATTRIBUTE_READONLY)) fail(name_);
  }
}

}  // namespace platform
