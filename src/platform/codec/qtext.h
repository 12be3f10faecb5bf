#pragma once
// GBK <-> QString at the Qt edge. Never build a QString from a narrow literal
// directly: narrow literals are GBK bytes.

#include <QString>

#include <string>
#include <string_view>

namespace platform {

QString toQ(std::string_view gbk);
std::string fromQ(const QString& text);

}  // namespace platform
