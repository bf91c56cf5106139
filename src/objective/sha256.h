#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace powell {

// SHA-256 (FIPS 180-4), enough to tell one build of an objective library
// from another: `sha256sum LIB` prints the same digest.
class Sha256 {
 public:
  Sha256();
  void update(const unsigned char* data, std::size_t size);
  // The digest in lower-case hexadecimal; the object is spent afterwards.
  std::string hexDigest();

 private:
  void compress(const unsigned char* block);

  std::array<std::uint32_t, 8> state_;
  std::array<unsigned char, 64> block_{};
  std::size_t filled_ = 0;
  std::uint64_t totalBytes_ = 0;
};

// The SHA-256 of the file at path in hexadecimal; empty when it cannot be read.
std::string fileSha256(const std::string& path);

}  // namespace powell
