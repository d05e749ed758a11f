// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The console: the lines of the report and of the warnings.
#ifndef CFGFAN_CONSOLE_H_
#define CFGFAN_CONSOLE_H_

#include <ostream>
#include <string>
#include <string_view>

// Writes text and a line break to a console stream and flushes it, so that
// standard output and standard error keep their order on one screen. The
// first write that fails is remembered on the stream (reportError); lines
// after it are not tried.
void writeLine(std::ostream& stream, std::string_view text);

// When a line written with writeLine to `stream` was lost: the host's error
// code of the first such failure (see errorText); 0 when every line was
// written.
int reportError(std::ostream& stream);

// Writes a warning or an error, and after it "Reason: " and why, when there
// is a why.
void warn(std::ostream& err, std::string_view what, std::string_view reason);

// A file's line as a terminal may show it: each control byte (below a
// blank, DEL, and 0x80 to 0x9F, which some terminals take as controls too)
// as cat -v shows it (^[ for ESC, ^? for DEL, M-^[ for 0x9B); a tab and
// every other byte as it is.
std::string visibleOnTerminal(std::string_view line);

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
inline constexpr char kSourceChanged[] = "The file changed while it was read";
inline constexpr char kSourceTooLarge[] = "The file is larger than a configuration file may be (256 MiB)";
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

// The host's words for `reason` with the step that failed: "Input/output
// error (reading the file's extended attributes)".
std::string inStep(const std::string& reason, const char* step);

#endif  // CFGFAN_CONSOLE_H_
