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
    -Wimplicit-fallthrough
    -Werror)

function(tarnwick_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${TARNWICK_WARNINGS}>)
endfunction()
