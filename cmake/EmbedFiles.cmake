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

if(NOT TARGET embedfiles)
  tarvolin_build_tool(embedfiles ${CMAKE_CURRENT_LIST_DIR}/embedfiles.cpp)
endif()

function(tarvolin_embed_files target)
  cmake_parse_arguments(ARG "" "FUNCTION;FORMS" "PICTURES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded-${ARG_FUNCTION})
  set(source ${dir}/${ARG_FUNCTION}.cpp)
  set(folders)
  set(depends embedfiles)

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
              $<TARGET_FILE:picturegen> ${pictures} ${ARG_PICTURES}
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS picturegen
      COMMENT "Drawing the pictures of ${ARG_PICTURES}"
      VERBATIM)
    list(APPEND depends ${stamp})
    list(APPEND folders forms/pictures=${pictures})
  endif()

  add_custom_command(
    OUTPUT ${source}
    COMMAND embedfiles ${source} ${ARG_FUNCTION} ${folders}
    DEPENDS ${depends}
    COMMENT "Building in the files of ${ARG_FUNCTION}"
    VERBATIM)
  target_sources(${target} PRIVATE ${source})
endfunction()
