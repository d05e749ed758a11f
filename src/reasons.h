// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The words of "Reason:" lines that are cfgfan's own, and the steps they
// name: shared by the host's calls, which give them, and the report.
#ifndef CFGFAN_REASONS_H_
#define CFGFAN_REASONS_H_

#include <string>

// What cfgfan itself says in a "Reason:" line, where it refuses a node file
// or stops, rather than the host.
inline constexpr char kReadOnlyFile[] = "The file is read-only";
inline constexpr char kFolderInTheWay[] = "A folder has that name";
inline constexpr char kNotRegularFile[] = "Not a regular file";
inline constexpr char kImmutableFile[] = "The file is immutable or append-only";
inline constexpr char kStickyFolder[] = "The folder is sticky and the file belongs to another user";
inline constexpr char kOtherUsersFile[] = "The file belongs to another user";
inline constexpr char kImmutableFolder[] = "The folder is immutable or append-only";
inline constexpr char kUnsafeLink[] = "A link on the way leads out of another user's folder";
inline constexpr char kOtherNames[] = "The file has other names";
inline constexpr char kGroupNotKept[] = "The file's group could not be kept";
inline constexpr char kFolderOfAnother[] = "A folder on the way belongs to another user";
inline constexpr char kHiddenFile[] = "A link or another name leads to a file the folder's other writers may not read";
inline constexpr char kFileChanged[] = "The file changed while it was looked at";
inline constexpr char kFileHeldOpen[] = "Another program has the file open, or it may not be replaced";
inline constexpr char kSourceChanged[] = "The file changed while it was read";
inline constexpr char kSourceTooLarge[] = "The file is larger than a configuration file may be (256 MiB)";
inline constexpr char kSourceBinary[] = "The file holds NUL bytes: it looks like a binary file, not text";
inline constexpr char kSourceSparse[] = "The file is far longer than what it holds on the disk (a sparse file)";

// The steps of replacing a node file that a "Reason:" line names after the
// host's words, where the warning alone would not tell which failed.
inline constexpr char kStepReadAccess[] = "reading who may use the file";
inline constexpr char kStepReadAttributes[] = "reading the file's extended attributes";
inline constexpr char kStepGiveOwner[] = "giving the new file its owner";
inline constexpr char kStepGiveAcl[] = "giving the new file its ACL";
inline constexpr char kStepGiveMode[] = "giving the new file its permissions";
inline constexpr char kStepSync[] = "putting the new file on the disk";
inline constexpr char kStepClose[] = "closing the new file";
inline constexpr char kStepRename[] = "renaming the new file over the node file";

// Words without the full stop that ends them (Windows' own have one), for a
// bracket to follow.
inline std::string withoutFullStop(const std::string& words) {
  return !words.empty() && words.back() == '.' ? words.substr(0, words.size() - 1) : words;
}

// The host's words for `reason` with the step that failed: "Input/output
// error (reading the file's extended attributes)".
inline std::string inStep(const std::string& reason, const char* step) {
  return withoutFullStop(reason) + " (" + step + ")";
}

// A reason that is a folder's, for the line that counts the node files it
// kept from being written: "Permission denied (folder node3)".
inline std::string inFolder(const std::string& reason, const std::string& folder) {
  return withoutFullStop(reason) + " (folder " + folder + ")";
}

#endif  // CFGFAN_REASONS_H_
