// Destinations given by name, written out where they are used. A link or an action may name its
// destination instead of giving it; the name is looked up in the document's catalog, and a
// document that loses its catalog (every input of a merge but the one whose catalog is kept)
// loses what its names lead to, or has them answered by another document's names of the same
// spelling (pdfTeX names its anchors "page.1", "section.1"... in every document).
//
// Engine-internal (includes qpdf). Functions keep no state; each works on one document on the
// calling thread.
#pragma once

#include <vector>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

namespace tarnwick::engine::detail {

// Replaces each destination name that `pages` use with the explicit destination (an array whose
// first element is the page) that the document's names give it: the "Dest" of the pages'
// annotations and the "D" of GoTo actions in an annotation's "A" and "AA", in a page's "AA",
// and in the actions that follow any of them through "Next". A name (a name object or a string)
// is looked up in the catalog's "Dests" dictionary and in the "Dests" name tree of its "Names",
// a value that is a dictionary giving its "D". A name the document does not give, or that gives
// no array, stays as it is.
// The work is in proportion to the document, whatever its shape: each name-tree node, page,
// annotation and action is visited once (a shared or looping tree or chain costs no more), and
// the name tree is read only when a name is used. Throws qpdf's exceptions.
void write_out_named_destinations(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages);

}  // namespace tarnwick::engine::detail
