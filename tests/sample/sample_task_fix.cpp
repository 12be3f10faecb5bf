// Brings the sample task's definition files into the writers' own form:
// every postfix text compiled from its infix text by our compiler, then every
// report and the task saved again. Run after tests/sample/make_sample.py:
//   sample_task_fix data/sample

#include <cstdio>
#include <fstream>
#include <string>

#include "rtl/exceptions.h"
#include "sample_io.h"

namespace {

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  if (!f) throw rtl::Exception("cannot write " + path.string());
}

}  // namespace

constexpr const char* kUsage =
    "usage: sample_task_fix <task folder>\n"
    "Compiles every formula of the task's definition files into its postfix\n"
    "form and writes every report and Task.TSK back in the writers' own form.\n"
    "It rewrites the folder in place: give it data/sample after\n"
    "tests/sample/make_sample.py, never an installed task.\n";

int main(int argc, char** argv) {
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  try {
    sample::SampleTask t;
    t.Load(argv[1]);
    for (const sample::FormulaRef& f : sample::AllFormulas(t)) {
      try {
        *f.hz = sample::CompileFor(t, f.report, *f.zz);
      } catch (rtl::Exception& e) {
        e.SetMessage(f.where + " " + *f.zz + ": " + e.Message());
        throw;
      }
    }
    for (std::size_t i = 0; i < t.reports.size(); ++i) WriteFile(t.reportFiles[i], sample::SaveReportText(*t.reports[i]));
    WriteFile(t.dir / "Task.TSK", sample::SaveTaskText(*t.task));
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return 1;
  }
  return 0;
}
