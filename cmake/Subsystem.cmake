# One static library per subsystem: every .cpp of the folder (and of its
# sub-folders) belongs to it, so adding a file needs no edit here.
function(nuva_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # Headers are listed too, so that moc sees every Q_OBJECT class.
  set(cpp_sources ${sources})
  list(FILTER cpp_sources INCLUDE REGEX "\\.cpp$")
  if(cpp_sources)
    add_library(nuva_${name} STATIC ${sources})
    target_include_directories(nuva_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(nuva_${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(nuva_${name} INTERFACE)
    target_include_directories(nuva_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(nuva_${name} INTERFACE ${ARG_DEPENDS})
  endif()
  add_library(nuva::${name} ALIAS nuva_${name})
endfunction()

# One GoogleTest executable per subsystem from every .cpp of its test folder
# (and of its sub-folders).
function(nuva_tests name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE nuva::${name} ${ARG_DEPENDS}
                        nuva_testsupport GTest::gtest GTest::gmock)
  set_target_properties(test_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${NUVA_RUNTIME_DIR})
  target_compile_definitions(test_${name} PRIVATE
      NUVA_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data"
      NUVA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_dependencies(test_${name} nuva_runtime_files)
  gtest_discover_tests(test_${name}
      WORKING_DIRECTORY ${NUVA_RUNTIME_DIR}
      PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
      DISCOVERY_TIMEOUT 60)
endfunction()
