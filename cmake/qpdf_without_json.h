// Included first in every clang compilation that uses qpdf (see Clang.cmake): takes the place
// of <qpdf/JSON.hh>, which clang cannot compile in C++20 and later.
#pragma once
#define JSON_HH
class JSON;
