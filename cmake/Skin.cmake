# The skin archive packed from skin/ and the executable's resources.
#
# Targets:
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

file(CONFIGURE
  OUTPUT "${CMAKE_BINARY_DIR}/generated/resources/resource_version.h"
  CONTENT "#define LODESTAR_VERSION_NUMBERS @CMAKE_PROJECT_VERSION_MAJOR@,@CMAKE_PROJECT_VERSION_MINOR@,@CMAKE_PROJECT_VERSION_PATCH@,@CMAKE_PROJECT_VERSION_TWEAK@
#define LODESTAR_VERSION_TEXT \"@CMAKE_PROJECT_VERSION@\"
"
  @ONLY)

set(_lodestar_rc "${CMAKE_SOURCE_DIR}/shell/resources/lodestar.rc")
# The resource compiler cannot see the files the .rc names, so list them here
# to rebuild the resources when any of them changes.
set_source_files_properties("${_lodestar_rc}" PROPERTIES OBJECT_DEPENDS
  "${LODESTAR_SKIN_ARCHIVE};${LODESTAR_BROKEN_SKIN_ARCHIVE};${CMAKE_SOURCE_DIR}/shell/resources/lodestar.ico;${CMAKE_SOURCE_DIR}/shell/resources/lodestar.manifest")

# The .rc names its archive "WaypostSkin.zip"; each variant finds its own
# through the include path.
function(_lodestar_add_resources name archive_folder)
  add_library(${name} OBJECT "${_lodestar_rc}")
  target_include_directories(${name} PRIVATE
    "${CMAKE_SOURCE_DIR}/shell/resources"
    "${CMAKE_BINARY_DIR}/generated/resources"
    ${archive_folder})
  add_dependencies(${name} lodestar_skin_archives)
endfunction()

get_filename_component(_lodestar_skin_folder "${LODESTAR_SKIN_ARCHIVE}" DIRECTORY)
get_filename_component(_lodestar_broken_skin_folder "${LODESTAR_BROKEN_SKIN_ARCHIVE}" DIRECTORY)
_lodestar_add_resources(lodestar_resources "${_lodestar_skin_folder}")
_lodestar_add_resources(lodestar_resources_broken_skin "${_lodestar_broken_skin_folder}")
_lodestar_add_resources(lodestar_resources_no_skin "")
target_compile_definitions(lodestar_resources_no_skin PRIVATE LODESTAR_WITHOUT_SKIN)
