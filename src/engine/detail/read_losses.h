// What reading a document may have cost it. qpdf never fails an object it cannot read: it warns
// and puts null in the object's place, also when the allocation of the object failed. A document
// read with such a hole still saves, prints its page count and compresses, so the hole is looked
// for before anything is done with the document.
//
// Engine-internal. Functions keep no state; each works on one document on the calling thread.
#pragma once

#include <qpdf/QPDF.hh>

#include "base/result.h"
#include "detail/document.h"

namespace tarnwick::engine::detail {

// invalid_pdf "The PDF has no readable pages": the one text of a document whose pages are all
// out of reach.
Error no_readable_pages();

// Checks a document whose objects have all been resolved (parse_memory with
// Resolve::everything) and whose warnings nothing has taken yet (it takes them), for a caller
// that uses it as `use` says.
// Errors: Error::out_of_memory() when an object could not be read for want of memory;
// for Use::saving only, invalid_pdf "Page {n} could not be read: object {number} {generation}:
// {reason}" when a page listed by the page tree, or an object that the page reaches, was read
// as null in place of what the file holds, or the page tree refers to an object that does not
// exist ("not found"); invalid_pdf "Page {n} could not be read: object {number} {generation}: page
// tree nested more than 256 levels deep" when a page lies below the walk's depth (see
// visit_page_slots; the object is the page, or the node that lists it inline, and without
// either the text has no "object" part); no_readable_pages() when the page tree lists kids but
// no page can be reached, also when every page lies too deep. Damage that qpdf repaired, and
// holes in objects that no page reaches, pass. A page below the walk's depth is refused for
// Use::reading too: unlike a lost one, it is in the file, and a count without it would be wrong.
Status check_nothing_lost(QPDF& pdf, Use use);

}  // namespace tarnwick::engine::detail
