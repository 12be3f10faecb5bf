// Report and task definitions:
//   report_def  a report definition text read into a report of the type its
//               head names, written back and read again;
//   task_def    a task definition text as the Task.TSK of a copy of the
//               sample task folder, the folder opened as a task (without
//               its data) and the task written back.

#include <filesystem>

#include "folium/model/uRpTask.h"
#include "folium/model/urpClass_io.h"
#include "fuzz/fuzz.h"
#include "platform/fs/path.h"

namespace fs = std::filesystem;

namespace {

using namespace levyra_fuzz;

bool RunReport(std::string_view input) {
  return Accepts([&] {
    std::unique_ptr<folium::TReport> report = folium::LoadReportFromText(std::string(input));
    folium::LoadReportFromText(folium::SaveReportToText(*report));
  });
}

bool RunTask(std::string_view input) {
  static const fs::path folder = [] {
    const fs::path copy = ScratchDir() / "task_def";
    fs::copy(SourceDir() / "data" / "sample", copy, fs::copy_options::recursive);
    return copy;
  }();
  WriteScratch("task_def/Task.TSK", input);
  // a saved task writes into its folder only
  const TOutsideWatch watch(folder, folder, input);
  const bool accepted = Accepts([&] {
    folium::TTask task;
    task.LoadFromDir(platform::FromNativePath(folder), nullptr, false, false);
    task.SaveTask();
  });
  watch.Check();
  return accepted;
}

TRegister report({.Name = "report_def",
                  .Entry = RunReport,
                  .Seeds = {"data/sample/_Reports", "tests/data/folium/model/report_in.rpt",
                            "tests/data/folium/model/report_body_text.rpt",
                            "tests/data/folium/model/report_open_quote.rpt"},
                  .Words = {"<head>", "</head>", "<body ", "</body>", "rowCount=", "colCount=", "<layout>", "</layout>",
                            "<cl ", "</cl>", "<hd ", "<stl>", "</stl>", "<border>", "<option>", "</option>",
                            "<audit>", "</audit>", "<exp>", "</exp>", "<plotwises>", "</plotwises>", "<initdata>",
                            "</initdata>", "type=basic", "type=data", "type=planar", "type=xxb", "version=3.0",
                            "r=", "c=", "rs=", "cs=", "stl=", "dec=", "len=", "\\u01", "\r\n", "\""}});

TRegister task({.Name = "task_def",
                .Entry = RunTask,
                .Seeds = {"data/sample/Task.TSK", "tests/data/folium/model/task_in.tsk"},
                .Words = {"<head>", "</head>", "<calcItem>", "</calcItem>", "<relationTask>", "</relationTask>",
                          "<option>", "</option>", "<reports>", "</reports>", "<report>", "</report>", "name=",
                          "type=basic", "type=data", "type=planar", "type=xxb", "fn=_Reports\\", "bbqType=", "guid=",
                          "nm=", "zz=", "hz=", "md=", "grp=", "\\u01", "\r\n"}});

}  // namespace
