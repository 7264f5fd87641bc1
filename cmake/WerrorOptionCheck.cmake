# Configures the project as a plain `cmake` does, then again with TARNWICK_WERROR=ON, and reads
# the compile commands each time: the plain build must not stop on warnings (no -Werror at all),
# the other must stop on every one of ours (-Werror on every source).
# Usage: cmake -DSOURCE=<source dir> -DWORK=<scratch dir> -DGENERATOR=<generator>
#              -P WerrorOptionCheck.cmake
file(REMOVE_RECURSE "${WORK}")

# Prints how many of the compile commands carry -Werror, of how many.
function(configure_and_count label)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${SOURCE}" -B "${WORK}" -G "${GENERATOR}"
            -DTARNWICK_BUILD_SHELL=OFF -DTARNWICK_BUILD_TESTS=OFF ${ARGN}
    RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${label}: configuring failed:\n${output}")
  endif()
  file(READ "${WORK}/compile_commands.json" commands)
  string(JSON total LENGTH "${commands}")
  set(with_werror 0)
  math(EXPR last "${total} - 1")
  foreach(i RANGE ${last})
    string(JSON command GET "${commands}" ${i} command)
    if(command MATCHES " -Werror( |$)")
      math(EXPR with_werror "${with_werror} + 1")
    endif()
  endforeach()
  message(STATUS "${label}: ${with_werror} of ${total} sources built with -Werror")
  set(with_werror ${with_werror} PARENT_SCOPE)
  set(total ${total} PARENT_SCOPE)
endfunction()

configure_and_count("plain cmake")
if(NOT with_werror EQUAL 0)
  message(FATAL_ERROR "a plain cmake builds with -Werror: a newer compiler's warnings stop it")
endif()
configure_and_count("TARNWICK_WERROR=ON" -DTARNWICK_WERROR=ON)
if(total EQUAL 0 OR NOT with_werror EQUAL total)
  message(FATAL_ERROR "TARNWICK_WERROR=ON leaves sources without -Werror")
endif()
file(REMOVE_RECURSE "${WORK}")
