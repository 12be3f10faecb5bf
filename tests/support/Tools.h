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

namespace tool_detail {
// Runs the tool to its end: false, with a failure naming the tool, when it
// cannot be started, does not finish within the bound (it is then ended) or
// crashes.
inline bool Run(QProcess& p, const QString& program, const QStringList& args, std::chrono::seconds bound) {
  const std::string command = (QStringList{program} + args).join(QLatin1Char(' ')).toStdString();
  const int ms = static_cast<int>(std::chrono::milliseconds(bound).count());
  p.start(program, args);
  if (!p.waitForStarted(ms)) {
    ADD_FAILURE() << "the tool did not start: " << command << ": " << p.errorString().toStdString();
    return false;
  }
  if (!p.waitForFinished(ms)) {
    p.kill();
    p.waitForFinished(-1);
    ADD_FAILURE() << "the tool did not finish within " << bound.count() << " s: " << command;
    return false;
  }
  if (p.exitStatus() != QProcess::NormalExit) {
    ADD_FAILURE() << "the tool crashed: " << command;
    return false;
  }
  return true;
}
}  // namespace tool_detail

// The tool's standard output; empty when it failed as above.
inline std::string Tool(const QString& program, const QStringList& args, std::chrono::seconds bound = kToolBound) {
  QProcess p;
  return tool_detail::Run(p, program, args, bound) ? p.readAllStandardOutput().toStdString() : std::string();
}

// The tool's exit code, for a tool that answers by it; -1 when it failed as
// above.
inline int ToolExitCode(const QString& program, const QStringList& args, std::chrono::seconds bound = kToolBound) {
  QProcess p;
  return tool_detail::Run(p, program, args, bound) ? p.exitCode() : -1;
}

inline std::string Utf8(const std::string& gbk) { return platform::toQ(gbk).toUtf8().toStdString(); }

}  // namespace levyra_test
