# Shared libraries built from the engine (the ODBC driver) are loaded into other programs: they export
# their public entry points and nothing else, so that no engine or standard-library name of ours meets a
# name of the program that loads them.
#
#   corvalin_add_shared_library(<name> EXPORTS_FILE <file>
#                               [SOURCES <src>...] [WHOLE_ARCHIVE <static library>...]
#                               [LIBRARIES <lib>...])
#
# The exports file lists the exported names, one a line ('#' starts a comment). The library is compiled
# with hidden visibility (its entry points are marked CORVALIN_EXPORT, engine/include/corvalin_export.h)
# and linked with a version script made from the list, which keeps every other dynamic symbol local,
# those of the static libraries it links included (the engine is compiled hidden as well). -Bsymbolic
# binds the library's calls of its own functions inside it, so a program that defines the same names
# (a driver manager's SQLConnect, another copy of the engine) never receives them. WHOLE_ARCHIVE links
# every object of a static library that holds the entry points themselves.
function(corvalin_add_shared_library name)
  cmake_parse_arguments(ARG "" "EXPORTS_FILE" "SOURCES;WHOLE_ARCHIVE;LIBRARIES" ${ARGN})
  if(NOT ARG_EXPORTS_FILE OR (NOT ARG_SOURCES AND NOT ARG_WHOLE_ARCHIVE))
    message(FATAL_ERROR "corvalin_add_shared_library(${name}): EXPORTS_FILE and SOURCES or WHOLE_ARCHIVE")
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

  # The exports file stands among the sources (never compiled), so a library may consist of whole
  # archives alone.
  add_library(${name} SHARED ${ARG_SOURCES} "${_exports}")
  set_source_files_properties("${_exports}" PROPERTIES HEADER_FILE_ONLY ON)
  set_target_properties(${name} PROPERTIES
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS "${_script}")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/engine/include)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${_script}" "LINKER:-Bsymbolic")
  # The default linker for these few libraries: gold adds an unnamed version entry to the dynamic
  # symbol table, which should hold the exported names and nothing else.
  if(CORVALIN_HAS_GOLD)
    target_link_options(${name} PRIVATE -fuse-ld=bfd)
  endif()
  # Every name the library needs is resolved when it is linked (the sanitizer runtimes come from the
  # program at run time, so sanitized builds leave them open).
  if(NOT CORVALIN_SANITIZE AND NOT CORVALIN_TSAN)
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  foreach(_archive IN LISTS ARG_WHOLE_ARCHIVE)
    target_link_libraries(${name} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${_archive}>")
  endforeach()
  if(ARG_LIBRARIES)
    target_link_libraries(${name} PRIVATE ${ARG_LIBRARIES})
  endif()
endfunction()
