// The few host services cfgfan needs: its arguments, the console and files.
// Files are always opened in binary mode; the DOS text rules (CR LF, Ctrl-Z)
// are applied by cfgfan's own code, so every host writes the same bytes.
#ifndef CFGFAN_PLATFORM_H_
#define CFGFAN_PLATFORM_H_

#include <fstream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

// The arguments that follow the program's name on its command line.
std::vector<std::string> commandLineArguments(int argc, char** argv);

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
