# 32-bit Windows target, built with mingw-w64's posix thread model.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(LODESTAR_TRIPLE i686-w64-mingw32)
set(CMAKE_C_COMPILER ${LODESTAR_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LODESTAR_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${LODESTAR_TRIPLE}-windres)

# The dependency prefix made by tools/setup; LODESTAR_DEPS moves it.
if(DEFINED ENV{LODESTAR_DEPS})
  set(LODESTAR_DEPS_PREFIX "$ENV{LODESTAR_DEPS}" CACHE PATH "Target dependency prefix")
else()
  get_filename_component(_lodestar_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
  set(LODESTAR_DEPS_PREFIX "${_lodestar_root}/.deps/i686" CACHE PATH "Target dependency prefix")
endif()

set(CMAKE_FIND_ROOT_PATH "${LODESTAR_DEPS_PREFIX}" /usr/${LODESTAR_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
