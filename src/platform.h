// The few host services cfgfan needs: its arguments, the console and files.
// Files are always opened in binary mode; the DOS text rules (CR LF, Ctrl-Z)
// are applied by cfgfan's own code, so every host writes the same bytes.
#ifndef CFGFAN_PLATFORM_H_
#define CFGFAN_PLATFORM_H_

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The arguments that follow the program's name on its command line. On
// Windows the program splits its own command line (splitCommandTail); on
// POSIX hosts the shell has split it already.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// The rest of a Windows command line after the program's name: the name runs
// to the first blank or tab, or, when it starts with a double quote, to the
// next double quote.
std::string_view skipProgramName(std::string_view commandLine);

// Splits the command tail into arguments, as the program has always done:
// words are separated by runs of blanks and tabs; a double quote is removed
// and switches quoting on or off, also inside a word, and while quoting is on
// blanks and tabs belong to the word; a quoted empty pair alone is an empty
// argument. A backslash right before a double quote is removed and the quote
// then stands for itself, unless a backslash stands before the removed one:
// then the quote acts as a quote. Every other backslash is ordinary, so that
// D:\BBS\NODE1 arrives unchanged.
std::vector<std::string> splitCommandTail(std::string_view tail);

// The path of a file name, as the host's file functions take it; on Windows
// the name is in the console's ANSI code page.
std::filesystem::path hostPath(const std::string& name);

// Writes text and a line break to a console stream and flushes it, so that
// standard output and standard error keep their order on one screen.
void writeLine(std::ostream& stream, std::string_view text);

// Opens a configuration file for reading. Blanks at the start of the name
// are ignored. Returns false for a missing, unreadable or directory name.
bool openForReading(std::ifstream& file, const std::string& name);

// The path a file name stands for: blanks at its start are ignored, as DOS
// ignores them.
std::filesystem::path filePath(const std::string& name);

// What makes a file itself, whatever its name: device and inode on POSIX,
// volume and file index on Windows.
struct FileIdentity {
  bool known = false;  // false when the name leads to no file
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
};

// Whether both identities are known and the same file.
bool sameFile(const FileIdentity& a, const FileIdentity& b);

// The identity of the file a name leads to, links followed (also links
// among the folders of its path).
FileIdentity identifyFile(const std::string& name);

// What stands at a node file's name. The name itself is looked at, not the
// file a link there points at; links among its folders are followed.
enum class NodeFileKind {
  kMissing,  // nothing, or nothing that can be looked at
  kRegular,  // a regular file
  kLink,     // a symbolic link, dangling or not
  kOther,    // a folder, FIFO, device or socket: never replaced
};

struct NodeFileState {
  NodeFileKind kind = NodeFileKind::kMissing;
  // The file the name leads to, links followed; unknown for a dangling link.
  FileIdentity identity;
  // The name leads to a regular file that nobody may write.
  bool readOnly = false;
  // Of a regular file, what its replacement keeps: the permission bits,
  // owner and group on POSIX hosts; on Windows the attributes in `mode`
  // (and the ACL, which replacing the file keeps).
  std::uint32_t mode = 0;
  std::int64_t owner = -1, group = -1;
};

// Looks at a node file's name without opening anything there.
NodeFileState inspectNodeFile(const std::string& name);

// Whether the folder a file name stands in exists and the process may
// create files in it.
bool folderIsWritable(const std::string& name);

// A node file being replaced: its new content goes into a temporary file
// beside it, which is renamed over it only when complete, so that the node
// file is at every moment either its old bytes or its new ones.
struct Replacement {
  std::filesystem::path target;     // the node file
  std::filesystem::path temporary;  // the new file while it exists
  std::intptr_t handle = -1;        // its open descriptor or handle
};

// The temporary name beside `target` for this process and attempt. It ends
// in text that holds a non-digit after the target's whole name, so that it
// is never the name of a node file of the run, which differ only in digits.
std::filesystem::path temporaryPath(const std::filesystem::path& target,
                                    unsigned long process, int attempt);

// Creates a new, empty temporary file beside the node file `name`, never
// opening or following anything that exists already. It is removed if the
// process is interrupted before it is renamed (installInterruptCleanup).
// Returns false, leaving nothing behind, when it cannot be made.
bool beginReplacement(Replacement& replacement, const std::string& name);

// Writes bytes to the temporary file. Returns false when not all of them
// could be written (a full disk, a size limit).
bool writeReplacement(Replacement& replacement, std::string_view bytes);

// Gives the temporary file what is kept of the old node file (see
// NodeFileState), closes it and renames it over the node file. Returns false
// when any of this fails; the temporary file is then removed and the node
// file keeps its old bytes.
bool finishReplacement(Replacement& replacement, const NodeFileState& old);

// Closes and removes the temporary file; the node file keeps its old bytes.
void abandonReplacement(Replacement& replacement);

// Arranges that an interrupt (SIGINT, SIGTERM, SIGHUP; Ctrl-C and Ctrl-Break
// on Windows) removes the temporary file being written, if any, and then
// ends the process as it would have; and that a file size limit makes a
// write fail instead of ending the process. Signals that were ignored when
// the program started stay ignored.
void installInterruptCleanup();

#endif  // CFGFAN_PLATFORM_H_
