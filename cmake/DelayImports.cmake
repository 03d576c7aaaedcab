# System DLLs that start-up does not need before its window is made are loaded
# on their first call instead of at process start: under Wine each of them
# (with what it pulls in) costs start-up time, and GDI+ costs less when the
# window loads it than before WinMain. GNU ld has no /DELAYLOAD, so each gets
# a delay-import library made by dlltool from the toolchain's import library;
# linking it in place of the import library is all the code sees of it.
#
# lodestar::delayed_<dll> names the delay-import library of <dll>.
set(LODESTAR_DELAYED_DLLS wininet bcrypt comdlg32 shell32 gdiplus shlwapi)

find_program(LODESTAR_DLLTOOL ${LODESTAR_TRIPLE}-dlltool REQUIRED)
find_program(LODESTAR_NM ${LODESTAR_TRIPLE}-nm REQUIRED)
find_program(LODESTAR_OBJCOPY ${LODESTAR_TRIPLE}-objcopy REQUIRED)

function(lodestar_make_delay_import_library dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=lib${dll}.a
                  OUTPUT_VARIABLE import_library OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${import_library}" OR NOT EXISTS "${import_library}")
    message(FATAL_ERROR "no import library lib${dll}.a for ${LODESTAR_TRIPLE}")
  endif()
  execute_process(COMMAND ${LODESTAR_NM} ${import_library} OUTPUT_VARIABLE symbols
                  COMMAND_ERROR_IS_FATAL ANY)
  # Every function the import library offers: "__imp_Name" on x86-64,
  # "__imp__Name@N" (stdcall) on x86, whose DLL exports it as plain "Name".
  string(REGEX MATCHALL "[ \t]I __imp_[^\r\n]+" imports "${symbols}")
  set(exports "")
  foreach(import IN LISTS imports)
    string(REGEX REPLACE "^[ \t]I __imp_" "" name "${import}")
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
      string(REGEX REPLACE "^_(.*)$" "\\1" name "${name}")
    endif()
    list(APPEND exports "${name}")
  endforeach()
  list(REMOVE_DUPLICATES exports)
  if(NOT exports)
    message(FATAL_ERROR "${import_library} names no function")
  endif()
  list(JOIN exports "\n" export_lines)

  set(folder ${CMAKE_BINARY_DIR}/delay-imports)
  file(MAKE_DIRECTORY ${folder})
  file(WRITE ${folder}/${dll}.def "LIBRARY ${dll}.dll\nEXPORTS\n${export_lines}\n")
  set(kill_at "")
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    set(kill_at --kill-at)
  endif()
  # Run in its folder: dlltool names the library's symbols after the path.
  execute_process(COMMAND ${LODESTAR_DLLTOOL} ${kill_at} --input-def ${dll}.def
                          --dllname ${dll}.dll --output-delaylib lib${dll}_delayed.a
                  WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
    # ld's i386 PE emulation drops the code of an import-library stub whose
    # function symbol nothing calls by name, as it would a plain import's jump
    # stub. A delay-import slot starts out pointing into that code, so every
    # call made through __imp_ (all of dllimport's) would jump to address 0.
    # A weak stub symbol is exempt from that pruning and still keeps the
    # toolchain's own import library from supplying the function.
    list(TRANSFORM exports PREPEND "_" OUTPUT_VARIABLE stub_symbols)
    list(JOIN stub_symbols "\n" stub_lines)
    file(WRITE ${folder}/${dll}.stubs "${stub_lines}\n")
    execute_process(COMMAND ${LODESTAR_OBJCOPY} --weaken-symbols=${dll}.stubs lib${dll}_delayed.a
                    WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
  endif()
  add_library(lodestar::delayed_${dll} STATIC IMPORTED GLOBAL)
  # The import library follows for what is no import: GDI+'s C++ wrapper keeps
  # its cached objects there. An import taken from it would show in the
  # updater's import table, which tests/build/check_imports.sh rejects.
  set_target_properties(lodestar::delayed_${dll} PROPERTIES
    IMPORTED_LOCATION ${folder}/lib${dll}_delayed.a
    INTERFACE_LINK_LIBRARIES ${dll})
endfunction()

foreach(dll IN LISTS LODESTAR_DELAYED_DLLS)
  lodestar_make_delay_import_library(${dll})
endforeach()
