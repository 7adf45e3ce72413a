// The disk on Windows. Names are relative to the current directory: the lock file held open
// without sharing keeps other runs out of it.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/wait_out.h"
#include "platform/windows_faults.h"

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
  throw systemError(file, static_cast<int>(::GetLastError()));
}

HANDLE handleOf(NativeFile file) { return reinterpret_cast<HANDLE>(file); }
NativeFile fileOf(HANDLE handle) { return reinterpret_cast<NativeFile>(handle); }

// The read-only attribute as permission bits, and back.
constexpr std::uint32_t kReadOnlyBits = 0444;
constexpr std::uint32_t kWritableBits = 0666;
constexpr std::uint32_t kWriteBits = 0222;

Ownership ownershipOf(DWORD attributes) {
  return {0, 0, (attributes & FILE_ATTRIBUTE_READONLY) ? kReadOnlyBits : kWritableBits};
}

std::uint64_t joined(DWORD high, DWORD low) {
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::uint64_t joined(const FILETIME& time) {
  return joined(time.dwHighDateTime, time.dwLowDateTime);
}

FileStamp stampOf(HANDLE file, const std::string& name) {
  BY_HANDLE_FILE_INFORMATION info;
  FILE_BASIC_INFO basic;
  if (!::GetFileInformationByHandle(file, &info) ||
      !::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    fail(name);
  }
  return {info.dwVolumeSerialNumber, joined(info.nFileIndexHigh, info.nFileIndexLow),
          joined(info.nFileSizeHigh, info.nFileSizeLow), joined(info.ftLastWriteTime),
          static_cast<std::uint64_t>(basic.ChangeTime.QuadPart)};
}

bool isMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// What a call meets while another program has the file open for an instant, an antivirus
// scanner or the search indexer: one that shares less than the call needs, a range it locked, or
// a deletion still pending. Access denied that lasts is a refusal of the system's own.
bool heldForAnInstant(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
         error == ERROR_ACCESS_DENIED;
}

// A handle that CloseHandle() closes, whatever it says, when this goes.
struct CloseHandleQuietly {
  void operator()(HANDLE handle) const { ::CloseHandle(handle); }
};
using OwnedHandle = std::unique_ptr<void, CloseHandleQuietly>;

// A listing's search, closed however the listing ends.
struct CloseSearch {
  void operator()(HANDLE search) const { ::FindClose(search); }
};
using Search = std::unique_ptr<void, CloseSearch>;

class WindowsDisk final : public Disk {
 public:
  explicit WindowsDisk(WaitClock& clock) : clock_(&clock) {}

  bool namesIgnoreCase() const override { return true; }
  bool openFilesStayPut() const override { return true; }
  RenameDurability renameDurability(NativeFile) override { return RenameDurability::kFolderFlush; }

  // FAT and exFAT give a file a new index when it is renamed.
  // Asked of the folder's lock file, for its file system's name alone: the volume's label and
  // serial are not needed (and Wine complains when it cannot read them).
  bool numbersHold(NativeFile folder) override {
    wchar_t type[MAX_PATH + 1] = {};
    if (!::GetVolumeInformationByHandleW(handleOf(folder), nullptr, 0, nullptr, nullptr, nullptr,
                                         type, MAX_PATH + 1)) {
      return false;  // unknown: the numbers are not trusted
    }
    std::wstring_view name(type);
    return name != L"FAT" && name != L"FAT32" && name != L"exFAT";
  }

  NativeFile openFolder() override {
    HANDLE lock = ::CreateFileW(kLockName, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_SHARING_VIOLATION) {
        throw busyError();
      }
      fail(narrow(kLockName));
    }
    return fileOf(lock);
  }

  std::vector<std::string> list(NativeFile) override {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE first = ::FindFirstFileW(L"*", &entry);
    if (first == INVALID_HANDLE_VALUE) fail(".");
    Search search(first);
    do {
      std::string name = narrow(entry.cFileName);
      if (name != "." && name != ".." && name != narrow(kLockName)) names.push_back(name);
    } while (!injectedFault("FindNextFileW", ".") && ::FindNextFileW(search.get(), &entry));
    // A listing ends only with ERROR_NO_MORE_FILES: any other failure is an error, never a
    // shorter list.
    DWORD error = ::GetLastError();
    if (error != ERROR_NO_MORE_FILES) throw systemError(".", static_cast<int>(error));
    return names;
  }

  Entry look(NativeFile, const std::string& name) override {
    DWORD attributes = ::GetFileAttributesW(wide(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (isMissing(::GetLastError())) return {};
      fail(name);
    }
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return {EntryKind::kLink, {}};
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {EntryKind::kFolder, {}};
    return {EntryKind::kRegular, ownershipOf(attributes)};
  }

  FileStamp stampOf(NativeFile, const std::string& name) override {
    HANDLE file = ::CreateFileW(wide(name).c_str(), FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      if (isMissing(::GetLastError())) return {};
      fail(name);
    }
    OwnedHandle held(file);
    return platform::stampOf(file, name);
  }

  // A file that another program has open, however it shares it, cannot be renamed over or moved:
  // even one that shares deletion keeps its name until it is closed. Only a handle that shares
  // nothing is to be had then.
  // A program that has it open for an instant is waited for, within kSharingWait.
  Obstacle cannotReplace(NativeFile, const std::string& name) override {
    std::wstring path = wide(name);
    DWORD error = 0;
    waitOut(kSharingWait, *clock_, [&] {
      HANDLE file = ::CreateFileW(path.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
      if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
      return error != ERROR_SHARING_VIOLATION;
    });
    // Any other failure is the rename's to tell.
    return error == ERROR_SHARING_VIOLATION ? Obstacle::kOpenElsewhere : Obstacle::kNone;
  }

  // Windows grants folder rights through access lists that only a try reads truly: a run finds
  // out.
  void checkWritable(NativeFile) override {}

  void rename(NativeFile folder, const std::string& from, const std::string& to) override {
    std::wstring source = wide(from);
    std::wstring target = wide(to);
    // Two names of one file: MoveFileEx leaves both, as rename(2) does, and `from` goes by hand.
    // The stamps are read through handles that ask for the attributes alone and share everything.
    FileStamp moving = stampOf(folder, from);
    bool oneFile = moving != FileStamp{} && moving.sameFile(stampOf(folder, to));
    // A read-only file cannot be replaced: the new file has the attribute already, and the old
    // one gets it back if the move fails.
    DWORD before = ::GetFileAttributesW(target.c_str());
    bool readOnly = before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_READONLY);
    if (readOnly &&
        !::SetFileAttributesW(target.c_str(), before & ~DWORD{FILE_ATTRIBUTE_READONLY})) {
      fail(to);
    }
    if (oneFile) {
      bool removed = whileHeld(from, [&] { return ::DeleteFileW(source.c_str()) != 0; });
      DWORD error = ::GetLastError();
      if (readOnly) ::SetFileAttributesW(target.c_str(), before);  // both names' attribute
      if (!removed) throw systemError(from, static_cast<int>(error));
      return;
    }
    // One step, never a copy: MoveFileEx without MOVEFILE_COPY_ALLOWED fails across volumes.
    bool moved = false;
    try {
      moved = whileHeld(to, [&] {
        return !injectedFault("MoveFileExW", from) &&
               ::MoveFileExW(source.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      });
    } catch (const UpgradeError&) {
      if (readOnly) ::SetFileAttributesW(target.c_str(), before);
      throw heldOpenError(isHeld(source) ? from : to);
    }
    if (!moved) {
      DWORD error = ::GetLastError();
      // The move's failure is the one to report; the attribute goes back as best it can.
      if (readOnly) ::SetFileAttributesW(target.c_str(), before);
      throw systemError(isMissing(error) ? from : to, static_cast<int>(error));
    }
  }

  NativeFile holdAlso(NativeFile, const std::string&) override { return kNoFile; }

  // MoveFileEx has no exchange, and ReplaceFile is no atomic one.
  bool exchange(NativeFile, const std::string&, const std::string&) override { return false; }

  bool renameToFree(NativeFile, const std::string& from, const std::string& to) override {
    std::wstring source = wide(from);
    std::wstring target = wide(to);
    if (whileHeld(from, [&] {
          return ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        })) {
      return true;
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    throw systemError(from, static_cast<int>(error));
  }

  void remove(NativeFile, const std::string& name) override {
    std::wstring file = wide(name);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);  // a leftover may be read-only
    bool removed = whileHeld(
        name, [&] { return !injectedFault("DeleteFileW", name) && ::DeleteFileW(file.c_str()); });
    if (!removed && !isMissing(::GetLastError())) fail(name);
  }

  void removeQuietly(NativeFile, const std::string& name) noexcept override {
    std::wstring file = wide(name);
    ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);  // it may be read-only by now
    ::DeleteFileW(file.c_str());
  }

  // No call flushes a folder (see disk.h): NTFS journals the renames, in order.
  void flushFolder(NativeFile) override {}

  std::optional<OpenedFile> openToRead(NativeFile, const std::string& name) override {
    // A drive that is not ready must give nothing, not a dialog asking the operator what to do.
    // Others may read and write while we look (the door itself may have the file open), but not
    // rename or delete it: the file read is the file kept.
    std::wstring path = wide(name);
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    // A program that has it open for an instant is waited for; a folder or a link, whose open
    // is denied too, is no file at all.
    bool answered = waitOut(kSharingWait, *clock_, [&] {
      UINT before = ::SetErrorMode(SEM_FAILCRITICALERRORS);
      file = injectedFault("CreateFileW", name)
                 ? INVALID_HANDLE_VALUE
                 : ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      error = ::GetLastError();
      ::SetErrorMode(before);
      return file != INVALID_HANDLE_VALUE || !heldForAnInstant(error) || !isRegular(path);
    });
    if (!answered && error != ERROR_ACCESS_DENIED) throw heldOpenError(name);
    if (file == INVALID_HANDLE_VALUE) {
      // A file that is there but cannot be opened says why; anything else is no file.
      if (!isRegular(path) || isMissing(error)) return std::nullopt;
      throw systemError(name, static_cast<int>(error));
    }
    OwnedHandle held(file);
    BY_HANDLE_FILE_INFORMATION info;
    bool regular =
        ::GetFileType(file) == FILE_TYPE_DISK &&  // not a device, a pipe or the console
        ::GetFileInformationByHandle(file, &info) &&
        !(info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
    if (!regular) return std::nullopt;
    FileStamp stamp = platform::stampOf(file, name);
    return OpenedFile{fileOf(static_cast<HANDLE>(held.release())),
                      ownershipOf(info.dwFileAttributes), stamp, info.nNumberOfLinks};
  }

  NativeFile create(NativeFile, const std::string& name) override {
    // FILE_READ_ATTRIBUTES: its stamp tells which file it is.
    HANDLE file = ::CreateFileW(wide(name).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0,
                                nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) fail(name);
    return fileOf(file);
  }

  std::size_t read(NativeFile file, char* buffer, std::size_t capacity,
                   const std::string& name) override {
    DWORD n = 0;
    DWORD asked = static_cast<DWORD>(std::min<std::size_t>(capacity, 1 << 30));
    if (injectedFault("ReadFile", name) ||
        !::ReadFile(handleOf(file), buffer, asked, &n, nullptr)) {
      fail(name);
    }
    return n;
  }

  void readFromStart(NativeFile file, const std::string& name) override {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(handleOf(file), start, nullptr, FILE_BEGIN)) fail(name);
  }

  // The name cannot change while `file` is open (it shares no delete access): it is that file.
  Writers keepWritersOff(NativeFile file, const std::string& name) override {
    std::wstring path = wide(name);
    // With write access where this process may have it and no one shares less, so that the
    // flush goes through this handle: one opened by name to write would be refused from now on.
    for (DWORD access : {GENERIC_READ | GENERIC_WRITE, DWORD{GENERIC_READ}}) {
      HANDLE denying = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (denying != INVALID_HANDLE_VALUE) {
        denying_[file] = {OwnedHandle(denying), (access & GENERIC_WRITE) != 0};
        return Writers::kKeptOff;
      }
      if (access == GENERIC_READ && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        return Writers::kOneHasItOpen;
      }
    }
    return Writers::kCannotTell;
  }

  // Kept off, a writer never comes.
  bool writerCame(NativeFile) override { return false; }

  std::size_t write(NativeFile file, std::string_view bytes, const std::string& name) override {
    DWORD written = 0;
    DWORD asked = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    if (injectedFault("WriteFile", name) ||
        !::WriteFile(handleOf(file), bytes.data(), asked, &written, nullptr)) {
      fail(name);
    }
    if (written == 0) throw systemError(name, ERROR_DISK_FULL);
    return written;
  }

  void startWriteBack(NativeFile, std::uint64_t, std::uint64_t) override {}

  bool copyData(NativeFile source, NativeFile target, const std::string& name) override {
    std::uint64_t size = stamp(source, name).size;
    std::uint64_t copied = 0;
    readFromStart(source, name);
    std::vector<char> buffer(1024 * 1024);
    for (;;) {
      std::size_t n = read(source, buffer.data(), buffer.size(), name);
      if (n == 0) return copied >= size;
      copied += n;
      for (std::string_view rest(buffer.data(), n); !rest.empty();) {
        rest.remove_prefix(write(target, rest, name));
      }
    }
  }

  FileStamp stamp(NativeFile file, const std::string& name) override {
    return platform::stampOf(handleOf(file), name);
  }

  // Windows files have no owner to carry over here: only the read-only attribute moves.
  std::optional<std::uint64_t> dataStart(NativeFile) override { return std::nullopt; }

  void giveOwnership(NativeFile file, const std::string& name,
                     const Ownership& ownership) override {
    if (ownership.permissions & kWriteBits) return;
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_READONLY;
    if (!::SetFileInformationByHandle(handleOf(file), FileBasicInfo, &basic, sizeof basic)) {
      fail(name);
    }
  }

  void flush(NativeFile file, const std::string& name) override {
    if (!::FlushFileBuffers(handleOf(file))) fail(name);
  }

  // FlushFileBuffers needs a handle that may write: the one that keeps writers off, or a second
  // one, where this process may have it.
  bool flushRead(NativeFile, NativeFile read, const std::string& name) override {
    if (auto denying = denying_.find(read); denying != denying_.end() && denying->second.writes) {
      flush(fileOf(static_cast<HANDLE>(denying->second.handle.get())), name);
      return true;
    }
    HANDLE file =
        ::CreateFileW(wide(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    OwnedHandle held(file);
    flush(fileOf(file), name);
    return true;
  }

  // The open file's name cannot change while it is open: it shares no delete access.
  bool link(NativeFile, NativeFile, const std::string& fileName, const std::string& name) override {
    return ::CreateHardLinkW(wide(name).c_str(), wide(fileName).c_str(), nullptr) != 0;
  }

  void close(NativeFile file, const std::string& name) override {
    denying_.erase(file);
    if (!::CloseHandle(handleOf(file))) fail(name);
  }

  void closeQuietly(NativeFile file) noexcept override {
    denying_.erase(file);
    ::CloseHandle(handleOf(file));
  }

 private:
  // A regular file stands under `path`, as its attributes say.
  static bool isRegular(const std::wstring& path) {
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY));
  }

  // True where another program has the file open without sharing its deletion, as a scanner may.
  static bool isHeld(const std::wstring& path) {
    HANDLE file =
        ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    return file == INVALID_HANDLE_VALUE && ::GetLastError() == ERROR_SHARING_VIOLATION;
  }

  // Makes `call` (false with GetLastError() set where it fails) until it succeeds or fails for
  // another reason than a brief hold, within kSharingWait. A sharing or lock violation that
  // outlasts the wait throws kHeldOpen for `name`; any other failure is false, its error set.
  bool whileHeld(const std::string& name, const std::function<bool()>& call) {
    bool succeeded = false;
    DWORD error = 0;
    bool answered = waitOut(kSharingWait, *clock_, [&] {
      succeeded = call();
      error = succeeded ? 0 : ::GetLastError();
      return succeeded || !heldForAnInstant(error);
    });
    if (!answered && error != ERROR_ACCESS_DENIED) throw heldOpenError(name);
    ::SetLastError(error);
    return succeeded;
  }

  WaitClock* clock_;
  // For each file read whose writers are kept off, the handle that shares no writing.
  struct Denying {
    OwnedHandle handle;
    bool writes;
  };
  std::map<NativeFile, Denying> denying_;
};

class TickClock final : public WaitClock {
 public:
  std::chrono::milliseconds now() override { return std::chrono::milliseconds(::GetTickCount64()); }
  void pause(std::chrono::milliseconds length) override {
    ::Sleep(static_cast<DWORD>(length.count()));
  }
};

}  // namespace

UpgradeError systemError(std::string file, int errorNumber) {
  return UpgradeError(ErrorKind::kSystem, std::move(file),
                      describe(static_cast<DWORD>(errorNumber)));
}

WaitClock& systemWaitClock() {
  static TickClock clock;
  return clock;
}

Disk& systemDisk() {
  static WindowsDisk disk(systemWaitClock());
  return disk;
}

std::unique_ptr<Disk> systemDiskWith(WaitClock& clock) {
  return std::make_unique<WindowsDisk>(clock);
}

}  // namespace platform
