# 32-bit Windows target: the program users download.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(LODESTAR_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw.cmake)
