#pragma once
// Small network helpers: URL texts and host addresses. Texts are GBK bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// Letters A-Z, a-z and digits stay, a blank becomes "+", every other byte
// (each byte of a GBK character too) "%XX" with upper-case hex digits.
std::string UrlEncodeStr(std::string_view text);

// A path holding "://" as it is; an empty base gives the path; otherwise the
// base with exactly one "/" at its end, then the path without leading "/".
std::string CombineUrl(std::string_view base, std::string_view path);

// The first IPv4 address of the host as "a.b.c.d"; '' when it does not
// resolve.
std::string GetHostIp(const std::string& host);

// Whether the host lies on this computer's network: it resolves to
// 127.0.0.1, or its address agrees with this computer's up to the last ".".
// False when either name does not resolve.
bool IsLocalNetHost(const std::string& host);

// A zlib stream inflated; raises "数据解压失败!" for a damaged stream and
// when the result would grow beyond limit bytes.
std::string InflateZlib(std::string_view packed, size_t limit);

}  // namespace platform
