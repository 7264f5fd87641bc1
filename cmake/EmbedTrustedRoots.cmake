# Turns a PEM bundle of root certificates into a C++ source file, so that the program verifies
# its update host against a root set fixed at build time instead of the machine's store.
# Usage: cmake -DINPUT=<bundle.pem> -DOUTPUT=<file.cpp> -P EmbedTrustedRoots.cmake
if(NOT EXISTS "${INPUT}")
  message(FATAL_ERROR "Root certificate bundle not found: ${INPUT}")
endif()
file(READ "${INPUT}" bundle)
string(REGEX MATCHALL "-----BEGIN CERTIFICATE-----[A-Za-z0-9+/=\r\n]+-----END CERTIFICATE-----"
       certificates "${bundle}")
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "No certificates in ${INPUT}; refusing to build an updater that trusts nothing")
endif()

set(body "")
foreach(certificate IN LISTS certificates)
  string(REPLACE "\r" "" certificate "${certificate}")
  string(APPEND body "    R\"pem(${certificate}\n)pem\",\n")
endforeach()

# One literal per certificate: a single literal of the whole bundle would exceed the length
# compilers are required to support, which clang's -Wpedantic reports.
set(text "// Generated at build time from the build machine's root certificate bundle; do not edit.
#include \"detail/trusted_roots.h\"

#include <string>

namespace tarnwick::updater::detail {
namespace {

constexpr std::string_view kCertificates[] = {
${body}};

}  // namespace

std::string_view built_in_trusted_roots() {
  static const std::string roots = [] {
    std::string joined;
    for (std::string_view certificate : kCertificates) joined += certificate;
    return joined;
  }();
  return roots;
}

std::size_t built_in_trusted_root_count() { return ${count}; }

}  // namespace tarnwick::updater::detail
")
# Rewrite only on change, so an unchanged bundle does not rebuild the library.
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
  if(previous STREQUAL text)
    return()
  endif()
endif()
file(WRITE "${OUTPUT}" "${text}")
