# tarnwick-cli is started once per file, and most files of a real folder are small, so what it
# pays before main counts in every run. libqpdf.so brings in GnuTLS for its few hashes and
# ciphers, and GnuTLS eight more libraries (nettle, hogweed, gmp, tasn1, idn2, unistring,
# p11-kit, ffi): their loading and relocation were most of the program's start-up, about 100
# of its 360 page faults for --version. Nothing else sheds them: the program uses every
# library it names, and libqpdf.so names GnuTLS itself. So a target with the property
# TARNWICK_STATIC_QPDF set links qpdf and GnuTLS's own crypto libraries from their archives;
# p11-kit and unistring, which ship none, stay shared. libjpeg, libpng and zlib stay shared
# too: they cost a few faults each, and the system's fixes of those decoders keep reaching the
# program. Only the terminal programs do this; the desktop program starts once, and loads
# GnuTLS anyway through libcurl, where a second, static copy could meet the shared one.
#
# Without the archives (a system that ships none), every target links the shared libqpdf.
set(TARNWICK_STATIC_QPDF_LIBRARIES "")
set(_tarnwick_static_found TRUE)
foreach(_name qpdf gnutls hogweed nettle gmp tasn1 idn2)
  find_library(TARNWICK_ARCHIVE_${_name} NAMES lib${_name}.a)
  if(NOT TARNWICK_ARCHIVE_${_name})
    set(_tarnwick_static_found FALSE)
  endif()
  list(APPEND TARNWICK_STATIC_QPDF_LIBRARIES ${TARNWICK_ARCHIVE_${_name}})
endforeach()
find_library(TARNWICK_SHARED_p11kit NAMES p11-kit libp11-kit.so.0)
find_library(TARNWICK_SHARED_unistring NAMES unistring libunistring.so.2)
if(NOT TARNWICK_SHARED_p11kit OR NOT TARNWICK_SHARED_unistring)
  set(_tarnwick_static_found FALSE)
endif()
list(APPEND TARNWICK_STATIC_QPDF_LIBRARIES ${TARNWICK_SHARED_p11kit} ${TARNWICK_SHARED_unistring})

option(TARNWICK_LINK_QPDF_STATICALLY
       "Link qpdf and its crypto libraries from their archives into the terminal programs"
       ${_tarnwick_static_found})
if(TARNWICK_LINK_QPDF_STATICALLY AND NOT _tarnwick_static_found)
  message(FATAL_ERROR "TARNWICK_LINK_QPDF_STATICALLY: the archives of qpdf and GnuTLS's crypto "
                      "libraries (libqpdf-dev, libgnutls28-dev, nettle-dev, libgmp-dev, "
                      "libtasn1-6-dev, libidn2-dev) are missing")
endif()

# Marks `target` to link qpdf statically (when the build does so at all).
function(tarnwick_link_qpdf_statically target)
  set_property(TARGET ${target} PROPERTY TARNWICK_STATIC_QPDF ${TARNWICK_LINK_QPDF_STATICALLY})
endfunction()
