#pragma once
// Outside programs that check what we write (pdfinfo, pdftotext ...): their
// standard output, which is UTF-8, and GBK texts turned into UTF-8 to look
// for in it.

#include "platform/codec/qtext.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <string>

namespace levyra_test {

// Only a hang guard: a loaded machine may slow a tool down many times over.
inline constexpr std::chrono::seconds kToolBound = std::chrono::minutes(3);

// A tool that cannot be started, does not finish within the bound or
// crashes fails the test, naming the tool (one that hangs is ended); its
// output is then empty.
inline std::string Tool(const QString& program, const QStringList& args, std::chrono::seconds bound = kToolBound) {
  const std::string command = (QStringList{program} + args).join(QLatin1Char(' ')).toStdString();
  const int ms = static_cast<int>(std::chrono::milliseconds(bound).count());
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(ms)) {
    ADD_FAILURE() << "the tool did not start: " << command << ": " << p.errorString().toStdString();
    return {};
  }
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished(-1);
    ADD_FAILURE() << "the tool did not finish within " << bound.count() << " s: " << command;
    return {};
  }
  if (p.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << "the tool crashed: " << command;
    return {};
  }
  return p.readAllStandardOutput().toStdString();
}

inline std::string Utf8(const std::string& gbk) { return platform::toQ(gbk).toUtf8().toStdString(); }

}  // namespace levyra_test
