# The libraries of a subsystem and its tests.
#
#   src/<name>/core/  ->  nuva_<name>_core  data, rules, calculations, file
#                         formats. Qt Core and Qt Sql only: the build refuses a
#                         widget, gui or chart header in it.
#   src/<name>/gui/   ->  nuva_<name>_gui   widgets: pages, dialogs, windows.
#   nuva::<name>          both parts, for the program and the tests.
#
# Every .cpp of a part's folder (and its sub-folders) belongs to it, so adding
# a file needs no edit here. A part exports only its own headers, under the
# subsystem's name: src/shell/core/data/Tdm.h is included as
# "shell/data/Tdm.h" by a target that links nuva::shell_core, and by no other.
# (The include folder of each part holds one link, <name> -> the part's
# folder, made when the build is configured.)

# A library from the sources of one folder; INTERFACE when it has none yet.
function(nuva_part_library target name dir)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  set(include_root ${CMAKE_BINARY_DIR}/include/${target})
  if(EXISTS ${dir})
    file(MAKE_DIRECTORY ${include_root})
    if(NOT EXISTS ${include_root}/${name})
      file(CREATE_LINK ${dir} ${include_root}/${name} SYMBOLIC)
    endif()
  endif()
  if(cpp_sources)
    # Headers are listed too, so that moc sees every Q_OBJECT class.
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${include_root})
    target_link_libraries(${target} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${target} INTERFACE)
    if(EXISTS ${dir})
      target_include_directories(${target} INTERFACE ${include_root})
    endif()
    target_link_libraries(${target} INTERFACE ${ARG_DEPENDS})
  endif()
  set(${target}_SOURCES ${cpp_sources} ${sources} PARENT_SCOPE)
endfunction()

# The build refuses a core source that includes a header of Qt's widget, gui
# or chart modules (a plain <QWidget> already fails: a core part has no path
# to those modules; this catches <QtWidgets/QWidget> and the like).
function(nuva_check_core_includes target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}_layering.stamp)
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSTAMP=${stamp} "-DSOURCES=${sources}"
            -P ${CMAKE_SOURCE_DIR}/cmake/CheckCoreIncludes.cmake
    DEPENDS ${sources} ${CMAKE_SOURCE_DIR}/cmake/CheckCoreIncludes.cmake
    COMMENT "Checking that ${target} includes no widget header"
    VERBATIM)
  add_custom_target(${target}_layering DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layering)
endfunction()

function(nuva_subsystem name)
  cmake_parse_arguments(ARG "" "" "CORE_DEPENDS;GUI_DEPENDS" ${ARGN})
  nuva_part_library(nuva_${name}_core ${name} ${CMAKE_CURRENT_SOURCE_DIR}/core DEPENDS ${ARG_CORE_DEPENDS})
  nuva_check_core_includes(nuva_${name}_core)
  nuva_part_library(nuva_${name}_gui ${name} ${CMAKE_CURRENT_SOURCE_DIR}/gui
                    DEPENDS nuva_${name}_core ${ARG_GUI_DEPENDS})
  add_library(nuva::${name}_core ALIAS nuva_${name}_core)
  add_library(nuva::${name}_gui ALIAS nuva_${name}_gui)
  add_library(nuva_${name} INTERFACE)
  target_link_libraries(nuva_${name} INTERFACE nuva_${name}_core nuva_${name}_gui)
  add_library(nuva::${name} ALIAS nuva_${name})
endfunction()

# One GoogleTest executable per subsystem from every .cpp of its test folder
# (and of its sub-folders); its tests carry the subsystem's name as a ctest
# label (ctest -L shell). The program's registration of the domains it links
# is a program_domains.cpp of the folder (the program's own for tests/app).
function(nuva_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources} ${CMAKE_SOURCE_DIR}/tests/support/test_main.cpp)
  target_link_libraries(test_${name} PRIVATE nuva::${name} ${ARG_DEPENDS}
                        nuva_testsupport GTest::gtest GTest::gmock)
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${NUVA_RUNTIME_DIR})
  target_compile_definitions(test_${name} PRIVATE
      NUVA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
      NUVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(test_${name} nuva_runtime_files nuva_sqlite_probe)
  gtest_discover_tests(test_${name}
      WORKING_DIRECTORY ${NUVA_RUNTIME_DIR}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS ${name}
      DISCOVERY_TIMEOUT 60)
endfunction()
