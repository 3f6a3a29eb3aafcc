# Build time: the larger Qt libraries compile in batches (CMake's unity build); moc reads no headers.
#
# Most of the compile time of a small dialog source is the Qt Widgets headers it parses; a batch of
# sources compiled as one parses them once. The libraries named by CORVALIN_UNITY_TARGETS (those of many
# small sources) are built so; a source whose file-local names clash with those of another source of its
# library is listed in CORVALIN_UNITY_SKIP and compiled on its own. Turn it off with
# -DCORVALIN_UNITY=OFF (an edit of one source then recompiles only that source).

option(CORVALIN_UNITY "Compile the sources of the larger Qt libraries in batches (unity build)" ON)
set(CORVALIN_UNITY_TARGETS "^corvalin_(desktop_|handheld_|forms_|sync_dialogs|sync_app|conduitconfig)" CACHE STRING "Libraries compiled in batches")
set(CORVALIN_UNITY_BATCH 6 CACHE STRING "Sources per batch of a unity build")
# Sources of those libraries compiled on their own: their file-local helpers share names with those of
# other sources of the library.
set(CORVALIN_UNITY_SKIP
  desktop/design/security_settings.cpp
  desktop/interchange/import_mapping.cpp
  desktop/interchange/report_choice_dialogs.cpp
  desktop/interchange/report_preview.cpp
  desktop/interchange/report_template.cpp
  desktop/interchange/report_template_command.cpp
  handheld/alarms/calendar_store.cpp
  platform/handheld/handheld_install.cpp
  platform/handheld/picker_search.cpp)

# Every build-system target defined in DIR and below it.
function(corvalin_targets_below DIR OUT)
  get_property(_targets DIRECTORY "${DIR}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subdirs DIRECTORY "${DIR}" PROPERTY SUBDIRECTORIES)
  foreach(_sub IN LISTS _subdirs)
    corvalin_targets_below("${_sub}" _more)
    list(APPEND _targets ${_more})
  endforeach()
  set(${OUT} ${_targets} PARENT_SCOPE)
endfunction()

# Compiles the static libraries named by CORVALIN_UNITY_TARGETS in batches. Called once, after the last
# target is defined.
function(corvalin_unity_libraries)
  if(NOT CORVALIN_UNITY)
    return()
  endif()
  corvalin_targets_below("${PROJECT_SOURCE_DIR}" _targets)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    if(NOT _type STREQUAL "STATIC_LIBRARY" OR NOT _target MATCHES "${CORVALIN_UNITY_TARGETS}")
      continue()
    endif()
    set_target_properties(${_target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${CORVALIN_UNITY_BATCH})
    get_target_property(_dir ${_target} SOURCE_DIR)
    foreach(_skip IN LISTS CORVALIN_UNITY_SKIP)
      set_source_files_properties("${PROJECT_SOURCE_DIR}/${_skip}" DIRECTORY "${_dir}"
                                  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endforeach()
  endforeach()
endfunction()

# Qt's moc runs without the include paths (cmake/moc_without_includes.sh.in): it then reads only the
# source it is given instead of every Qt header that source includes, about a tenth of the whole build's
# moc time. -DCORVALIN_QUICK_MOC=OFF gives moc the include paths again.
option(CORVALIN_QUICK_MOC "Run moc without the include paths" ON)
function(corvalin_quick_moc)
  if(NOT CORVALIN_QUICK_MOC)
    return()
  endif()
  corvalin_targets_below("${PROJECT_SOURCE_DIR}" _targets)
  set(_moc_targets)
  foreach(_target IN LISTS _targets)
    get_target_property(_automoc ${_target} AUTOMOC)
    if(_automoc)
      list(APPEND _moc_targets ${_target})
    endif()
  endforeach()
  if(NOT _moc_targets)
    return()
  endif()
  find_package(Qt6 QUIET COMPONENTS Core)
  if(NOT TARGET Qt6::moc)
    return()
  endif()
  get_target_property(CORVALIN_REAL_MOC Qt6::moc LOCATION)
  set(_wrapper "${PROJECT_BINARY_DIR}/moc_without_includes.sh")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/moc_without_includes.sh.in" "${_wrapper}" @ONLY
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set_target_properties(${_moc_targets} PROPERTIES AUTOMOC_EXECUTABLE "${_wrapper}")
endfunction()
