// Whether the file key of a decrypted AES-256 document is the document's own. For revisions 5
// and 6 the password is checked against "/U" or "/O", but the file key is then unwrapped from
// "/UE" or "/OE": a damaged "/UE" lets the right password through and yields a key that turns
// every string and stream into noise, which the reader never notices and a save would write out
// as if whole. Older revisions derive the key from the password itself, so an accepted
// password always yields the right key.
//
// Engine-internal. Keeps no state; works on one document on the calling thread.
#pragma once

#include <qpdf/QPDF.hh>

namespace tarnwick::engine::detail {

// False when `pdf` was decrypted with an AES-256 key (revision 5 or 6) that does not decrypt it:
// "/Perms", decrypted with the key, lacks the marker every writer puts there, and none of the
// first compressed streams the key should decrypt decodes either (so a "/Perms" that alone is
// damaged does not refuse a document the key reads). True for every other document, unencrypted
// ones included. Throws what qpdf throws for a document it cannot read.
bool file_key_decrypts(QPDF& pdf);

}  // namespace tarnwick::engine::detail
