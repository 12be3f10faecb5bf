#pragma once
// Peer tools run on what a test wrote (pdftotext, pdfinfo ...): their
// standard output, UTF-8.

#include <QProcess>
#include <QString>
#include <QStringList>
#include <string>

#include "platform/codec/qtext.h"

namespace levyra_test {

inline std::string Tool(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return p.readAllStandardOutput().toStdString();
}

// A GBK text as UTF-8, to look for in a tool's output.
inline std::string Utf8(const std::string& gbk) { return platform::toQ(gbk).toUtf8().toStdString(); }

}  // namespace levyra_test
