// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// On Windows the program gets its command line whole and splits it itself,
// file names are in the ANSI code page, and node files are replaced with
// MoveFileExW, the new file given the old one's ACL and attributes before
// its first byte. It is never replaced by a call that moves what a link at
// its name points at: wine shows a Unix link as the file itself, so a link
// cannot always be told. Windows has no calls relative to an open folder:
// each step names the file by its whole path. Ctrl-C or Ctrl-Break removes
// every temporary file still pending.
#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <cstring>
#include <limits>

#include "reasons.h"
#include "dos_rules.h"
#include "platform.h"
#include "platform_internal.h"
#include "platform_new_file.h"

namespace fs = std::filesystem;

namespace {

// The console's control handler runs on a thread of its own, so the list
// of pending temporary files is kept under a lock. The handler keeps the
// lock until the process has ended: the run never goes on past it.
SRWLOCK gPendingLock = SRWLOCK_INIT;
wchar_t* gPending[kMaxPendingReplacements] = {};

void releaseSlotLocked(int& slot) {
  if (slot < 0) return;
  delete[] gPending[slot];
  gPending[slot] = nullptr;
  slot = -1;
}

void removeEveryPendingLocked() {
  // Opened with FILE_SHARE_DELETE, a file goes when its handle is closed as
  // the process ends.
  for (const wchar_t* temporary : gPending)
    if (temporary) DeleteFileW(temporary);
}

BOOL WINAPI removePendingOnInterrupt(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT)
    return FALSE;
  AcquireSRWLockExclusive(&gPendingLock);
  removeEveryPendingLocked();
  return FALSE;  // on to the default handler, which ends the process
}

// The attributes a replaced node file keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// What makes an open file itself, from its handle's information.
FileIdentity identityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity id;
  id.known = true;
  id.volume = info.dwVolumeSerialNumber;
  id.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return id;
}

// The identity and attributes of the file a path leads to, links followed.
bool describePath(const fs::path& path, FileIdentity& id, DWORD& attributes) {
  const HANDLE file = CreateFileW(path.c_str(), 0,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  if (known) {
    id = identityOf(info);
    attributes = info.dwFileAttributes;
  }
  CloseHandle(file);
  return known;
}


// Gives the new file the old node file's ACL, inherited entries and all.
bool keepAcl(HANDLE file, const fs::path& old, std::string& reason) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  DWORD error = GetNamedSecurityInfoW(old.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, &acl, nullptr, &descriptor);
  if (error == ERROR_SUCCESS) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED) != 0
                                         ? PROTECTED_DACL_SECURITY_INFORMATION
                                         : UNPROTECTED_DACL_SECURITY_INFORMATION);
    error = SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, acl, nullptr);
    LocalFree(descriptor);
  }
  if (error == ERROR_SUCCESS) return true;
  reason = errorText(static_cast<int>(error));
  return false;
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
  // A \\?\ name (\\?\C:\..., \\?\UNC\server\share\...) passes no
  // name through the usual rules, and the new file's name made beside it
  // then fails; the same file by its plain name takes them.
  if (path.rfind(LR"(\\?\UNC\)", 0) == 0) path.erase(2, 6);
  else if (path.rfind(LR"(\\?\)", 0) == 0 && path.size() > 6 && path[5] == L':') path.erase(0, 4);
  return std::filesystem::path(path);
}

std::string errorText(int code) {
  char* text = nullptr;
  const DWORD size = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string words = size > 0 ? std::string(text, size) : "Error " + std::to_string(code);
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' '))
    words.pop_back();
  return words;
}

int lastError() { return static_cast<int>(GetLastError()); }

std::string inDosCodePage(const std::string& text) {
  if (text.empty() || GetACP() == GetOEMCP()) return std::string();
  const int size = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  std::wstring letters(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, letters.data(), wide);
  BOOL lost = FALSE;
  const int bytes = WideCharToMultiByte(CP_OEMCP, 0, letters.data(), wide, nullptr, 0, nullptr, &lost);
  std::string dos(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_OEMCP, 0, letters.data(), wide, dos.data(), bytes, nullptr, &lost);
  return lost ? std::string() : dos;
}

// Windows folders have no POSIX writers: no folder is taken as another
// user's, and this is never asked.
bool userIsInGroup(std::int64_t, std::int64_t) { return false; }

bool standardOutputIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

const char kFolderSeparators[] = "\\/:";

int folderAsFileError() { return ERROR_ACCESS_DENIED; }

std::string outOfMemoryText() { return errorText(ERROR_NOT_ENOUGH_MEMORY); }

void adviseLargeBuffer(void*, std::size_t) {}  // large pages need a privilege there

bool openForReading(const std::string& name, Refused& refusal, SourceFile& source, NodeReading& reading) {
  reading = NodeReading();
  refusal = Refused();
  const fs::path path = filePath(name);
  // A device's name (COM1, NUL, in any folder), or one whose attributes say
  // it is a device, is not opened: opening a port may change its lines, on
  // a board maybe a caller's. One that opens as anything but a file on a disk
  // is refused by its handle's type below. A folder opens (backup
  // semantics), to be told by its handle.
  const DWORD attributes =
      isDeviceName(nameAsOpened(name)) ? FILE_ATTRIBUTE_DEVICE : GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DEVICE) != 0) {
    refusal = {Refusal::kNotRegular};
    return false;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    refusal = hostRefusal(static_cast<int>(GetLastError()));
    return false;
  }
  // Only a file on a disk is read: the console, NUL or a port that a name
  // such as CON opens is no configuration file.
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file) != FILE_TYPE_DISK) {
    refusal = {Refusal::kNotRegular};
  } else if (!GetFileInformationByHandle(file, &info)) {
    refusal = hostRefusal(static_cast<int>(GetLastError()));
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    refusal = hostRefusal(folderAsFileError());
  }
  if (refusal) {
    CloseHandle(file);
    return false;
  }
  source = SourceFile();
  source.identity = identityOf(info);
  source.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  reading.handle = reinterpret_cast<std::intptr_t>(file);
  reading.identity = source.identity;
  return true;
}

SourceStamp stampOpenFile(const NodeReading& reading) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(reinterpret_cast<HANDLE>(reading.handle), &info)) return SourceStamp();
  // File times count 100 ns from 1601.
  const auto sinceUnix = [](const FILETIME& t) {
    constexpr std::int64_t kFrom1601 = 116444736000000000;
    const std::uint64_t ticks = (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    return (static_cast<std::int64_t>(ticks) - kFrom1601) * 100;
  };
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  return stampOf((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                 sinceUnix(info.ftLastWriteTime), sinceUnix(now));
}

RunnerFacts runnerFacts() {
  RunnerFacts facts;
  facts.process = processNumber();
  return facts;
}

NodeFolder openNodeFolder(const std::string& folder, const RunnerFacts& runner) {
  NodeFolder state;
  state.name = folder;
  state.process = runner.process;
  const fs::path path = folder.empty() ? fs::path(L".") : filePath(folder);
  // Whether the process may create files there is known on Windows only by
  // trying; a folder that exists is taken to be writable.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    state.absent = isMissingError(static_cast<int>(error));
    state.refusal = hostRefusal(static_cast<int>(error));
  } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    state.refusal = hostRefusal(ERROR_DIRECTORY);
  return state;
}

// The new folder gets what its parent's ACL passes on, as every folder made
// there does; Windows has no owner and mode to copy from node 1's.
Refused makeNodeFolder(const NodeFolder& parent, const std::string& leaf, const NodeFolder&) {
  const fs::path path = filePath(parent.name + leaf);  // the parent's name ends with its separator
  return CreateDirectoryW(path.c_str(), nullptr) ? Refused() : hostRefusal(static_cast<int>(GetLastError()));
}

void closeNodeFolder(NodeFolder&) {}

// NTFS journals its metadata; a FAT stick is never synced often enough for
// the order to matter.
SyncFacts syncFactsOf(const NodeFolder&) { return SyncFacts(); }

// MOVEFILE_WRITE_THROUGH has put each move on the disk already.
bool syncNodeFolder(const NodeFolder&, std::string&) { return true; }

bool openNodeFileForReading(const NodeFolder& folder, const std::string& name, NodeReading& reading) {
  reading = NodeReading();
  // A folder is refused here only when it is not there or is no folder.
  if (folder.refusal) {
    reading.missing = folder.absent;
    reading.refusal = folder.refusal;
    return false;
  }
  // The name's own attributes first: a folder or device is never opened.
  const fs::path path = filePath(name);
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FileIdentity ignored;
    if (!describePath(path, ignored, attributes)) attributes = INVALID_FILE_ATTRIBUTES;
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    reading.missing = isMissingError(static_cast<int>(error));
    reading.refusal = hostRefusal(static_cast<int>(error));
    return false;
  }
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    reading.refusal = {(attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Refusal::kFolderAtName : Refusal::kNotRegular};
    return false;
  }
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &info)) {
    const DWORD error = GetLastError();
    reading.missing = isMissingError(static_cast<int>(error));
    reading.refusal = hostRefusal(static_cast<int>(error));
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return false;
  }
  reading.handle = reinterpret_cast<std::intptr_t>(file);
  reading.identity = identityOf(info);
  return true;
}

// Opening has looked at the file already.
bool inspectNodeReading(NodeReading&) { return true; }

long long readNodeFile(NodeReading& reading, char* buffer, std::size_t size) {
  DWORD got = 0;
  const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(reading.handle), buffer, asked, &got, nullptr)) {
    reading.refusal = hostRefusal(static_cast<int>(GetLastError()));
    return -1;
  }
  return static_cast<long long>(got);
}

void closeNodeFileForReading(NodeReading& reading) {
  if (reading.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(reading.handle));
  reading.handle = -1;
}

NodeFileState lookAtNodeFile(const NodeFolder&, const std::string& name) {
  NodeFileState state;
  const fs::path path = filePath(name);
  // The name's own attributes: a link's, not those of what it points at.
  const DWORD own = GetFileAttributesW(path.c_str());
  if (own == INVALID_FILE_ATTRIBUTES) return state;
  DWORD attributes = own;
  const bool reached = describePath(path, state.identity, attributes);
  if ((own & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // A symbolic link or junction: what it points at.
    state.kind = FileKind::kLink;
    if (reached)
      state.target = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? FileKind::kFolder : FileKind::kRegular;
    state.readOnly = reached && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  } else if ((own & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    state.kind = FileKind::kFolder;
  } else if ((own & FILE_ATTRIBUTE_DEVICE) != 0) {
    state.kind = FileKind::kOther;
  } else {
    state.kind = FileKind::kRegular;
    state.mode = own & kKeptAttributes;
    state.readOnly = (own & FILE_ATTRIBUTE_READONLY) != 0;
  }
  return state;
}

// Windows sets no limit on the size of a file a process writes.
std::uint64_t fileSizeLimit() { return std::numeric_limits<std::uint64_t>::max(); }

std::string fileTooLargeText() { return errorText(ERROR_FILE_TOO_LARGE); }

// Windows sets no limit on the handles a process opens that a batch nears.
std::size_t openFileLimit(std::size_t) { return std::numeric_limits<std::size_t>::max(); }

bool replacementTarget(Replacement& replacement, const NodeFolder&, const std::string& name) {
  // Windows has no calls relative to an open folder: MoveFileExW and the
  // rest are given whole paths.
  std::error_code ec;
  replacement.target = fs::absolute(filePath(name), ec);
  if (ec) replacement.reason = errorText(ec.value());
  return !ec;
}

// Too long a path is known only by trying (kTooLong).
bool needsShortName(const Replacement&, const NodeFolder&) { return false; }

int takePendingSlot(std::intptr_t, const fs::path& name, int& slot) {
  const std::wstring& text = name.native();
  auto* copy = new wchar_t[text.size() + 1];
  std::memcpy(copy, text.c_str(), (text.size() + 1) * sizeof(wchar_t));
  int found = -1;
  AcquireSRWLockExclusive(&gPendingLock);
  for (std::size_t i = 0; i < kMaxPendingReplacements && found < 0; ++i) {
    if (gPending[i] != nullptr) continue;
    gPending[i] = copy;
    found = static_cast<int>(i);
  }
  ReleaseSRWLockExclusive(&gPendingLock);
  slot = found;
  if (found >= 0) return 0;
  delete[] copy;
  return ERROR_TOO_MANY_OPEN_FILES;
}

void releasePendingSlot(int& slot) {
  AcquireSRWLockExclusive(&gPendingLock);
  releaseSlotLocked(slot);
  ReleaseSRWLockExclusive(&gPendingLock);
}

Making makeTemporary(Replacement& replacement, const NodeFolder&, const NodeFileState& old, const SourceFile&) {
  const HANDLE file = CreateFileW(replacement.temporary.c_str(), GENERIC_WRITE | WRITE_DAC,
                                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                  old.regular() && old.mode != 0 ? old.mode : FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    replacement.handle = reinterpret_cast<std::intptr_t>(file);
    return Making::kMade;
  }
  const DWORD error = GetLastError();
  replacement.reason = errorText(static_cast<int>(error));
  if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) return Making::kTaken;
  return error == ERROR_FILENAME_EXCED_RANGE ? Making::kTooLong : Making::kFailed;
}

unsigned long processNumber() { return GetCurrentProcessId(); }

// Its ACL is read by name (keepAcl), when the new file is given it.
bool openOldFile(Replacement&, const NodeFolder&, const NodeFileState&) { return true; }
void dropOldFile(Replacement&) {}

bool keepAccess(Replacement& replacement, const NodeFolder&, const NodeFileState& old, const SourceFile&) {
  // Who may read the node file may read the new one, before its first byte.
  return !old.regular() ||
         keepAcl(reinterpret_cast<HANDLE>(replacement.handle), replacement.target, replacement.reason);
}

int writeNewFile(Replacement& replacement, const std::vector<std::string_view>& pieces) {
  const HANDLE file = reinterpret_cast<HANDLE>(replacement.handle);
  for (std::string_view bytes : pieces) {
    while (!bytes.empty()) {
      const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
      DWORD wrote = 0;
      if (!WriteFile(file, bytes.data(), size, &wrote, nullptr)) return static_cast<int>(GetLastError());
      if (wrote == 0) return ERROR_DISK_FULL;
      bytes.remove_prefix(wrote);
    }
  }
  return 0;
}

void startNewFileWriteback(Replacement&) {}  // FlushFileBuffers in closeNewFile does it all

HostFailure closeNewFile(Replacement& replacement, bool durable) {
  const HANDLE file = reinterpret_cast<HANDLE>(replacement.handle);
  replacement.handle = -1;
  HostFailure failed;
  if (durable && !FlushFileBuffers(file)) failed.code = static_cast<int>(GetLastError());
  if (!CloseHandle(file) && !failed) failed.code = static_cast<int>(GetLastError());
  return failed;
}

HostFailure renameNewFile(Replacement& replacement, bool durable) {
  // Under the lock, so that an interrupt never removes the file half-way
  // through its move.
  AcquireSRWLockExclusive(&gPendingLock);
  const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
  HostFailure failed;
  if (MoveFileExW(replacement.temporary.c_str(), replacement.target.c_str(), flags) != 0)
    releaseSlotLocked(replacement.slot);
  else
    failed.code = static_cast<int>(GetLastError());
  ReleaseSRWLockExclusive(&gPendingLock);
  return failed;
}

HostFailure renameNewFileAgain(Replacement& replacement, bool durable) { return renameNewFile(replacement, durable); }

// A file another program holds open: a sharing or lock violation, or, as
// MoveFileExW over a file open without FILE_SHARE_DELETE says (and wine
// for any open file), access denied.
bool isInUseError(int code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

void closeNewFileHandles(Replacement& replacement) {
  if (replacement.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(replacement.handle));
  replacement.handle = -1;
}

int removeNewFile(const Replacement& replacement) {
  return DeleteFileW(replacement.temporary.c_str()) != 0 ? 0 : static_cast<int>(GetLastError());
}

bool isMissingError(int code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

// Not looked for on Windows yet: a file another run is writing there is
// told from a stopped run's only by trying to remove it.
Leftovers findLeftovers(const NodeFolder&, const std::function<bool(std::string_view, std::string_view&)>&, bool) {
  return Leftovers();
}

void removePendingFiles() {
  AcquireSRWLockExclusive(&gPendingLock);
  removeEveryPendingLocked();
  for (int slot = 0; slot < static_cast<int>(kMaxPendingReplacements); ++slot) {
    int taken = slot;
    releaseSlotLocked(taken);
  }
  ReleaseSRWLockExclusive(&gPendingLock);
}

// The console's handler runs on a thread of its own, and the list is
// guarded by its lock: nothing to keep off a thread.
void withSignalsBlocked(const std::function<void()>& start) { start(); }

void installInterruptCleanup() { SetConsoleCtrlHandler(removePendingOnInterrupt, TRUE); }
