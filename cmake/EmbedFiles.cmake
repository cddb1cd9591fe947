# Builds stored window definitions and their drawn pictures into a program.
#
# tarvolin_embed_files(<target> FUNCTION <name> [FORMS <folder>] [PICTURES <window>...])
#
# Adds to <target> a generated source that defines `void <name>()`, which registers every
# *.form file of FORMS as "forms/<file>" and every picture that the picture generator draws for
# the named windows as "forms/pictures/<file>", through RegisterEmbeddedFile. The pictures are
# drawn at build time; nothing binary lies in the source tree.

# The two build-time tools run on the build machine; they are never built with the sanitizers,
# whose leak report at exit would fail the build for what Qt and fontconfig keep.
function(tarvolin_build_tool name)
  add_executable(${name} ${ARGN})
  target_compile_options(${name} PRIVATE ${TARVOLIN_WARNINGS} -fno-sanitize=all)
  target_link_options(${name} PRIVATE -fno-sanitize=all)
endfunction()

# A tree configured with TARVOLIN_TOOLS_FROM runs the tools that tree built (the sanitizer tree
# runs those of the plain tree), so they are built once; their pictures come out the same.
if(TARVOLIN_TOOLS_FROM)
  set(tools_file ${TARVOLIN_TOOLS_FROM}/TarvolinTools.cmake)
  if(NOT EXISTS ${tools_file})
    message(FATAL_ERROR "TARVOLIN_TOOLS_FROM: ${tools_file} is missing; configure that tree first")
  endif()
  include(${tools_file})
  set(TARVOLIN_EMBEDFILES_COMMAND ${TARVOLIN_EMBEDFILES_TOOL})
  set(TARVOLIN_EMBEDFILES_DEPENDS ${TARVOLIN_EMBEDFILES_TOOL})
  set(TARVOLIN_PICTUREGEN_COMMAND ${TARVOLIN_PICTUREGEN_TOOL})
  set(TARVOLIN_PICTUREGEN_DEPENDS ${TARVOLIN_PICTUREGEN_TOOL})
else()
  tarvolin_build_tool(embedfiles ${CMAKE_CURRENT_LIST_DIR}/embedfiles.cpp)
  set(TARVOLIN_EMBEDFILES_COMMAND embedfiles)
  set(TARVOLIN_EMBEDFILES_DEPENDS embedfiles)
  set(TARVOLIN_PICTUREGEN_COMMAND $<TARGET_FILE:picturegen>)
  set(TARVOLIN_PICTUREGEN_DEPENDS picturegen)
endif()

function(tarvolin_embed_files target)
  cmake_parse_arguments(ARG "" "FUNCTION;FORMS" "PICTURES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded-${ARG_FUNCTION})
  set(source ${dir}/${ARG_FUNCTION}.cpp)
  set(folders)
  set(depends ${TARVOLIN_EMBEDFILES_DEPENDS})

  if(ARG_FORMS)
    file(GLOB forms CONFIGURE_DEPENDS ${ARG_FORMS}/*.form)
    list(APPEND depends ${forms})
    list(APPEND folders forms=${ARG_FORMS})
  endif()

  if(ARG_PICTURES)
    set(pictures ${dir}/pictures)
    set(stamp ${pictures}/pictures.stamp)
    add_custom_command(
      OUTPUT ${stamp}
      COMMAND ${CMAKE_COMMAND} -E rm -rf ${pictures}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${pictures}
      COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
              ${TARVOLIN_PICTUREGEN_COMMAND} ${pictures} ${ARG_PICTURES}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${TARVOLIN_PICTUREGEN_DEPENDS}
      COMMENT "Drawing the pictures of ${ARG_PICTURES}"
      VERBATIM)
    list(APPEND depends ${stamp})
    list(APPEND folders forms/pictures=${pictures})
  endif()

  add_custom_command(
    OUTPUT ${source}
    COMMAND ${TARVOLIN_EMBEDFILES_COMMAND} ${source} ${ARG_FUNCTION} ${folders}
    DEPENDS ${depends}
    COMMENT "Building in the files of ${ARG_FUNCTION}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
  # The files' bytes change apart from the code: kept out of the target's unity batches.
  set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
