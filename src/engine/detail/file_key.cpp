#include "detail/file_key.h"

#include <array>
#include <string>

#include <qpdf/QPDFCryptoProvider.hh>

#include "detail/qpdf_support.h"

namespace tarnwick::engine::detail {
namespace {

// A stream the key has to decrypt: one that is not stored in the clear whatever the key (the
// cross-reference stream, and metadata which the document may leave unencrypted) and whose
// first filter makes noise fail to decode: Flate checks a header and the code lengths of every
// block, where an LZW decoder takes most noise as codes.
bool is_encrypted_compressed(QPDFObjectHandle object) {
  if (!object.isStream()) return false;
  QPDFObjectHandle dict = object.getDict();
  QPDFObjectHandle type = dict.getKey("/Type");
  if (type.isNameAndEquals("/XRef") || type.isNameAndEquals("/Metadata")) return false;
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isArray()) {
    if (filter.getArrayNItems() == 0) return false;
    filter = filter.getArrayItem(0);
  }
  return filter.isNameAndEquals("/FlateDecode");
}

// "/Perms" is 16 bytes of one AES-256 block, encrypted without chaining; bytes 9 to 11 of the
// clear block are "adb" whatever the permissions, so they test the key alone (qpdf's own check
// also compares the permission bits, which a writer may set apart from "/P" without harm).
bool perms_marker_matches(QPDF& pdf, const std::string& key) {
  QPDFObjectHandle perms = pdf.getTrailer().getKey("/Encrypt").getKey("/Perms");
  if (!perms.isString() || key.size() != 32) return false;
  std::string block = perms.getStringValue();
  if (block.size() < 16) return false;
  std::array<unsigned char, 16> in{};
  std::array<unsigned char, 16> out{};
  std::array<unsigned char, 16> unused_chain{};  // the providers copy it even without chaining
  for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<unsigned char>(block[i]);
  auto aes = QPDFCryptoProvider::getImpl();
  aes->rijndael_init(false, reinterpret_cast<const unsigned char*>(key.data()), key.size(), false,
                     unused_chain.data());
  aes->rijndael_process(in.data(), out.data());
  aes->rijndael_finalize();
  return out[9] == 'a' && out[10] == 'd' && out[11] == 'b';
}

// Noise passes Flate's header check about once in a thousand tries and then fails within its
// first blocks, so a few streams that all fail say the key is wrong; the first that decodes
// says it is right. A decoded megabyte is enough.
constexpr int kStreamsTried = 8;
constexpr uint64_t kDecodeProbe = 1 << 20;

bool some_stream_decodes(QPDF& pdf) {
  int tried = 0;
  for (QPDFObjectHandle object : pdf.getAllObjects()) {
    if (!is_encrypted_compressed(object)) continue;
    const BoundedDecode decoded = decode_within(object, qpdf_dl_generalized, kDecodeProbe, nullptr);
    if (decoded.decoded || decoded.overflowed) return true;
    if (++tried == kStreamsTried) break;
  }
  return false;
}

}  // namespace

bool file_key_decrypts(QPDF& pdf) {
  int revision = 0;
  int permissions = 0;
  if (!pdf.isEncrypted(revision, permissions) || revision < 5) return true;
  if (perms_marker_matches(pdf, pdf.getEncryptionKey())) return true;
  return some_stream_decodes(pdf);
}

}  // namespace tarnwick::engine::detail
