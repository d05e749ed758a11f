// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The rules that names and command lines have kept from DOS, alike on every
// host.
#ifndef CFGFAN_DOS_RULES_H_
#define CFGFAN_DOS_RULES_H_

#include <string>
#include <string_view>
#include <vector>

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

// A file name as it is opened: blanks at its start are ignored, as DOS
// ignores them (the messages show the name as given).
std::string nameAsOpened(const std::string& name);

// Where the last part of a path begins: after its last / or \\, or a
// drive's colon, as DOS reads a name.
std::size_t dosNameStart(std::string_view path);

// Whether the last part of a path (after its last / or \\, or a drive's
// colon) is a name DOS and Windows give a device wherever it stands and
// whatever its extension: CON, PRN, AUX, NUL, COM0 to COM9 and LPT0 to LPT9
// (also with a superscript 1, 2 or 3, as the ANSI code page writes them),
// CONIN$ and CONOUT$; in any case, blanks before the extension ignored.
// Opening one opens the device: a COM port's lines change, and reading it
// may never end.
bool isDeviceName(std::string_view path);

// Whether the last part of a path (after its last / or \\, or a drive's
// colon) fits a DOS name: 1 to 8 bytes, then at most one dot and 3 more.
// DOS cuts a longer name to that form, which may be another node's name.
bool fitsDosName(std::string_view path);

// The name DOS takes a longer one for: its base cut to 8 characters and its
// extension to 3, its folders as they are.
std::string dosCutName(std::string_view path);

#endif  // CFGFAN_DOS_RULES_H_
