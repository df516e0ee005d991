# qy_add_library(NAME EXPORT_BASE SOURCES files... [DIRS d...] [LINKS ...] [OUTPUT_NAME n])
# A shared library from the listed sources (relative to the current folder), hidden
# visibility, and a generated export header <export_base>_export.h with the macro
# <EXPORT_BASE>_EXPORT. Its users include the folders DIRS (default: the current one). Its
# version is the project's. Installed into the suite's private library folder; no headers are
# installed (nothing outside this project builds against the suite).
function(qy_add_library name export_base)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "LINKS;DIRS;SOURCES" ${ARGN})
  set(dirs ${ARG_DIRS})
  if(NOT dirs)
    set(dirs ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_SOURCES)
    message(FATAL_ERROR "qy_add_library(${name}): no SOURCES")
  endif()
  add_library(${name} SHARED ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  string(TOLOWER ${export_base} lower)
  string(TOUPPER ${export_base} upper)
  set(export_header ${CMAKE_CURRENT_BINARY_DIR}/${lower}_export.h)
  generate_export_header(${name} BASE_NAME ${upper} EXPORT_FILE_NAME ${export_header})
  target_include_directories(${name} PUBLIC ${dirs} ${CMAKE_CURRENT_BINARY_DIR})
  if(ARG_LINKS)
    target_link_libraries(${name} ${ARG_LINKS})
  endif()
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  install(TARGETS ${name} LIBRARY DESTINATION ${QY_INSTALL_PKGLIBDIR})
endfunction()

# qy_add_api(NAME DIR HEADER [LINKS ...]): the function types of a library that callers load by
# name and must not link: a header-only (INTERFACE) target whose include folder is DIR.
function(qy_add_api name dir header)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE ${dir})
  if(ARG_LINKS)
    target_link_libraries(${name} INTERFACE ${ARG_LINKS})
  endif()
endfunction()

# qy_add_tests(TESTS names... LINKS ... [EXTRA sources]): one QtTest program per name, from
# <name>.cpp in the current folder, each registered as a CTest test that runs offscreen.
function(qy_add_tests)
  cmake_parse_arguments(ARG "" "" "TESTS;LINKS;EXTRA" ${ARGN})
  foreach(tname ${ARG_TESTS})
    add_executable(${tname} ${tname}.cpp ${ARG_EXTRA})
    target_link_libraries(${tname} PRIVATE Qt6::Test ${ARG_LINKS})
    target_include_directories(${tname} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    add_test(NAME ${tname} COMMAND ${tname})
    set_tests_properties(${tname} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
  endforeach()
endfunction()

# qy_allow_literal_strings(): in the current folder and below, a string literal converts to a
# QString (as UTF-8) while 8-bit text at run time (a char pointer) still does not: for the
# tests', benchmarks' and fuzz targets' tables of cases, written with plain literals.
macro(qy_allow_literal_strings)
  get_directory_property(qy_defs COMPILE_DEFINITIONS)
  list(REMOVE_ITEM qy_defs QT_NO_CAST_FROM_ASCII)
  list(APPEND qy_defs QT_RESTRICTED_CAST_FROM_ASCII)
  set_directory_properties(PROPERTIES COMPILE_DEFINITIONS "${qy_defs}")
endmacro()
