// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// The run of cfgfan from its command line to its exit status.
#ifndef CFGFAN_DRIVER_H_
#define CFGFAN_DRIVER_H_

#include <ostream>
#include <string>
#include <vector>

// The program's version, from the build (CMake's project version), shown by
// --version.
inline constexpr char kVersion[] = CFGFAN_VERSION;

// The banner keeps the version and date it has always shown, which calling
// scripts may look for.
inline constexpr char kBannerVersion[] = "1.01";
inline constexpr char kBannerDate[] = "2011-04-25";

// Runs cfgfan on its arguments (those after the program's name): checks them,
// loads the configuration file and writes every other node's file, with
// progress on `out` and errors and warnings on `err`. Returns the exit status
// (see exit_status.h). Where `out` is a terminal (`outIsTerminal`), the
// control bytes of a line of the file it shows are shown as ^[ and the like,
// so that a file's bytes never drive the terminal.
int runCfgfan(const std::vector<std::string>& args, std::ostream& out,
              std::ostream& err, bool outIsTerminal = false);

#endif  // CFGFAN_DRIVER_H_
