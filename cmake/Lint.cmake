# The lint tests (label lint): habits the build itself does not enforce.
#   lint.format                  every tracked .cpp and .h is as the pinned clang-format writes it
#   lint.thread_safety           clang's thread-safety analysis accepts every source that uses the
#                                locking annotations (base/thread_annotations.h)
#   lint.thread_safety_faults    ... and refuses each kind of fault in tests/lint/locking_faults.cpp
#   lint.unguarded_read_fails    ... so that a field read without its lock fails the check
#   lint.werror_option           a plain cmake builds without -Werror, TARNWICK_WERROR=ON with it
#   lint.map                     the map (README, CONTRIBUTING, docs/architecture.md) names only
#                                paths that exist, and each road-table row only names its files
#                                hold; private code is in tarnwick::<layer>::detail; third-party
#                                headers are included only by their adapters
#   lint.map_catches_drift       ... and the check fails on a tree where those are broken
# Included from tests/CMakeLists.txt: they need what the tests' set-up installs.

set(TARNWICK_LINT_CLANG "clang++-19" CACHE STRING
    "The clang that checks the locking annotations (clang 19 or later reads libstdc++ 12)")
set(lint_scripts ${PROJECT_SOURCE_DIR}/scripts)

add_test(NAME lint.format COMMAND ${lint_scripts}/format.sh --check)

# The build uses g++; the check reads the build's own compile commands and compiles the sources
# again with clang, which needs qpdf's JSON.hh left out (see Clang.cmake).
set(clang_needs -include ${PROJECT_SOURCE_DIR}/cmake/qpdf_without_json.h)
add_test(NAME lint.thread_safety
         COMMAND ${lint_scripts}/check-thread-safety.py ${TARNWICK_LINT_CLANG}
                 ${PROJECT_BINARY_DIR}/compile_commands.json ${clang_needs})

# The faults' file alone, as the build would list it.
set(faults_source ${PROJECT_SOURCE_DIR}/tests/lint/locking_faults.cpp)
set(faults_commands ${CMAKE_CURRENT_BINARY_DIR}/lint/compile_commands.json)
file(WRITE ${faults_commands} "[{\"directory\": \"${CMAKE_CURRENT_BINARY_DIR}\",
  \"command\": \"c++ -std=c++23 -I${PROJECT_SOURCE_DIR}/src/base/include -c ${faults_source}\",
  \"file\": \"${faults_source}\"}]\n")
# clang's -verify passes when exactly the errors marked in the file are reported.
add_test(NAME lint.thread_safety_faults
         COMMAND ${lint_scripts}/check-thread-safety.py ${TARNWICK_LINT_CLANG} ${faults_commands}
                 -Xclang -verify)
add_test(NAME lint.unguarded_read_fails
         COMMAND ${lint_scripts}/check-thread-safety.py ${TARNWICK_LINT_CLANG} ${faults_commands})
set_tests_properties(lint.unguarded_read_fails PROPERTIES PASS_REGULAR_EXPRESSION
  "reading variable 'count' requires holding mutex.*locking_faults.cpp breaks the locking rules")

add_test(NAME lint.werror_option
         COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}
                 -DWORK=${CMAKE_CURRENT_BINARY_DIR}/lint/werror-option -DGENERATOR=${CMAKE_GENERATOR}
                 -P ${PROJECT_SOURCE_DIR}/cmake/WerrorOptionCheck.cmake)

add_test(NAME lint.map COMMAND ${lint_scripts}/check-map.py ${PROJECT_SOURCE_DIR})
add_test(NAME lint.map_catches_drift
         COMMAND ${PROJECT_SOURCE_DIR}/tests/lint/map_drift.sh ${lint_scripts}/check-map.py
                 ${CMAKE_CURRENT_BINARY_DIR}/lint/map-drift)

set_tests_properties(lint.format lint.thread_safety lint.thread_safety_faults
                     lint.unguarded_read_fails lint.werror_option lint.map
                     lint.map_catches_drift PROPERTIES LABELS lint)
# A compile of some thirty sources, several at once (as many as the build's parallelism): it
# may take longer than a test's usual limit on a busy machine, its share of processors counts,
# and it starts first, even in a fresh build folder, so that the whole run does not wait for it.
set_tests_properties(lint.thread_safety PROPERTIES TIMEOUT 1800 PROCESSORS 2 COST 10000)
