// The SHA-256 digest the updater checks downloads against. Thread-safe: no shared state; one
// digest is fed by one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarnwick::updater::detail {

// A digest fed piece by piece, so that a download is hashed as it is written instead of being
// read back whole. Only a broken crypto library makes it fail; it throws std::runtime_error
// then, which the download task reports as its failure.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void add(std::string_view bytes);

  // The digest of everything added, as 64 lower-case hexadecimal digits. Ends the digest:
  // nothing may be added afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarnwick::updater::detail
