# The skin archive packed from skin/ and the executable's resources.
#
# Targets, each for the updater version LODESTAR_UPDATER_VERSION:
#   lodestar_resources               manifest, icon, version block and the skin archive
#   lodestar_resources_no_skin       the same without the skin archive
#   lodestar_resources_broken_skin   the same with a damaged skin archive
# An executable links one of them (target_link_libraries) to carry its resources.

# Every folder that includes this file sees these; the targets are made once.
set(LODESTAR_PYTHON /usr/bin/python3 CACHE FILEPATH "Python that packs the skin")
set(LODESTAR_SKIN_ARCHIVE "${CMAKE_BINARY_DIR}/skin/WaypostSkin.zip")
set(LODESTAR_BROKEN_SKIN_ARCHIVE "${CMAKE_BINARY_DIR}/skin/broken/WaypostSkin.zip")
include_guard(GLOBAL)

file(GLOB _lodestar_skin_files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/skin/*")
set(_lodestar_pack_skin "${CMAKE_SOURCE_DIR}/tools/pack_skin.py")

add_custom_command(
  OUTPUT "${LODESTAR_SKIN_ARCHIVE}"
  COMMAND "${LODESTAR_PYTHON}" "${_lodestar_pack_skin}" "${CMAKE_SOURCE_DIR}/skin" "${LODESTAR_SKIN_ARCHIVE}"
  DEPENDS ${_lodestar_skin_files} "${_lodestar_pack_skin}"
  COMMENT "Packing the skin archive"
  VERBATIM)
add_custom_command(
  OUTPUT "${LODESTAR_BROKEN_SKIN_ARCHIVE}"
  COMMAND "${LODESTAR_PYTHON}" "${_lodestar_pack_skin}" "${CMAKE_SOURCE_DIR}/skin" "${LODESTAR_BROKEN_SKIN_ARCHIVE}"
          --damaged
  DEPENDS ${_lodestar_skin_files} "${_lodestar_pack_skin}"
  COMMENT "Packing the damaged skin archive of the test build"
  VERBATIM)
add_custom_target(lodestar_skin_archives
  DEPENDS "${LODESTAR_SKIN_ARCHIVE}" "${LODESTAR_BROKEN_SKIN_ARCHIVE}")

# The version block's header for an updater version ("1.2.0"): its numbers,
# padded to the four a version resource holds, and the text as given.
function(_lodestar_write_version_header version folder)
  if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "the updater version \"${version}\" must be one to four whole numbers "
                        "separated by dots, as 1.2.0")
  endif()
  string(REPLACE "." ";" numbers "${version}")
  foreach(number IN LISTS numbers)
    if(number GREATER 65535)
      message(FATAL_ERROR "the updater version \"${version}\" holds ${number}; "
                          "a version resource holds numbers up to 65535")
    endif()
  endforeach()
  list(LENGTH numbers count)
  while(count LESS 4)
    list(APPEND numbers 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN numbers "," LODESTAR_VERSION_NUMBERS)
  set(LODESTAR_VERSION_TEXT "${version}")
  file(CONFIGURE
    OUTPUT "${folder}/resource_version.h"
    CONTENT "#define LODESTAR_VERSION_NUMBERS @LODESTAR_VERSION_NUMBERS@
#define LODESTAR_VERSION_TEXT \"@LODESTAR_VERSION_TEXT@\"
"
    @ONLY)
endfunction()

# lodestar_add_resources(NAME SKIN VERSION): the resources of an updater of
# that version with the skin archive as built (SKIN "skin"), a damaged one
# ("broken_skin") or none ("no_skin"). The .rc names its archive
# "WaypostSkin.zip"; each variant finds its own through the include path. The
# program that links them is told the same version (LODESTAR_UPDATER_VERSION).
function(lodestar_add_resources name skin version)
  set(version_folder "${CMAKE_BINARY_DIR}/generated/resources/${version}")
  _lodestar_write_version_header("${version}" "${version_folder}")
  set(rc "${CMAKE_SOURCE_DIR}/shell/resources/lodestar.rc")
  # The resource compiler cannot see the files the .rc names, so list them
  # here (for the calling folder, which a source's properties belong to) to
  # rebuild the resources when any of them changes.
  set_source_files_properties("${rc}" PROPERTIES OBJECT_DEPENDS
    "${LODESTAR_SKIN_ARCHIVE};${LODESTAR_BROKEN_SKIN_ARCHIVE};${CMAKE_SOURCE_DIR}/shell/resources/lodestar.ico;${CMAKE_SOURCE_DIR}/shell/resources/lodestar.manifest")
  add_library(${name} OBJECT "${rc}")
  if(skin STREQUAL "skin")
    get_filename_component(archive_folder "${LODESTAR_SKIN_ARCHIVE}" DIRECTORY)
  elseif(skin STREQUAL "broken_skin")
    get_filename_component(archive_folder "${LODESTAR_BROKEN_SKIN_ARCHIVE}" DIRECTORY)
  elseif(skin STREQUAL "no_skin")
    set(archive_folder "")
    target_compile_definitions(${name} PRIVATE LODESTAR_WITHOUT_SKIN)
  else()
    message(FATAL_ERROR "lodestar_add_resources: SKIN is skin, broken_skin or no_skin")
  endif()
  target_include_directories(${name} PRIVATE
    "${CMAKE_SOURCE_DIR}/shell/resources" "${version_folder}" ${archive_folder})
  target_compile_definitions(${name} INTERFACE LODESTAR_UPDATER_VERSION="${version}")
  add_dependencies(${name} lodestar_skin_archives)
endfunction()

lodestar_add_resources(lodestar_resources skin "${LODESTAR_UPDATER_VERSION}")
lodestar_add_resources(lodestar_resources_broken_skin broken_skin "${LODESTAR_UPDATER_VERSION}")
lodestar_add_resources(lodestar_resources_no_skin no_skin "${LODESTAR_UPDATER_VERSION}")
