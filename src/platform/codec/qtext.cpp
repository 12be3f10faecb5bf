/*
 * Converts between the engine's GBK strings and Qt's QString by way of UTF-8, using GbkToUtf8 and
 * Utf8ToGbk.
 */
#include "platform/codec/qtext.h"

#include "platform/codec/codec.h"

namespace platform {

QString toQ(std::string_view gbk) {
  std::string utf8 = GbkToUtf8(gbk);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string fromQ(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return Utf8ToGbk(std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

}  // namespace platform
