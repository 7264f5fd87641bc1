/*
 * Computes a SHA-256 digest incrementally with OpenSSL's EVP interface: the constructor creates
 * and initialises a context, add feeds bytes, and finish_hex finalises it into lowercase
 * hexadecimal. Any OpenSSL failure throws std::runtime_error.
 */
#include "detail/digest.h"

#include <openssl/evp.h>

#include <array>
#include <stdexcept>

namespace tarnwick::updater::detail {

struct Sha256::State {
  EVP_MD_CTX* context = nullptr;
};

namespace {

[[noreturn]] void digest_failed() {
  throw std::runtime_error("SHA-256 digest could not be computed");
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>()) {
  state_->context = EVP_MD_CTX_new();
  if (state_->context == nullptr ||
      EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1) {
    // The context may be null or only allocated here; it is freed before throwing because the
    // destructor does not run when a constructor throws.
    EVP_MD_CTX_free(state_->context);
    digest_failed();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(state_->context); }

void Sha256::add(std::string_view bytes) {
  if (EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()) != 1) digest_failed();
}

std::string Sha256::finish_hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(state_->context, digest.data(), &length) != 1) digest_failed();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High nibble first: byte 0xA3 gives "a3".
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 0x0F];
  }
  return text;
}

}  // namespace tarnwick::updater::detail
