// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
#include "replacement.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "console.h"
#include "platform_new_file.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMark = ".cfgfan-";

// The reason a warning gives for a host call that failed.
std::string failureText(const HostFailure& failure) {
  const std::string words = errorText(failure.code);
  return failure.step ? inStep(words, failure.step) : words;
}

// Removes the temporary file and takes it off the list; one that stays is
// named to the sysop, who can remove it.
void removeTemporary(Replacement& replacement) {
  const int error = removeNewFile(replacement);
  if (error != 0 && !isMissingError(error)) {
    replacement.leftBehind = replacement.temporary.filename().string();
    replacement.leftBehindReason = errorText(error);
  }
  releasePendingSlot(replacement.slot);
  replacement.temporary.clear();
}

// Ends a beginning that failed: nothing of it is left.
bool notBegun(Replacement& replacement) {
  replacement.temporary.clear();
  dropOldFile(replacement);
  return false;
}

}  // namespace

fs::path temporaryPath(const fs::path& target, unsigned long process, long long serial, int attempt,
                       bool shortForm) {
  std::string tail = std::string(kMark) + std::to_string(process);
  if (shortForm) tail += "-" + std::to_string(serial);
  if (attempt > 0) tail += "-" + std::to_string(attempt);
  if (shortForm) return target.parent_path() / tail;
  fs::path path = target;
  path += tail;
  return path;
}

std::optional<std::string_view> temporaryNameBase(std::string_view entry, unsigned long process) {
  const std::size_t mark = entry.rfind(kMark);
  if (mark == std::string_view::npos) return std::nullopt;
  // One to three numbers, each after a dash; the first, the process's, not
  // this one's.
  int numbers = 0;
  for (std::string_view tail = entry.substr(mark + kMark.size() - 1); !tail.empty(); ++numbers) {
    if (tail[0] != '-' || numbers == 3) return std::nullopt;
    const std::size_t next = std::min(tail.find('-', 1), tail.size());
    const std::string_view digits = tail.substr(1, next - 1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        (numbers == 0 && digits == std::to_string(process)))
      return std::nullopt;
    tail.remove_prefix(next);
  }
  const std::string_view base = entry.substr(0, mark);
  // The short form has the node's number too.
  if (base.empty() && numbers < 2) return std::nullopt;
  return base;
}

bool beginReplacement(Replacement& replacement, const NodeFolder& folder, const std::string& name,
                      const NodeFileState& old, const SourceFile& source, long long serial) {
  replacement = Replacement();
  replacement.folder = folder.handle;
  if (!replacementTarget(replacement, folder, name)) return false;
  // A node name too long to take our ending gets a short temporary name.
  bool shortName = needsShortName(replacement, folder);
  if (!openOldFile(replacement, folder, old)) return notBegun(replacement);
  // A name of ours left by a run that was killed outright, or planted, is
  // passed over, a few times at most.
  constexpr int kAttempts = 100;
  for (int attempt = 0;; ++attempt) {
    replacement.temporary = temporaryPath(replacement.target, folder.process, serial, attempt, shortName);
    // On the list before the file is made: a signal at any moment after
    // removes it, or finds nothing yet.
    if (const int full = takePendingSlot(replacement.folder, replacement.temporary, replacement.slot)) {
      replacement.reason = errorText(full);
      replacement.busy = true;
      return notBegun(replacement);
    }
    const Making made = makeTemporary(replacement, folder, old, source);
    if (made == Making::kMade) break;
    // Made, but not as it must be: removed again.
    if (replacement.handle != -1) abandonReplacement(replacement);
    releasePendingSlot(replacement.slot);
    if (made == Making::kTooLong && !shortName) {
      shortName = true;
      attempt = -1;
    } else if (made != Making::kTaken || attempt == kAttempts - 1) {
      return notBegun(replacement);
    }
  }
  replacement.made = true;
  const bool kept = keepAccess(replacement, folder, old, source);
  dropOldFile(replacement);
  if (!kept) abandonReplacement(replacement);
  return kept;
}

bool writeReplacement(Replacement& replacement, const std::vector<std::string_view>& pieces) {
  const int error = writeNewFile(replacement, pieces);
  if (error != 0) replacement.reason = errorText(error);
  return error == 0;
}

void startWriteback(Replacement& replacement) { startNewFileWriteback(replacement); }

bool closeReplacement(Replacement& replacement, bool durable) {
  const HostFailure failed = closeNewFile(replacement, durable);
  if (failed) replacement.reason = failureText(failed);
  return !failed;
}

bool finishReplacement(Replacement& replacement, bool durable) {
  HostFailure failed = renameNewFile(replacement, durable);
  // A door holding its node file open may let it go in a moment: tried
  // again for about two and a half seconds in all, the waits growing.
  constexpr int kWaits[] = {1, 10, 20, 40, 80, 160, 320, 640, 1280};
  for (const int wait : kWaits) {
    if (!failed || !isInUseError(failed.code)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(wait));
    failed = renameNewFileAgain(replacement, durable);
  }
  if (failed) {
    replacement.heldOpen = isInUseError(failed.code);
    replacement.reason = replacement.heldOpen ? inStep(kFileHeldOpen, kStepRename) : failureText(failed);
    removeTemporary(replacement);
  }
  // Its lock, held until it was renamed or removed.
  closeNewFileHandles(replacement);
  if (failed) return false;
  replacement.temporary.clear();
  return true;
}

void abandonReplacement(Replacement& replacement) {
  closeNewFileHandles(replacement);
  if (!replacement.temporary.empty()) removeTemporary(replacement);
}
