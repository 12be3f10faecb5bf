#pragma once
// A small block-cipher family: DES (FIPS 46) with 8-byte blocks, and the
// string operations of 64-bit block ciphers (ECB, PKCS #5 filler).
//
// Byte order: the 8 bytes of a block and of the key are read as one
// little-endian 64-bit number whose most significant bit is DES's bit 1, and
// the result is stored back the same way. That is standard DES with the bytes
// of key, block and result reversed; texts enciphered by the engine depend on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/exceptions.h"

namespace folium {

class TBlockCipher {
 public:
  virtual ~TBlockCipher() = default;
  virtual int32_t KeySize() const = 0;
  virtual int32_t BlockSize() const = 0;
};

class T64BitBlockCipher : public TBlockCipher {
 public:
  int32_t BlockSize() const override { return 8; }
  virtual void EncryptBlock(const uint8_t* in, uint8_t* out) const = 0;
  virtual void DecryptBlock(const uint8_t* in, uint8_t* out) const = 0;

  // (length div 8 + 1) * 8 bytes: whole blocks each on its own, then the rest
  // completed with the filler 8 - rest (a whole block of 8 when nothing is left).
  std::string EncryptString(std::string_view plain) const;
  // Raises "Ciphertext is not a multiple of %d bytes." for an empty text or a
  // broken length, and "Invalid padding." when the filler is not 1..8 or its
  // bytes differ (a wrong key or damaged data; never silently cut).
  std::string DecryptString(std::string_view cipher) const;
};

class TDESCipher : public T64BitBlockCipher {
 public:
  // Raises "Key must be at least %d bytes long." below 8 bytes; only the first
  // 8 are used.
  TDESCipher(const void* key, std::size_t keyLen);
  explicit TDESCipher(std::string_view key) : TDESCipher(key.data(), key.size()) {}

  int32_t KeySize() const override { return 8; }
  void EncryptBlock(const uint8_t* in, uint8_t* out) const override;
  void DecryptBlock(const uint8_t* in, uint8_t* out) const override;

  // Standard DES on one 64-bit block (bit 1 is the most significant), without
  // the engine's byte order; the block operations are built on it.
  uint64_t Encrypt64(uint64_t block) const { return Crypt(block, false); }
  uint64_t Decrypt64(uint64_t block) const { return Crypt(block, true); }

 private:
  uint64_t Crypt(uint64_t block, bool decrypt) const;
  std::array<uint64_t, 16> FRoundKeys{};  // 48 bits each
};

}  // namespace folium
