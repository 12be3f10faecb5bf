#include "platform/codec/codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace platform {
namespace {

bool IsAscii(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Where the ASCII run starting at `i` ends; eight bytes at a time.
size_t SkipAscii(std::string_view s, size_t i) noexcept {
  const size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
  }
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// Both directions by table. The tables are filled once from glibc's own
// converter, so every text converts exactly as iconv(3) converts it, without
// its cost per call (a short value paid more for starting the converter than
// for its characters) and at several times its speed on long texts.
struct TGbkTables {
  // A byte above ASCII that is a character of its own (0x80, the euro sign).
  char16_t Single[0x100] = {};
  // GBK pair (lead << 8 | trail) -> code point; 0 where iconv refuses the pair.
  std::unique_ptr<char16_t[]> Decode{new char16_t[0x10000]()};
  // BMP code point -> GBK: a pair (lead << 8 | trail) or one byte; 0 where
  // GBK has no character for it.
  std::unique_ptr<uint16_t[]> Encode{new uint16_t[0x10000]()};

  TGbkTables() {
    FillDecode();
    FillEncode();
  }

  // Runs `in` through iconv item by item, `width` input bytes each; `take`
  // gets each item's index and output. A refused item is skipped.
  template <typename Take>
  static void Each(const char* to, const char* from, const std::string& in, size_t width, Take take) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
      char* dst = out.data();
      size_t dstLeft = out.size();
      const char* start = src;
      size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
      const size_t done = static_cast<size_t>(src - start) / width;
      const size_t first = static_cast<size_t>(start - in.data()) / width;
      take(first, done, std::string_view(out.data(), static_cast<size_t>(dst - out.data())));
      if (rc == static_cast<size_t>(-1) && srcLeft > 0) {
        // The refused item is passed over; the converter starts clean.
        const size_t skip = std::min(srcLeft, width - static_cast<size_t>(src - in.data()) % width);
        src += skip;
        srcLeft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
      }
    }
    iconv_close(cd);
  }

  void FillDecode() {
    // Each byte alone: a lead byte is refused (cut off), a character converts.
    iconv_t cd = iconv_open("UTF-16LE", "GBK");
    if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
    for (int b = 0x80; b <= 0xFF; ++b) {
      char in = static_cast<char>(b), out[8];
      char *src = &in, *dst = out;
      size_t srcLeft = 1, dstLeft = sizeof out;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
      if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && dst - out == 2)
        Single[b] = static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
    }
    iconv_close(cd);
    std::string pairs;
    pairs.reserve(0x8000 * 2);
    for (int lead = 0x80; lead <= 0xFF; ++lead)
      if (!Single[lead])
        for (int trail = 0x40; trail <= 0xFE; ++trail) {  // no other byte ends a pair
        pairs += static_cast<char>(lead);
        pairs += static_cast<char>(trail);
      }
    Each("UTF-16LE", "GBK", pairs, 2, [&](size_t first, size_t count, std::string_view out) {
      // Every pair iconv takes is one character of the BMP, two bytes out.
      if (out.size() != count * 2) throw std::runtime_error("GBK table: a pair is not one character");
      for (size_t k = 0; k < count; ++k) {
        const size_t item = first + k;
        const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(out[2 * k]) |
                                                 static_cast<unsigned char>(out[2 * k + 1]) << 8);
        if (u < 0x80 || (u >= 0xD800 && u <= 0xDFFF)) throw std::runtime_error("GBK table: unexpected character");
        Decode[static_cast<unsigned char>(pairs[item * 2]) << 8 | static_cast<unsigned char>(pairs[item * 2 + 1])] = u;
      }
    });
  }

  // The inverse of the decoding; the few characters two codes decode to
  // are asked of iconv, which picks the code they encode to.
  void FillEncode() {
    std::string ambiguous;
    auto put = [&](char16_t u, uint16_t code) {
      if (Encode[u] && Encode[u] != code) {
        ambiguous += static_cast<char>(u & 0xFF);
        ambiguous += static_cast<char>(u >> 8);
      }
      Encode[u] = code;
    };
    for (int b = 0x80; b <= 0xFF; ++b)
      if (Single[b]) put(Single[b], static_cast<uint16_t>(b));
    for (uint32_t code = 0x8000; code <= 0xFFFF; ++code)
      if (Decode[code]) put(Decode[code], static_cast<uint16_t>(code));
    for (size_t k = 0; k + 1 < ambiguous.size(); k += 2) {
      const std::string one = ambiguous.substr(k, 2);
      const char16_t u = static_cast<char16_t>(static_cast<unsigned char>(one[0]) | static_cast<unsigned char>(one[1]) << 8);
      Encode[u] = 0;
      Each("GBK", "UTF-16LE", one, 2, [&](size_t, size_t count, std::string_view out) {
        if (count == 1 && out.size() == 2)
          Encode[u] = static_cast<uint16_t>(static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
        else if (count == 1 && out.size() == 1)
          Encode[u] = static_cast<unsigned char>(out[0]);
      });
    }
  }
};

const TGbkTables& Tables() {
  static const TGbkTables tables;
  return tables;
}

// Output written through a pointer into a string sized for the longest it
// can become, then cut to its length once.
struct TOutput {
  std::string Buf;
  char* P;

  explicit TOutput(size_t size) : Buf(size, '\0'), P(Buf.data()) {}
  std::string Take() {
    Buf.resize(static_cast<size_t>(P - Buf.data()));
    return std::move(Buf);
  }
};

// A BMP character above ASCII; room for three bytes is reserved.
inline char* PutUtf8(char* p, char32_t cp) {
  if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
  } else {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  return p;
}

// Length of a well-formed UTF-8 sequence at the start of `s`, 0 when malformed.
size_t Utf8SequenceLength(std::string_view s, char32_t& cp) {
  auto b = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char c = b(0);
  size_t len;
  if (c < 0x80) { cp = c; return 1; }
  if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
  else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
  else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
  else return 0;
  if (s.size() < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((b(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i) & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

bool IsRawByteChar(char32_t cp) { return cp >= kRawByteBase + 0x80 && cp <= kRawByteBase + 0xFF; }

}  // namespace

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  std::string utf8;
  GbkToUtf8(gbk, utf8);
  return utf8;
}

void GbkToUtf8(std::string_view gbk, std::string& utf8) {
  if (IsAscii(gbk)) {
    utf8.assign(gbk);
    return;
  }
  const TGbkTables& tables = Tables();
  const char16_t* decode = tables.Decode.get();
  const size_t n = gbk.size();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(gbk.data());
  // Room, reserved once and never filled with zeros, for what texts hold:
  // ASCII (one byte each) and characters of two bytes (three at most). A
  // byte standing alone above ASCII gives three; for text full of those
  // the string grows as appending grows it.
  utf8.clear();
  utf8.reserve(n / 2 * 3 + 16);
  // Characters above ASCII are made in a small buffer and appended in
  // pieces; a piece reads at most kPiece bytes, three bytes out for each.
  constexpr size_t kPiece = 1360;
  char piece[kPiece * 3];
  for (size_t i = 0; i < n;) {
    if (in[i] < 0x80) {
      const size_t end = SkipAscii(gbk, i);
      utf8.append(gbk.data() + i, end - i);
      i = end;
      continue;
    }
    // A pair may start at the last byte of the piece: three out for it too.
    const size_t stop = std::min(n, i + kPiece);
    char* p = piece;
    while (i < stop && in[i] >= 0x80) {
      const unsigned char lead = in[i];
      if (const char16_t single = tables.Single[lead]) {
        p = PutUtf8(p, single);
        i += 1;
      } else if (const char16_t u = i + 1 < n ? decode[lead << 8 | in[i + 1]] : 0) {
        p = PutUtf8(p, u);
        i += 2;
      } else {
        // A byte that starts no GBK character: its private-use stand-in.
        p = PutUtf8(p, kRawByteBase + lead);
        i += 1;
      }
    }
    utf8.append(piece, static_cast<size_t>(p - piece));
  }
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  const uint16_t* encode = Tables().Encode.get();
  const size_t n = utf8.size();
  const unsigned char* in = reinterpret_cast<const unsigned char*>(utf8.data());
  TOutput out(n);  // never longer than the UTF-8
  char* p = out.P;
  for (size_t i = 0; i < n;) {
    if (in[i] < 0x80) {
      const size_t end = SkipAscii(utf8, i);
      std::memcpy(p, in + i, end - i);
      p += end - i;
      i = end;
      continue;
    }
    // Three bytes, the form of every Chinese character, are read here; other
    // lengths and anything malformed by the general reader.
    char32_t cp = 0;
    size_t len;
    if (i + 2 < n && (in[i] & 0xF0) == 0xE0 && (in[i + 1] & 0xC0) == 0x80 && (in[i + 2] & 0xC0) == 0x80 &&
        (cp = (in[i] & 0x0Fu) << 12 | (in[i + 1] & 0x3Fu) << 6 | (in[i + 2] & 0x3Fu)) >= 0x800 &&
        (cp < 0xD800 || cp > 0xDFFF))
      len = 3;
    else
      len = Utf8SequenceLength(utf8.substr(i), cp);
    if (len == 0) {
      *p++ = '?';  // a malformed byte on its own
      i += 1;
      continue;
    }
    i += len;
    if (IsRawByteChar(cp)) {
      *p++ = static_cast<char>(cp - kRawByteBase);  // a stand-in becomes its byte again
    } else if (const uint16_t code = cp <= 0xFFFF ? encode[cp] : 0; code >= 0x100) {
      *p++ = static_cast<char>(code >> 8);
      *p++ = static_cast<char>(code & 0xFF);
    } else if (code) {
      *p++ = static_cast<char>(code);
    } else {
      *p++ = '?';  // a character GBK cannot hold, as a whole
    }
  }
  out.P = p;
  return out.Take();
}

}  // namespace platform
