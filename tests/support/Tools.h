#pragma once
// Outside programs that check what we write (pdfinfo, pdftotext ...): their
// standard output, which is UTF-8, and GBK texts turned into UTF-8 to look
// for in it.

#include "platform/codec/qtext.h"

#include <QProcess>
#include <QStringList>

#include <string>

namespace levyra_test {

inline std::string Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return p.readAllStandardOutput().toStdString();
}

inline std::string Utf8(const std::string& gbk) { return platform::toQ(gbk).toUtf8().toStdString(); }

}  // namespace levyra_test
