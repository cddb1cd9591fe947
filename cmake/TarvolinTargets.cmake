# Every folder is one library or program; its sources are the .cpp files below it, so a new
# unit needs no edit of a CMakeLists.txt.

set(TARVOLIN_WARNINGS -Wall -Wextra -Werror)

# tarvolin_unity(<target>): compiles the target's sources in batches, each batch one translation
# unit, so that the headers they share (Qt, GoogleTest, the standard library) are parsed and their
# inline code generated once per batch rather than once per file. Names local to one source
# (anonymous namespaces, statics) share the batch: a clash is mended by giving the names their own
# namespace. A source that is built on its own keeps SKIP_UNITY_BUILD_INCLUSION.
function(tarvolin_unity target)
  if(TARVOLIN_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                                               UNITY_BUILD_BATCH_SIZE ${TARVOLIN_UNITY_BATCH_SIZE})
    # GCC takes every source but the batch's own file for a header and warns that a class in it
    # derives from a type of an anonymous namespace; within one batch that cannot break the ODR.
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# tarvolin_library(<name> [LIBS <targets>...])
function(tarvolin_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_compile_options(${name} PRIVATE ${TARVOLIN_WARNINGS})
    tarvolin_unity(${name})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

# tarvolin_program(<name> [LIBS <targets>...]): built only once the folder has sources.
function(tarvolin_program name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE ${TARVOLIN_WARNINGS})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()

# tarvolin_tests(<name> <folder> [LIBS <targets>...]): one test program per tested folder.
function(tarvolin_tests name folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(sources)
    add_executable(${name} ${sources})
    target_compile_options(${name} PRIVATE ${TARVOLIN_WARNINGS})
    tarvolin_unity(${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE test_support ${ARG_LIBS})
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  endif()
endfunction()

# tarvolin_benchmarks(<folder> [LIBS <targets>...]): one program per *_bench.cpp.
function(tarvolin_benchmarks folder)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*_bench.cpp)
  foreach(source ${sources})
    get_filename_component(stem ${source} NAME_WE)
    add_executable(${stem} ${source})
    target_compile_options(${stem} PRIVATE ${TARVOLIN_WARNINGS})
    target_include_directories(${stem} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${stem} PRIVATE bench_support ${ARG_LIBS})
  endforeach()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake)
