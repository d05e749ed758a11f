// The few host services cfgfan needs: its arguments, the console and files.
// Files are always opened in binary mode; the DOS text rules (CR LF, Ctrl-Z)
// are applied by cfgfan's own code, so every host writes the same bytes.
#ifndef CFGFAN_PLATFORM_H_
#define CFGFAN_PLATFORM_H_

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

// Opens a node file for writing, created or truncated. Blanks at the start of
// the name are ignored. Returns false, leaving the file untouched, when it
// cannot be opened or when it exists and nobody has write permission on it:
// a read-only file stays read-only even for the superuser.
bool openForWriting(std::ofstream& file, const std::string& name);

#endif  // CFGFAN_PLATFORM_H_
