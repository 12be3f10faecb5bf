#include "platform/codec/codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace platform {
namespace {

bool IsAscii(std::string_view s) noexcept {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A growing output that is cut to its length once, at the end: iconv writes
// straight into it, so a long text is converted in one call instead of
// restarting glibc's converter each time a small buffer fills.
struct TOutput {
  std::string Buf;
  size_t Used = 0;

  char* End() { return Buf.data() + Used; }
  size_t Free() const { return Buf.size() - Used; }
  void Reserve(size_t n) {
    if (Free() < n) Buf.resize(std::max(Buf.size() * 2, Used + n));
  }
  void Put(char c) {
    Reserve(1);
    Buf[Used++] = c;
  }
  std::string Take() {
    Buf.resize(Used);
    return std::move(Buf);
  }
};

// One converter per direction and thread; iconv_open is far too slow per call.
class Converter {
 public:
  // `growth`: output bytes per input byte that are enough for any valid text.
  Converter(const char* to, const char* from, size_t growth) : cd_(iconv_open(to, from)), growth_(growth) {
    if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts as much of `in` as possible onto `out`. Returns the number of
  // bytes consumed; stops at the first byte iconv rejects.
  size_t Convert(std::string_view in, TOutput& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
      out.Reserve(srcLeft * growth_ + 4);
      char* dst = out.End();
      size_t dstLeft = out.Free();
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.Used = static_cast<size_t>(dst - out.Buf.data());
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) break;
    }
    return in.size() - srcLeft;
  }

 private:
  iconv_t cd_;
  size_t growth_;
};

// A raw-byte stand-in: three bytes, EF 9E/9F xx.
void AppendRawByte(TOutput& out, unsigned char byte) {
  const char32_t cp = kRawByteBase + byte;
  out.Put(static_cast<char>(0xE0 | (cp >> 12)));
  out.Put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out.Put(static_cast<char>(0x80 | (cp & 0x3F)));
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
  thread_local Converter conv("UTF-8", "GBK", 2);
  TOutput out;
  out.Buf.resize(gbk.size() * 2 + 16);  // what Convert asks for: no second allocation
  while (!gbk.empty()) {
    gbk.remove_prefix(conv.Convert(gbk, out));
    if (gbk.empty()) break;
    AppendRawByte(out, static_cast<unsigned char>(gbk.front()));
    gbk.remove_prefix(1);
  }
  return out.Take();
}

std::string Utf8ToGbk(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local Converter conv("GBK", "UTF-8", 1);
  TOutput out;
  out.Buf.resize(utf8.size() + 16);
  // iconv stops at a malformed byte and at a character GBK lacks; each
  // becomes "?" (a malformed byte on its own, a whole character at once).
  auto convertRun = [&](std::string_view run) {
    while (!run.empty()) {
      run.remove_prefix(conv.Convert(run, out));
      if (run.empty()) break;
      char32_t cp = 0;
      out.Put('?');
      run.remove_prefix(std::max<size_t>(1, Utf8SequenceLength(run, cp)));
    }
  };
  // Raw-byte stand-ins (EF 9E/9F xx) become their bytes again; iconv never
  // sees them. Only their lead byte is searched for.
  size_t start = 0;
  for (size_t i = utf8.find('\xEF'); i != std::string_view::npos; i = utf8.find('\xEF', i)) {
    char32_t cp = 0;
    const size_t len = Utf8SequenceLength(utf8.substr(i), cp);
    if (len == 0 || !IsRawByteChar(cp)) {
      ++i;
      continue;
    }
    convertRun(utf8.substr(start, i - start));
    out.Put(static_cast<char>(cp - kRawByteBase));
    i += len;
    start = i;
  }
  convertRun(utf8.substr(start));
  return out.Take();
}

}  // namespace platform
