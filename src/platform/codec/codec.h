#pragma once
// GBK <-> UTF-8, the one place where the system's texts change encoding.
//
// Every std::string in the engine and the application holds GBK bytes.
// Conversion is lossless for any byte string: a byte that does not start a
// valid GBK character (a lone lead byte, 0xFF, a truncated pair) becomes the
// private-use character U+F700 + byte, and converting back yields the byte
// again. Going the other way, a character GBK cannot hold and a malformed
// UTF-8 byte both become "?", as the platform's own conversion did.

#include <string>
#include <string_view>

namespace platform {

// Private-use characters that stand for bytes GBK cannot decode.
inline constexpr char32_t kRawByteBase = 0xF700;

std::string GbkToUtf8(std::string_view gbk);
// The same into `utf8` (which `gbk` must not view), replacing its contents;
// its capacity is kept, so a string used again converts short texts without
// allocating.
void GbkToUtf8(std::string_view gbk, std::string& utf8);
std::string Utf8ToGbk(std::string_view utf8);

}  // namespace platform
