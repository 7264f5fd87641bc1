# One warning list for our own targets; third-party code is never built with it.
set(TARNWICK_WARNINGS
    -Wall
    -Wextra
    -Wpedantic
    -Wshadow
    -Wnon-virtual-dtor
    -Wcast-align
    -Woverloaded-virtual
    -Wnull-dereference
    -Wimplicit-fallthrough)

# Off for a plain `cmake`, so that the warnings a newer compiler adds never stop someone's build;
# on in the presets that make and CI use, so that no warning gets in.
option(TARNWICK_WERROR "Treat warnings in our own targets as errors" OFF)
if(TARNWICK_WERROR)
  list(APPEND TARNWICK_WARNINGS -Werror)
endif()

function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TARNWICK_WARNINGS}>)
endfunction()
