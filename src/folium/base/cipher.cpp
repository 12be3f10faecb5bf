/*
 * Turns text into DES ciphertext written as hexadecimal, and back. The key-less overloads resolve
 * the key again on every call: the environment variable first, then the ini file in the program
 * folder, then the built-in default. Every hex text, key or ciphertext, goes through
 * StrictHexToStr before its length is judged.
 */
#include "folium/base/cipher.h"

#include <cstdlib>

#include "folium/base/strfunc.h"
#include "folium/base/BlockCiphers.h"
#include "platform/fs/folders.h"
#include "platform/fs/path.h"
#include "rtl/IniFiles.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"

namespace folium {

namespace {

// Every digit checked: a stray character must not turn into a zero nibble.
std::string StrictHexToStr(std::string_view hex) {
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const int v = HexDigitValue(hex.substr(i, 1));
    // Two digits fill one byte, high nibble first: for "A3", i=0 leaves 0x0A and i=1 shifts it to
    // 0xA0 and ORs 3, giving 0xA3. An odd last digit is still checked but lands in no byte.
    if (i / 2 < out.size()) out[i / 2] = static_cast<char>((out[i / 2] << 4) | v);
  }
  return out;
}

}  // namespace

std::string DesKeyFromHex(std::string_view hex) {
  const std::string trimmed = rtl::Trim(std::string(hex));
  std::string key = StrictHexToStr(trimmed);
  // The digits are converted before the length test, so a bad character is reported ahead of a
  // wrong length.
  if (trimmed.size() != 16) throw rtl::Exception(rtl::Format("Key must be at least %d bytes long.", {8}));
  return key;
}

std::string DesStringKeyFromIni(const std::string& iniFileName) {
  const rtl::TMemIniFile ini(iniFileName);
  return DesKeyFromHex(ini.ReadString("DES", "Key", std::string(DefaultDesKeyHex)));
}

std::string DesStringKey() {
  // A set but empty variable counts as unset and falls through to the ini file.
  if (const char* v = std::getenv(DesKeyEnvVar); v && *v) return DesKeyFromHex(v);
  return DesStringKeyFromIni(platform::FromNativePath(platform::ProgramFolder() / DesKeyIniFile));
}

std::string DesEncryptHex(std::string_view text, std::string_view key) {
  return strToHex(TDESCipher(key).EncryptString(text));
}

std::string DesDecryptHex(std::string_view hex, std::string_view key) {
  const std::string bytes = StrictHexToStr(hex);
  // Only odd lengths are caught here; an empty text or an even length that is not whole blocks is
  // left to DecryptString.
  if (hex.size() % 2 != 0) throw rtl::Exception(rtl::Format("Ciphertext is not a multiple of %d bytes.", {8}));
  return TDESCipher(key).DecryptString(bytes);
}

std::string DesEncryptHex(std::string_view text) { return DesEncryptHex(text, DesStringKey()); }

std::string DesDecryptHex(std::string_view hex) { return DesDecryptHex(hex, DesStringKey()); }

}  // namespace folium
