# Settings every target of the project shares.

# The program's texts are written in UTF-8 and must reach the executable as
# code page 936 bytes, the ANSI code page of the systems it is made for.
add_compile_options(
  $<$<COMPILE_LANGUAGE:C,CXX>:-fexec-charset=CP936>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>)
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)

# Every executable runs on a bare Windows: nothing but system DLLs.
add_link_options(-static -static-libgcc -static-libstdc++)

# Runs target executables under Wine, in the build tree's own prefix, with
# the loader of this build's target (tools/wine-arch).
set(LODESTAR_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
set(LODESTAR_WINE_ARCH "${CMAKE_SYSTEM_PROCESSOR}")
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_SOURCE_DIR}/tools/wine-run")
