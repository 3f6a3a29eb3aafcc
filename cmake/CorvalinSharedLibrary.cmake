# Shared libraries built from the engine (the ODBC driver) are loaded into other programs: they export
# their public entry points and nothing else, so that no engine or standard-library name of ours meets a
# name of the program that loads them.
#
#   corvalin_add_shared_library(<name> EXPORTS_FILE <file> SOURCES <src>... [LIBRARIES <lib>...])
#
# The exports file lists the exported names, one a line ('#' starts a comment). The library is compiled
# with hidden visibility (its entry points are marked CORVALIN_EXPORT, engine/include/corvalin_export.h)
# and linked with a version script made from the list that keeps every other dynamic symbol local,
# including those of the static libraries it links (the engine is compiled hidden as well).
function(corvalin_add_shared_library name)
  cmake_parse_arguments(ARG "" "EXPORTS_FILE" "SOURCES;LIBRARIES" ${ARGN})
  if(NOT ARG_EXPORTS_FILE OR NOT ARG_SOURCES)
    message(FATAL_ERROR "corvalin_add_shared_library(${name}): EXPORTS_FILE and SOURCES are needed")
  endif()
  get_filename_component(_exports "${ARG_EXPORTS_FILE}" ABSOLUTE)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_exports}")

  file(STRINGS "${_exports}" _lines)
  set(_names "")
  foreach(_line IN LISTS _lines)
    string(REGEX REPLACE "#.*$" "" _line "${_line}")
    string(STRIP "${_line}" _line)
    if(_line STREQUAL "")
      continue()
    endif()
    if(NOT _line MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${_exports}: '${_line}' is not a symbol name")
    endif()
    string(APPEND _names "    ${_line};\n")
  endforeach()
  if(_names STREQUAL "")
    message(FATAL_ERROR "${_exports} lists no names")
  endif()
  set(_script "${CMAKE_CURRENT_BINARY_DIR}/${name}.version")
  file(CONFIGURE OUTPUT "${_script}" CONTENT "{\n  global:\n${_names}  local:\n    *;\n};\n" @ONLY)

  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${_script}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine/include)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${_script}" "LINKER:--exclude-libs,ALL")
  if(ARG_LIBRARIES)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  endif()
endfunction()
