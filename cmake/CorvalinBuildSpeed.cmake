# Build time: the larger Qt libraries compile in batches (CMake's unity build); moc reads no headers; the
# tests compile with precompiled headers (gcc).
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

# Precompiled headers of the Qt Widgets headers (gcc). Compiled with such a header, a Qt source took a
# fifth to two fifths less time at -O2 (batches of the unity build too), a Qt test source up to a third
# less; a gtest source without Qt took longer (loading a precompiled header costs a second or more, and the
# headers of GoogleTest and RapidCheck are a small part of such a source's time), and so did the almost
# empty moc sources. So every test executable made by corvalin_test_target that links Qt Widgets reuses
# one header compiled with the tests' options, and every other target that links Qt Widgets (the
# products' Qt libraries and programs, the benchmarks) one compiled with the build's own options, except
# those built with hidden visibility; the moc sources take neither. Only system and Qt headers are in them,
# so an edit of the project's headers rebuilds no precompiled header. A target whose options do not match
# its header's (gcc says so with -Winvalid-pch) compiles as before. -DCORVALIN_QT_PCH=OFF turns them
# off.
option(CORVALIN_QT_PCH "Compile the Qt targets and tests with precompiled Qt Widgets headers (gcc)" ON)

# Whether TARGET links one of the LIBRARY names, directly or through the libraries it links.
function(corvalin_links TARGET LIBRARY OUT)
  set(_seen)
  set(_todo ${TARGET})
  while(_todo)
    list(POP_FRONT _todo _t)
    if(_t IN_LIST LIBRARY)
      set(${OUT} ON PARENT_SCOPE)
      return()
    endif()
    if(_t IN_LIST _seen OR NOT TARGET ${_t})
      continue()
    endif()
    list(APPEND _seen ${_t})
    get_target_property(_aliased ${_t} ALIASED_TARGET)
    if(_aliased)
      list(APPEND _todo ${_aliased})
      continue()
    endif()
    set(_links)
    get_target_property(_imported ${_t} IMPORTED)
    if(NOT _imported)
      get_target_property(_direct ${_t} LINK_LIBRARIES)
      if(_direct)
        list(APPEND _links ${_direct})
      endif()
    endif()
    get_target_property(_interface ${_t} INTERFACE_LINK_LIBRARIES)
    if(_interface)
      list(APPEND _links ${_interface})
    endif()
    foreach(_l IN LISTS _links)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _l "${_l}")
      list(APPEND _todo "${_l}")
    endforeach()
  endwhile()
  set(${OUT} OFF PARENT_SCOPE)
endfunction()

set(CORVALIN_PCH_STANDARD <algorithm> <array> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
    <map> <memory> <optional> <set> <sstream> <string> <string_view> <utility> <vector>)
# The Qt headers the tree includes most (QTest is not among them: its headers read the test's own folder
# macros, which differ from test to test).
set(CORVALIN_PCH_QT <QApplication> <QButtonGroup> <QCheckBox> <QComboBox> <QDialog> <QDir> <QFile> <QFileInfo>
    <QGridLayout> <QGroupBox> <QHBoxLayout> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QListWidget> <QMdiArea>
    <QMdiSubWindow> <QMenu> <QPainter> <QPlainTextEdit> <QPointer> <QProcess> <QPushButton> <QRadioButton>
    <QScrollBar> <QString> <QStringList> <QTemporaryDir> <QTimer> <QToolButton> <QTreeWidget> <QVBoxLayout>
    <QWidget>)

# The moc sources of TARGET compile without the precompiled header.
function(corvalin_moc_without_pch TARGET)
  get_target_property(_automoc ${TARGET} AUTOMOC)
  if(NOT _automoc)
    return()
  endif()
  get_target_property(_autogen ${TARGET} AUTOGEN_BUILD_DIR)
  if(NOT _autogen)
    get_target_property(_binary ${TARGET} BINARY_DIR)
    set(_autogen "${_binary}/${TARGET}_autogen")
  endif()
  set_source_files_properties("${_autogen}/mocs_compilation.cpp" TARGET_DIRECTORY ${TARGET}
                              PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(corvalin_precompiled_headers)
  if(NOT CORVALIN_QT_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  get_property(_tests GLOBAL PROPERTY CORVALIN_TEST_EXECUTABLES)
  find_package(Qt6 QUIET COMPONENTS Widgets)
  set(_source "${PROJECT_BINARY_DIR}/corvalin_test_pch.cpp")
  if(NOT EXISTS "${_source}")
    file(WRITE "${_source}" "// The precompiled headers are compiled with this source.\n")
  endif()
  foreach(_test IN LISTS _tests)
    corvalin_links(${_test} "Qt6::Widgets;Qt::Widgets" _qt)
    if(NOT _qt)
      continue()
    endif()
    if(NOT TARGET corvalin_test_pch_qt)
      add_library(corvalin_test_pch_qt OBJECT "${_source}")
      corvalin_test_target(corvalin_test_pch_qt)
      target_link_libraries(corvalin_test_pch_qt PRIVATE Qt6::Widgets)
      target_precompile_headers(corvalin_test_pch_qt PRIVATE ${CORVALIN_PCH_STANDARD} ${CORVALIN_PCH_QT})
    endif()
    target_precompile_headers(${_test} REUSE_FROM corvalin_test_pch_qt)
    corvalin_moc_without_pch(${_test})
  endforeach()
  # The other targets that link Qt Widgets, with the build's own options.
  corvalin_targets_below("${PROJECT_SOURCE_DIR}" _targets)
  foreach(_target IN LISTS _targets)
    get_target_property(_type ${_target} TYPE)
    get_target_property(_visibility ${_target} CXX_VISIBILITY_PRESET)
    get_target_property(_imported ${_target} IMPORTED)
    if(_target IN_LIST _tests OR _target MATCHES "^corvalin_(test|qt)_pch" OR _imported OR _visibility
       OR NOT _type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    corvalin_links(${_target} "Qt6::Widgets;Qt::Widgets" _qt)
    if(NOT _qt)
      continue()
    endif()
    if(NOT TARGET corvalin_qt_pch)
      add_library(corvalin_qt_pch OBJECT "${_source}")
      target_link_libraries(corvalin_qt_pch PRIVATE Qt6::Widgets)
      target_precompile_headers(corvalin_qt_pch PRIVATE ${CORVALIN_PCH_STANDARD} ${CORVALIN_PCH_QT})
    endif()
    target_precompile_headers(${_target} REUSE_FROM corvalin_qt_pch)
    corvalin_moc_without_pch(${_target})
  endforeach()
endfunction()
