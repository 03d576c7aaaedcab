# Writes tests/skin/skin_facts.h, the skin's facts from tests/skin/skin_facts.json for the
# C++ tests, into LODESTAR_SKIN_FACTS_DIR, which those tests add to their
# include path. The JSON file is the one record: the Python checks read it as
# it is, and configuring again follows every change to it.
set(_facts_json ${CMAKE_SOURCE_DIR}/tests/skin/skin_facts.json)
set(LODESTAR_SKIN_FACTS_DIR ${CMAKE_BINARY_DIR}/generated)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_facts_json})
file(READ ${_facts_json} _facts)

set(_images "")
string(JSON _count LENGTH "${_facts}" members)
math(EXPR _last "${_count} - 1")
foreach(i RANGE ${_last})
  string(JSON _size_type TYPE "${_facts}" members ${i} size)
  if(_size_type STREQUAL "NULL")
    continue()
  endif()
  string(JSON _name GET "${_facts}" members ${i} name)
  string(JSON _width GET "${_facts}" members ${i} size 0)
  string(JSON _height GET "${_facts}" members ${i} size 1)
  string(JSON _channels GET "${_facts}" members ${i} channels)
  if(_channels STREQUAL "RGBA")
    set(_alpha true)
  else()
    set(_alpha false)
  endif()
  string(APPEND _images "    {\"${_name}\", ${_width}, ${_height}, ${_alpha}},\n")
endforeach()

set(_places "")
string(JSON _count LENGTH "${_facts}" places)
math(EXPR _last "${_count} - 1")
foreach(i RANGE ${_last})
  string(JSON _element GET "${_facts}" places ${i} element)
  string(JSON _name GET "${_facts}" places ${i} name)
  string(JSON _depth LENGTH "${_facts}" places ${i} path)
  set(_path "")
  if(_depth GREATER 0)
    math(EXPR _deepest "${_depth} - 1")
    foreach(level RANGE ${_deepest})
      string(JSON _step GET "${_facts}" places ${i} path ${level})
      list(APPEND _path ${_step})
    endforeach()
  endif()
  list(JOIN _path ", " _path)
  foreach(side RANGE 3)
    string(JSON _rect${side} GET "${_facts}" places ${i} rect ${side})
  endforeach()
  string(APPEND _places "    {{${_path}}, ${_depth}, \"${_element}UI\", \"${_name}\", "
                        "${_rect0}, ${_rect1}, ${_rect2}, ${_rect3}},\n")
endforeach()

file(CONFIGURE OUTPUT ${LODESTAR_SKIN_FACTS_DIR}/tests/skin/skin_facts.h CONTENT [=[
// Made from tests/skin/skin_facts.json when the build is configured.
#pragma once

namespace skin_facts {

// The images of the skin archive in archive order, with their pixel sizes and
// whether they carry an alpha channel.
struct Image {
  const char* name;
  unsigned width;
  unsigned height;
  bool alpha;
};

inline constexpr Image kImages[] = {
@_images@};

// Every control of the layout in document order: its child numbers from the
// root, its toolkit class, its name and its window rectangle.
struct Place {
  int path[4];
  int depth;
  const char* klass;
  const char* name;
  int left;
  int top;
  int width;
  int height;
};

inline constexpr Place kPlaces[] = {
@_places@};

}  // namespace skin_facts
]=] @ONLY)
