#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/files.h"

namespace platform {
namespace {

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

HANDLE openForReading(const std::string& name) {
  // Others may read and write while we look: the door itself may have the file open.
  return ::CreateFileW(wide(name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

HANDLE handleOf(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
NativeFile fileOf(HANDLE handle) { return reinterpret_cast<NativeFile>(handle); }

}  // namespace

SystemError::SystemError(std::string file, int errorNumber)
    : std::runtime_error(describe(static_cast<DWORD>(errorNumber))), file_(std::move(file)) {}

bool canOpenForReading(const std::string& name) {
  // A drive that is not ready must give false, not a dialog asking the operator what to do.
  UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS);
  HANDLE file = openForReading(name);
  ::SetErrorMode(before);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool regular = ::GetFileType(file) == FILE_TYPE_DISK;  // not a device, a pipe or the console
  ::CloseHandle(file);
  return regular;
}

bool nameExists(const std::string& name) {
  return ::GetFileAttributesW(wide(name).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> listCurrentDirectory() {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW(L"*", &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = narrow(entry.cFileName);
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return names;
}

InputFile::InputFile(const std::string& name) : name_(name) {
  HANDLE file = openForReading(name);
  if (file == INVALID_HANDLE_VALUE) throw SystemError(name_, static_cast<int>(::GetLastError()));
  LARGE_INTEGER size;
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileSizeEx(file, &size)) {
    ::CloseHandle(file);
    throw SystemError(name_, ERROR_INVALID_FUNCTION);
  }
  size_ = static_cast<std::uint64_t>(size.QuadPart);
  file_ = fileOf(file);
}

InputFile::~InputFile() { ::CloseHandle(handleOf(file_)); }

std::size_t InputFile::read(char* buffer, std::size_t capacity) {
  DWORD n = 0;
  DWORD asked = static_cast<DWORD>(std::min<std::size_t>(capacity, 1 << 30));
  if (!::ReadFile(handleOf(file_), buffer, asked, &n, nullptr)) {
    throw SystemError(name_, static_cast<int>(::GetLastError()));
  }
  return n;
}

ReplacementFile::ReplacementFile(std::string temporary, std::string target)
    : temporary_(std::move(temporary)), target_(std::move(target)) {
  DWORD attributes = ::GetFileAttributesW(wide(target_).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) targetMode_ = attributes & FILE_ATTRIBUTE_READONLY;
  if (!::DeleteFileW(wide(temporary_).c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
    throw SystemError(temporary_, static_cast<int>(::GetLastError()));
  }
  removeOnSignal_.emplace(temporary_);
  HANDLE file = ::CreateFileW(wide(temporary_).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    DWORD error = ::GetLastError();
    removeOnSignal_.reset();
    throw SystemError(temporary_, static_cast<int>(error));
  }
  file_ = fileOf(file);
}

ReplacementFile::~ReplacementFile() { discard(); }

void ReplacementFile::discard() {
  if (file_ != kNoFile) ::CloseHandle(handleOf(file_));
  file_ = kNoFile;
  if (!replaced_) {
    std::wstring temporary = wide(temporary_);
    ::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);  // it may be read-only by now
    ::DeleteFileW(temporary.c_str());
  }
  removeOnSignal_.reset();
}

void ReplacementFile::write(std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (!::WriteFile(handleOf(file_), bytes.data(), asked, &written, nullptr)) {
      throw SystemError(temporary_, static_cast<int>(::GetLastError()));
    }
    if (written == 0) throw SystemError(temporary_, ERROR_DISK_FULL);
    bytes.remove_prefix(written);
  }
}

void ReplacementFile::finish() {
  HANDLE file = handleOf(file_);
  if (!::FlushFileBuffers(file)) throw SystemError(temporary_, static_cast<int>(::GetLastError()));
  file_ = kNoFile;
  if (!::CloseHandle(file)) throw SystemError(temporary_, static_cast<int>(::GetLastError()));
}

void ReplacementFile::replace() {
  std::wstring temporary = wide(temporary_);
  std::wstring target = wide(target_);
  // A read-only file cannot be replaced: the new file takes the attribute over instead, and the
  // old one gets it back if the move fails.
  bool readOnly = (targetMode_ & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly && !(::SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_READONLY) &&
                    ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL))) {
    throw SystemError(target_, static_cast<int>(::GetLastError()));
  }
  // One step, never a copy: MoveFileEx without MOVEFILE_COPY_ALLOWED fails across volumes.
  if (!::MoveFileExW(temporary.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DWORD error = ::GetLastError();
    if (readOnly) ::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    throw SystemError(target_, static_cast<int>(error));
  }
  replaced_ = true;
  removeOnSignal_.reset();
}

// MOVEFILE_WRITE_THROUGH has already put the rename on the disk.
void syncDirectory() {}

}  // namespace platform
