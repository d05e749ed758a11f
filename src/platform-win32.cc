// On Windows the program gets its command line whole and splits it itself,
// file names are in the ANSI code page, node files are replaced with
// ReplaceFileW (which keeps the old file's attributes and ACL) or
// MoveFileExW, and Ctrl-C or Ctrl-Break removes a temporary file left open.
#include <windows.h>

#include <algorithm>

#include "platform.h"

namespace fs = std::filesystem;

namespace {

// The console's control handler runs on a thread of its own, so the
// temporary file's name is handed over under a lock. The handler keeps the
// lock until the process has ended: the run never goes on past it.
SRWLOCK gTemporaryLock = SRWLOCK_INIT;
const wchar_t* gTemporary = nullptr;

void setTemporary(const wchar_t* name) {
  AcquireSRWLockExclusive(&gTemporaryLock);
  gTemporary = name;
  ReleaseSRWLockExclusive(&gTemporaryLock);
}

BOOL WINAPI removeTemporaryOnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  AcquireSRWLockExclusive(&gTemporaryLock);
  // Opened with FILE_SHARE_DELETE, the file goes when its handle is closed
  // as the process ends.
  if (gTemporary) DeleteFileW(gTemporary);
  return FALSE;  // on to the default handler, which ends the process
}

// The attributes a replaced node file keeps. ReplaceFileW keeps them on
// Windows itself, but not everywhere the program runs (wine), so they are
// given to the new file before it takes the old one's place.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

FileIdentity identityOfPath(const fs::path& path) {
  const HANDLE file = CreateFileW(path.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info{};
  FileIdentity id;
  if (GetFileInformationByHandle(file, &info)) {
    id.known = true;
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  }
  CloseHandle(file);
  return id;
}

bool nobodyMayWrite(const fs::file_status& status) {
  const fs::perms writable =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  return (status.permissions() & writable) == fs::perms::none;
}

void removeTemporary(Replacement& replacement) {
  DeleteFileW(replacement.temporary.c_str());
  setTemporary(nullptr);
  replacement.temporary.clear();
}

}  // namespace

std::vector<std::string> commandLineArguments(int, char**) {
  return splitCommandTail(skipProgramName(GetCommandLineA()));
}

std::filesystem::path hostPath(const std::string& name) {
  // Converted here rather than by std::filesystem, which would take the
  // bytes for UTF-8 and throw on a name that is not.
  if (name.empty()) return {};
  const int size = static_cast<int>(name.size());
  const int wide = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  std::wstring path(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, path.data(), wide);
  return std::filesystem::path(path);
}

FileIdentity identifyFile(const std::string& name) { return identityOfPath(filePath(name)); }

NodeFileState inspectNodeFile(const std::string& name) {
  NodeFileState state;
  const fs::path path = filePath(name);
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec || !fs::exists(status)) return state;
  state.identity = identityOfPath(path);
  if (fs::is_symlink(status)) {
    state.kind = NodeFileKind::kLink;
    const fs::file_status target = fs::status(path, ec);
    state.readOnly = !ec && fs::is_regular_file(target) && nobodyMayWrite(target);
    return state;
  }
  if (!fs::is_regular_file(status)) {
    state.kind = NodeFileKind::kOther;
    return state;
  }
  state.kind = NodeFileKind::kRegular;
  state.readOnly = nobodyMayWrite(status);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) state.mode = attributes & kKeptAttributes;
  return state;
}

bool folderIsWritable(const std::string& name) {
  fs::path folder = filePath(name).parent_path();
  if (folder.empty()) folder = ".";
  // Whether the process may create files there is known on Windows only by
  // trying; a folder that exists is taken to be writable.
  std::error_code ec;
  return fs::is_directory(folder, ec);
}

bool beginReplacement(Replacement& replacement, const std::string& name) {
  // ReplaceFileW wants whole paths; a relative one fails.
  std::error_code ec;
  replacement.target = fs::absolute(filePath(name), ec);
  if (ec) return false;
  const unsigned long process = GetCurrentProcessId();
  for (int attempt = 0; attempt < 100; ++attempt) {
    replacement.temporary = temporaryPath(replacement.target, process, attempt);
    setTemporary(replacement.temporary.c_str());
    const HANDLE file = CreateFileW(replacement.temporary.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      replacement.handle = reinterpret_cast<std::intptr_t>(file);
      return true;
    }
    const DWORD error = GetLastError();
    setTemporary(nullptr);
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  replacement.temporary.clear();
  return false;
}

bool writeReplacement(Replacement& replacement, std::string_view bytes) {
  const HANDLE file = reinterpret_cast<HANDLE>(replacement.handle);
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD wrote = 0;
    if (!WriteFile(file, bytes.data(), size, &wrote, nullptr) || wrote == 0) return false;
    bytes.remove_prefix(wrote);
  }
  return true;
}

bool finishReplacement(Replacement& replacement, const NodeFileState& old) {
  bool ok = CloseHandle(reinterpret_cast<HANDLE>(replacement.handle)) != 0;
  replacement.handle = -1;
  if (ok && old.kind == NodeFileKind::kRegular && old.mode != 0)
    ok = SetFileAttributesW(replacement.temporary.c_str(), old.mode) != 0;
  if (ok) {
    // Under the lock, so that an interrupt never removes the file half-way
    // through its move.
    AcquireSRWLockExclusive(&gTemporaryLock);
    ok = old.kind == NodeFileKind::kRegular
             ? ReplaceFileW(replacement.target.c_str(), replacement.temporary.c_str(), nullptr,
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
             : MoveFileExW(replacement.temporary.c_str(), replacement.target.c_str(),
                           MOVEFILE_REPLACE_EXISTING) != 0;
    if (ok) gTemporary = nullptr;
    ReleaseSRWLockExclusive(&gTemporaryLock);
  }
  if (!ok) {
    removeTemporary(replacement);
    return false;
  }
  replacement.temporary.clear();
  return true;
}

void abandonReplacement(Replacement& replacement) {
  if (replacement.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(replacement.handle));
  replacement.handle = -1;
  if (!replacement.temporary.empty()) removeTemporary(replacement);
}

void installInterruptCleanup() { SetConsoleCtrlHandler(removeTemporaryOnInterrupt, TRUE); }
