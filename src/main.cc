// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 the cfgfan authors
// cfgfan: writes the configuration file of every node of a multi-node board
// from the file of one node.
#include <iostream>
#include <new>
#include <stdexcept>

#include "console.h"
#include "driver.h"
#include "exit_status.h"
#include "platform.h"

int main(int argc, char** argv) {
  installInterruptCleanup();
  try {
    return runCfgfan(commandLineArguments(argc, argv), std::cout, std::cerr, standardOutputIsTerminal());
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  // The loader stops in order when the file is too large to hold, and the
  // writing when memory runs out there; this is for memory that runs out
  // anywhere else, which must not end in a crash or leave a file behind.
  removePendingFiles();
  warn(std::cerr, "Not enough memory - Cannot continue.", outOfMemoryText());
  return kExitCannotRead;
}
