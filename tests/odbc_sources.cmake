# Real ODBC sources for the tests of the data exchange tool (tests/odbc_sources.h): the suite's own
# PostgreSQL server as a CTest fixture ("CorvalinPostgres": started once before the tests that need it,
# stopped after them), in a folder of the system temp setting named after this build folder, and
# corvalin_add_odbc_source_tests(), which makes one test executable whose tests use the sources.
if(DEFINED ENV{TMPDIR} AND NOT "$ENV{TMPDIR}" STREQUAL "")
  set(_corvalin_tmp "$ENV{TMPDIR}")
else()
  set(_corvalin_tmp "/tmp")
endif()
string(MD5 _corvalin_build_hash "${PROJECT_BINARY_DIR}")
string(SUBSTRING "${_corvalin_build_hash}" 0 10 _corvalin_build_hash)
set(CORVALIN_PG_FOLDER "${_corvalin_tmp}/corvalin_pg_${_corvalin_build_hash}")

add_test(NAME CorvalinPostgres.Start COMMAND "${PROJECT_SOURCE_DIR}/tests/postgres_server.sh" start "${CORVALIN_PG_FOLDER}")
add_test(NAME CorvalinPostgres.Stop COMMAND "${PROJECT_SOURCE_DIR}/tests/postgres_server.sh" stop "${CORVALIN_PG_FOLDER}")
set_tests_properties(CorvalinPostgres.Start PROPERTIES FIXTURES_SETUP CorvalinPostgres TIMEOUT 120)
set_tests_properties(CorvalinPostgres.Stop PROPERTIES FIXTURES_CLEANUP CorvalinPostgres TIMEOUT 60)

# corvalin_add_odbc_source_tests(NAME [OWN_MAIN] SOURCES src... LIBRARIES lib...); OWN_MAIN: the sources
# hold main() (a test that also serves as a helper process of its own tests).
function(corvalin_add_odbc_source_tests NAME)
  cmake_parse_arguments(ARG "OWN_MAIN" "" "SOURCES;LIBRARIES" ${ARGN})
  add_executable(${NAME} ${ARG_SOURCES})
  target_link_libraries(${NAME} PRIVATE ${ARG_LIBRARIES} GTest::gtest)
  if(NOT ARG_OWN_MAIN)
    target_link_libraries(${NAME} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  corvalin_test_target(${NAME})
  # Our driver, where this build makes it.
  if(CORVALIN_PROGRAMS_WITHOUT_WINDOWS)
    target_compile_definitions(${NAME} PRIVATE CORVALIN_ODBCCVL_LIBRARY_PATH="$<TARGET_FILE:odbccvl>")
    add_dependencies(${NAME} odbccvl)
  endif()
  gtest_discover_tests(${NAME} DISCOVERY_TIMEOUT 60
    PROPERTIES FIXTURES_REQUIRED CorvalinPostgres TIMEOUT 300
               ENVIRONMENT "CORVALIN_PG_FOLDER=${CORVALIN_PG_FOLDER}")
endfunction()
