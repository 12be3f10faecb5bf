#pragma once
// The string cipher the engine keeps short secrets with in its text files
// (report-server passwords, a task's protection record): DES over the text,
// written as upper-case hexadecimal.
//
// Its 8-byte key is a setting, looked up in this order:
//   1. $LEVYRA_DES_KEY, 16 hexadecimal digits;
//   2. Key in section [DES] of cipher.ini in the program folder;
//   3. DefaultDesKeyHex.
// Texts enciphered under one key cannot be read under another.

#include <string>
#include <string_view>

namespace folium {

inline constexpr std::string_view DefaultDesKeyHex = "F1DFBC9B79573413";
inline constexpr const char* DesKeyEnvVar = "LEVYRA_DES_KEY";
inline constexpr const char* DesKeyIniFile = "cipher.ini";

// The key bytes from the setting above. A setting that is not 16 hexadecimal
// digits raises ("不合法的字符:%s", "Key must be at least %d bytes long.")
// rather than falling back, so nothing is ever enciphered under a key the
// user did not mean.
std::string DesStringKey();
// The key bytes from one ini file (the default when the file or entry is missing).
std::string DesStringKeyFromIni(const std::string& iniFileName);
// 16 hexadecimal digits to 8 key bytes, with the same checks.
std::string DesKeyFromHex(std::string_view hex);

std::string DesEncryptHex(std::string_view text);
// Raises "不合法的字符:%s" for a character that is not a hexadecimal digit and
// "Ciphertext is not a multiple of %d bytes." for an empty or broken length.
std::string DesDecryptHex(std::string_view hex);

// The same under an explicit key.
std::string DesEncryptHex(std::string_view text, std::string_view key);
std::string DesDecryptHex(std::string_view hex, std::string_view key);

}  // namespace folium
