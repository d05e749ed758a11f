# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 the cfgfan authors
# Fails unless the top entry of debian/changelog is the project's version.
#   cmake -DVERSION=<version> -DCHANGELOG=<file> -P check-changelog.cmake
file(STRINGS "${CHANGELOG}" top LIMIT_COUNT 1)
if(NOT top MATCHES "^cfgfan \\(([^)]+)\\)")
  message(FATAL_ERROR "no version in the top line of ${CHANGELOG}: ${top}")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL VERSION)
  message(FATAL_ERROR "debian/changelog is at ${CMAKE_MATCH_1}, CMakeLists.txt at ${VERSION}")
endif()
