# Building with clang (the fuzz preset does) against GCC 12's standard library and qpdf 11.3.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  return()
endif()

# libstdc++ 12 offers std::expected only to compilers that announce __cpp_concepts 202002L,
# which clang does from version 19 on.
if(CMAKE_CXX_COMPILER_VERSION VERSION_LESS 19)
  message(FATAL_ERROR "clang ${CMAKE_CXX_COMPILER_VERSION} does not get std::expected from "
                      "libstdc++ 12; use clang 19 or later, or GCC 12")
endif()

# qpdf 11.3's JSON.hh keeps a std::vector<JSON> inside the class JSON itself; from C++20 on
# clang needs the vector's constexpr destructor before JSON is complete and refuses the header.
# Nothing here uses qpdf's JSON, so under clang the header is left out and JSON only declared:
# a use of it would fail to compile rather than misbehave.
target_compile_options(tarnwick_qpdf INTERFACE
                       "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/qpdf_without_json.h")
