# What both Windows targets share; the including toolchain file sets
# CMAKE_SYSTEM_PROCESSOR and LODESTAR_TRIPLE first. Built with mingw-w64's
# posix thread model.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${LODESTAR_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LODESTAR_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LODESTAR_TRIPLE}-windres)

# The dependency prefix made by tools/setup, one per target under .deps
# (.deps/i686, .deps/x86_64); LODESTAR_DEPS moves that folder.
if(DEFINED ENV{LODESTAR_DEPS})
  set(_lodestar_deps "$ENV{LODESTAR_DEPS}")
else()
  get_filename_component(_lodestar_deps "${CMAKE_CURRENT_LIST_DIR}/../.deps" ABSOLUTE)
endif()
set(LODESTAR_DEPS_PREFIX "${_lodestar_deps}/${CMAKE_SYSTEM_PROCESSOR}" CACHE PATH "Target dependency prefix")

set(CMAKE_FIND_ROOT_PATH "${LODESTAR_DEPS_PREFIX}" /usr/${LODESTAR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
