# Warnings for the project's own code: -Wall -Wextra, clean.
function(vireot_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# vireot_library(name SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...])
# One static library per folder; its headers are included as "folder/Header.h".
function(vireot_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(vireot_${name} STATIC ${ARG_SOURCES})
  add_library(Vireot::${name} ALIAS vireot_${name})
  target_include_directories(vireot_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(vireot_${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  vireot_warnings(vireot_${name})
endfunction()
