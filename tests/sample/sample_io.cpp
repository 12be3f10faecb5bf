#include "sample_io.h"

#include <fstream>
#include <sstream>

#include "folium/base/stmfunc.h"
#include "folium/base/strfunc.h"
#include "platform/fs/path.h"
#include "rtl/AnsiText.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace sample {

using namespace folium;

std::string RecCell::Name() const { return std::string(1, static_cast<char>('A' + col)) + std::to_string(row + 1); }

const RecCell* RecReport::DataCell(const std::string& name) const {
  for (const auto& c : cells)
    if (IsDataKind(c->kind) && rtl::SameText(c->Name(), name)) return c.get();
  return nullptr;
}

const RecCell* RecReport::CellAt(int32_t row, int32_t col) const {
  for (const auto& c : cells)
    if (row >= c->row && row < c->row + c->rowSpan && col >= c->col && col < c->col + c->colSpan) return c.get();
  return nullptr;
}

namespace {

class RecLoader : public TAbstractReportLoader {
  RecReport* R() const { return static_cast<RecReport*>(Report()); }

 protected:
  std::unique_ptr<rtl::TObject> CreateReport(const std::string& type) override {
    if (type != "basic" && type != "planar" && type != "xxb") return nullptr;
    auto r = std::make_unique<RecReport>();
    r->type = type;
    return r;
  }
  void OnHead(const std::string& name, const std::string& caption, const std::string&, const std::string& hash,
              const std::string& grp, const std::string& alias) override {
    R()->name = name, R()->caption = caption, R()->hash = hash, R()->grp = grp, R()->alias = alias;
  }
  void OnOptions(const std::string& text) override { R()->options = text; }
  void OnGridSize(int32_t rows, int32_t cols) override { R()->rows = rows, R()->cols = cols; }
  void OnLayout(const TPoint& tl, const std::vector<int32_t>& rh, const std::vector<int32_t>& cw) override {
    R()->topLeft = tl, R()->rowHeights = rh, R()->colWidths = cw;
  }
  void OnCell(int32_t row, int32_t col, int32_t dec, int32_t len, const std::string& props, const std::string& kind,
              const std::string& b, int32_t stl, int32_t rowSpan, int32_t colSpan) override {
    auto c = std::make_unique<RecCell>();
    c->row = row, c->col = col, c->dec = dec, c->len = len, c->props = props, c->kind = kind;
    c->rowSpan = rowSpan, c->colSpan = colSpan;
    c->hasStyle = stl < static_cast<int32_t>(Styles().size());
    if (c->hasStyle) c->style = Styles()[static_cast<std::size_t>(stl)];
    c->borders = ParseCellBorders(b, row, col, rowSpan, colSpan);
    R()->cells.push_back(std::move(c));
  }
  void OnHeader(const TRect& rect, int32_t stl, int32_t dec, int32_t len, const std::string& props,
                const std::string& kind, const std::string& name) override {
    auto h = std::make_unique<RecHeader>();
    h->rect = rect, h->dec = dec, h->len = len, h->props = props, h->kind = kind, h->name = name;
    h->hasStyle = stl < static_cast<int32_t>(Styles().size());
    if (h->hasStyle) h->style = Styles()[static_cast<std::size_t>(stl)];
    R()->headers.push_back(std::move(h));
  }
  void OnAuditItem(const TAuditItem& item) override { R()->audits.push_back(item); }
  void OnFormula(const std::string& name, const std::string&, const TCellExp& e) override {
    R()->formulas.emplace_back(name, e);
  }
  void OnUnknownSection(const std::string& start, const std::string& content) override {
    std::string& p = R()->preserved;
    p += "\r\n" + start + "\r\n" + content;
    if (!endWith(content, CRLF)) p += "\r\n";
    p += GetCloseTag(start);
  }
  void ReadChartSection(const std::string& content) override { R()->charts = content; }
};

class RecSaver : public TAbstractReportSaver {
  RecReport* R() const { return static_cast<RecReport*>(Report()); }

 protected:
  void IterateCells(const TItemProc& proc) override {
    for (auto& c : R()->cells) proc(c.get());
  }
  void IterateHeaders(const TItemProc& proc) override {
    for (auto& h : R()->headers) proc(h.get());
  }
  void IterateAuditItems(const std::function<void(const TAuditItem&)>& proc) override {
    for (auto& a : R()->audits) proc(a);
  }
  void IterateFormulas(const std::function<void(const std::string&, const TCellExp&)>& proc) override {
    for (auto& [n, e] : R()->formulas) proc(n, e);
  }
  void GetGridSize(int32_t& rows, int32_t& cols) override { rows = R()->rows, cols = R()->cols; }
  TCellGeometry GetCellGeometry(rtl::TObject* o) override {
    auto* c = static_cast<RecCell*>(o);
    return {c->row, c->col, c->rowSpan, c->colSpan, c->kind, IsDataKind(c->kind) ? MakeLenText(c->len, c->dec) : ""};
  }
  THeaderGeometry GetHeaderGeometry(rtl::TObject* o) override {
    auto* h = static_cast<RecHeader*>(o);
    return {h->rect, h->name, h->kind, IsDataKind(h->kind) ? MakeLenText(h->len, h->dec) : ""};
  }
  std::string GetStyleText(rtl::TObject* o) override {
    if (auto* c = dynamic_cast<RecCell*>(o)) return c->hasStyle ? StyleRecToText(c->style) : "";
    auto* h = static_cast<RecHeader*>(o);
    return h->hasStyle ? StyleRecToText(h->style) : "";
  }
  std::string GetBorderText(rtl::TObject* o, int32_t side) override {
    const TCellBorders& b = static_cast<RecCell*>(o)->borders;
    const TBorderRec* r[] = {&b.Left, &b.Top, &b.Right, &b.Bottom};
    return BorderRecToText(*r[side]);
  }
  TReportHeadValues GetHeadValues() override {
    return {R()->type, R()->hash, R()->grp, R()->alias, R()->caption, R()->name};
  }
  void GetLayout(TPoint& tl, std::string& rh, std::string& cw) override {
    tl = R()->topLeft;
    for (int32_t v : R()->rowHeights) rh += std::to_string(v) + ";";
    for (int32_t v : R()->colWidths) cw += std::to_string(v) + ";";
  }
  std::string GetOptionText() override { return R()->options; }
  std::string GetCellProps(rtl::TObject* o) override { return static_cast<RecCell*>(o)->props; }
  std::string GetHeaderProps(rtl::TObject* o) override { return static_cast<RecHeader*>(o)->props; }
  void WriteExtraSections() override { StreamWriteLine(Stream(), R()->preserved); }
  std::string GetChartText() override { return PlotwisesSectionText(R()->charts); }
};

class RecTaskLoader : public TAbstractTaskLoader {
  RecTask* T() const { return static_cast<RecTask*>(Task()); }

 protected:
  rtl::TObject* CreateTask() override { return new RecTask; }
  void AbandonTask(rtl::TObject* task) override { delete task; }
  void OnHead(const std::string& guid, const std::string& majorVersion, const std::string& headText,
              const std::string& caption, const std::string& name, const std::string& minorVersion) override {
    std::string v;
    loadValue(headText, "valid", v);
    if (v != "true") throw rtl::Exception("任务不合法,请重新编辑任务!");
    loadValue(headText, "bbqType", v);
    T()->bbqType = std::to_string(rtl::StrToInt(v));
    T()->guid = guid, T()->majorVersion = majorVersion, T()->caption = caption, T()->name = name;
    T()->minorVersion = minorVersion;
  }
  void OnCalcItem(const TCalcItem& item) override { T()->calcItems.push_back(item); }
  void OnRelationTask(const TRelationTaskInfo& info) override { T()->relations.push_back(info); }
  void OnReport(const TTaskReportEntry& e) override { T()->reports.push_back(e); }
  void OnOptions(const std::string& text) override { T()->optionText = text; }
  void OnUnknownSection(const std::string& start, const std::string& content) override {
    if (start == "<rptparams>") {
      T()->rptparams = content;
      return;
    }
    std::string& p = T()->preserved;
    p += "\r\n" + start + "\r\n" + content;
    if (!endWith(content, CRLF)) p += "\r\n";
    p += GetCloseTag(start);
  }
};

class RecTaskSaver : public TAbstractTaskSaver {
  RecTask* T() const { return static_cast<RecTask*>(Task()); }

 protected:
  std::string GetOptionText() override { return T()->optionText; }
  TTaskHeadValues GetHeadValues() override {
    return {"valid=true\r\nbbqType=" + T()->bbqType, T()->guid, T()->majorVersion, T()->minorVersion, T()->name,
            T()->caption};
  }
  void IterateCalcItems(const std::function<void(const TCalcItem&)>& proc) override {
    for (auto& i : T()->calcItems) proc(i);
  }
  void IterateRelationTasks(const std::function<void(const TRelationTaskInfo&)>& proc) override {
    for (auto& i : T()->relations) proc(i);
  }
  void IterateReports(const std::function<void(const TTaskReportEntry&)>& proc) override {
    for (auto& i : T()->reports) proc(i);
  }
  void WriteExtraSections() override {
    StreamWriteLine(Stream(), T()->preserved);
    StreamWriteLine(Stream(),
                    T()->rptparams.empty() ? "" : "<rptparams>\r\n" + T()->rptparams + "\r\n</rptparams>\r\n");
  }
};

}  // namespace

std::unique_ptr<RecReport> LoadReportText(const std::string& text) {
  rtl::TStringStream s(text);
  RecLoader l;
  auto r = l.LoadFromStream(s);
  return std::unique_ptr<RecReport>(static_cast<RecReport*>(r.release()));
}

std::string SaveReportText(RecReport& report) {
  rtl::TStringStream s;
  RecSaver saver;
  saver.SaveToStream(s, &report);
  return s.DataString();
}

std::unique_ptr<RecTask> LoadTaskText(const std::string& text) {
  rtl::TStringStream s(text);
  RecTaskLoader l;
  return std::unique_ptr<RecTask>(static_cast<RecTask*>(l.LoadFromStream(s)));
}

std::string SaveTaskText(RecTask& task) {
  rtl::TStringStream s;
  RecTaskSaver saver;
  saver.SaveToStream(s, &task);
  return s.DataString();
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw rtl::Exception("cannot read " + path.string());
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

void SampleTask::Load(const std::filesystem::path& taskDir) {
  dir = taskDir;
  task = LoadTaskText(ReadFile(dir / "Task.TSK"));
  reports.clear();
  reportFiles.clear();
  for (const TTaskReportEntry& e : task->reports) {
    // The stored name keeps its "\"; the resolver finds it in any letter case.
    const std::filesystem::path file = platform::ResolvePath(dir / platform::ToNativePath(e.fn));
    reportFiles.push_back(file);
    reports.push_back(LoadReportText(ReadFile(file)));
  }
}

RecReport* SampleTask::Find(const std::string& name) const {
  for (const auto& r : reports)
    if (rtl::SameText(r->name, name)) return r.get();
  return nullptr;
}

char SampleChecker::GetCellDataType(const std::string& name) {
  std::string rpt, cell = name;
  if (const auto arrow = name.find("->"); arrow != std::string::npos) {
    rpt = name.substr(0, arrow);
    cell = name.substr(arrow + 2);
  }
  const RecReport* report = FOwn;
  if (!rpt.empty()) {
    report = FTask.Find(rpt);
    if (!report) throw rtl::Exception("报表不存在:" + rpt);
  }
  if (rtl::SameText(cell, "NULL")) return 'Z';
  const std::string rptName = report ? report->name : rpt;
  const RecCell* c = report ? report->DataCell(cell) : nullptr;
  if (!c) throw rtl::Exception(rtl::Format("在报表%s中未找到表元%s", {rptName, cell}));
  switch (c->kind[0]) {
    case 'C':
    case 'M':
    case 'T':
      return 'C';
    default:
      return c->kind[0];
  }
}

std::string CompileFor(const SampleTask& task, const RecReport* report, const std::string& zz) {
  TZz2Hz compiler;
  compiler.SetChecker(MakeIntf<SampleChecker>(task, report));
  return compiler.Compile(zz);
}

std::vector<FormulaRef> AllFormulas(SampleTask& task) {
  std::vector<FormulaRef> v;
  for (auto& r : task.reports) {
    for (auto& [cell, e] : r->formulas) {
      const std::string at = r->name + "->" + cell;
      for (auto [key, exp] : {std::pair{"zz", &e.Exp}, {"cc_zz", &e.Condition}, {"dv_zz", &e.Default}})
        if (!exp->zz.empty()) v.push_back({at + " " + key, r.get(), &exp->zz, &exp->hz});
    }
    int n = 0;
    for (auto& a : r->audits) {
      const std::string at = r->name + " audit " + std::to_string(++n);
      v.push_back({at, r.get(), &a.zz, &a.hz});
      if (!a.lzz.empty()) v.push_back({at + " lzz", r.get(), &a.lzz, &a.lhz});
      if (!a.rzz.empty()) v.push_back({at + " rzz", r.get(), &a.rzz, &a.rhz});
      int k = 0;
      for (auto& b : a.BatchItems) {
        const std::string bat = at + "." + std::to_string(++k);
        v.push_back({bat, r.get(), &b.zz, &b.hz});
        if (!b.lzz.empty()) v.push_back({bat + " lzz", r.get(), &b.lzz, &b.lhz});
        if (!b.rzz.empty()) v.push_back({bat + " rzz", r.get(), &b.rzz, &b.rhz});
      }
    }
  }
  for (auto& c : task.task->calcItems) v.push_back({"calcItem " + c.nm, nullptr, &c.zz, &c.hz});
  return v;
}

}  // namespace sample
