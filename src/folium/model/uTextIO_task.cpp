// Task definition text: the reader and the writer.

#include "folium/base/filefunc.h"
#include "folium/base/stmfunc.h"
#include "folium/base/strfunc.h"
#include "folium/model/uTextIO.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

namespace {

// Reads the value of the entry called name from a text whose entries are separated by sep: CR LF
// for head and report blocks, ";" for the one-line records. v starts empty, so the result is ''
// unless loadValue fills it.
std::string Entry(std::string_view text, std::string_view name, std::string_view sep = CRLF) {
  std::string v;
  loadValue(text, name, v, sep, "=");
  return v;
}

// Hands every line after the current position to proc until one equals closeTag exactly. The close
// tag is consumed but not passed on, and a close tag with spaces around it does not match.
template <class F>
void ForEachLine(rtl::TStream& s, std::string_view closeTag, F&& proc) {
  for (;;) {
    std::string line = StreamReadLine(s);
    if (line == closeTag) return;
    proc(line);
  }
}

}  // namespace

// ===========================================================================
// Reader

TAbstractTaskLoader::TAbstractTaskLoader() = default;
TAbstractTaskLoader::~TAbstractTaskLoader() = default;

// The whole file is read into memory first. The position is reset to 0 because LoadFromStream
// reads from the current position.
rtl::TObject* TAbstractTaskLoader::LoadFromFile(const std::string& fileName) {
  rtl::TMemoryStream m;
  m.LoadFromFile(fileName);
  m.SetPosition(0);
  return LoadFromStream(m);
}

// FTask is cleared before reading, so a failure before CreateTask leaves nothing to abandon. The
// head is read first; then every non-empty line up to the stream's end is dispatched as a
// top-level tag.
rtl::TObject* TAbstractTaskLoader::LoadFromStream(rtl::TStream& stream) {
  FStream = &stream;
  FTask = nullptr;
  try {
    ReadHead();
    while (stream.Position() < stream.Size()) {
      const std::string line = StreamReadLine(stream);
      if (!line.empty()) ProcessTag(line);
    }
  } catch (...) {
    // Both fields are cleared before AbandonTask, so the loader keeps no pointer to the abandoned
    // object. The error is then rethrown: a failed load never returns null.
    rtl::TObject* task = FTask;
    FTask = nullptr;
    FStream = nullptr;
    if (task) AbandonTask(task);
    throw;
  }
  // On success the task goes to the caller and the loader forgets the stream and the task, so the
  // same loader can be used again.
  rtl::TObject* task = FTask;
  FTask = nullptr;
  FStream = nullptr;
  return task;
}

// The first line must be exactly "<head>" and the ID entry must equal TaskDefID, or the load fails
// as a format error. CreateTask runs only after both checks pass, so a foreign file never creates
// a task. OnHead also receives the whole head text.
void TAbstractTaskLoader::ReadHead() {
  ReadHeadSection("非法任务格式！", [this] {
    if (StreamReadLine(*FStream) != "<head>") throw rtl::Exception("");
    const std::string head = StreamReadUntil(*FStream, "</head>", false);
    if (Entry(head, "ID") != TaskDefID) throw rtl::Exception("");
    FTask = CreateTask();
    if (!FTask) throw rtl::Exception("不能创建任务对象！");
    OnHead(Entry(head, "guid"), Entry(head, "majorVersion"), head, Entry(head, "caption"), Entry(head, "name"),
           Entry(head, "minorVersion"));
  });
}

// Sections this reader does not know are read up to their own close tag and passed on whole, so a
// descendant can keep them for the next save.
void TAbstractTaskLoader::ProcessTag(const std::string& line) {
  if (IsTag(line, "<calcItem>")) {
    ReadCalcItems();
  } else if (IsTag(line, "<relationTask>")) {
    ReadRelationTasks();
  } else if (IsTag(line, "<option>")) {
    OnOptions(StreamReadUntil(*FStream, "</option>", false));
  } else if (IsTag(line, "<reports>")) {
    ReadReports();
  } else {
    const std::string content = StreamReadUntil(*FStream, GetCloseTag(line), false);
    OnUnknownSection(line, content);
  }
}

// Each non-empty line is one calc item made of ";"-separated entries. hz is unescaped to undo the
// EscapeStr the writer applies, and an md that is not a number becomes 0.
void TAbstractTaskLoader::ReadCalcItems() {
  ForEachLine(*FStream, "</calcItem>", [this](const std::string& line) {
    if (line.empty()) return;
    TCalcItem item;
    item.nm = Entry(line, "nm", ";");
    item.zz = Entry(line, "zz", ";");
    item.hz = UnescapeStr(Entry(line, "hz", ";"));
    item.md = rtl::StrToIntDef(Entry(line, "md", ";"), 0);
    item.grp = Entry(line, "grp", ";");
    OnCalcItem(item);
  });
}

void TAbstractTaskLoader::ReadRelationTasks() {
  ForEachLine(*FStream, "</relationTask>", [this](const std::string& line) {
    if (line.empty()) return;
    OnRelationTask(TRelationTaskInfo{Entry(line, "guid", ";"), Entry(line, "alias", ";"),
                                     Entry(line, "majorVersion", ";"), Entry(line, "caption", ";"),
                                     Entry(line, "bbqtype", ";")});
  });
}

// Only lines that are "<report>" after trimming open a report; any other line up to "</reports>"
// is ignored. Each block is read up to "</report>" as CR LF entries, and the name is upper-cased.
void TAbstractTaskLoader::ReadReports() {
  ForEachLine(*FStream, "</reports>", [this](const std::string& raw) {
    if (!IsTag(rtl::Trim(raw), "<report>")) return;
    const std::string c = StreamReadUntil(*FStream, "</report>", false);
    OnReport(TTaskReportEntry{rtl::UpperCase(Entry(c, "name")), Entry(c, "type"), Entry(c, "caption"),
                              Entry(c, "alias"), Entry(c, "grp"), Entry(c, "fn")});
  });
}

// The default hooks do nothing, so a descendant overrides only the ones it needs.
void TAbstractTaskLoader::OnCalcItem(const TCalcItem&) {}
void TAbstractTaskLoader::OnHead(const std::string&, const std::string&, const std::string&, const std::string&,
                                 const std::string&, const std::string&) {}
void TAbstractTaskLoader::OnRelationTask(const TRelationTaskInfo&) {}
void TAbstractTaskLoader::OnReport(const TTaskReportEntry&) {}
void TAbstractTaskLoader::OnOptions(const std::string&) {}
void TAbstractTaskLoader::OnUnknownSection(const std::string&, const std::string&) {}
void TAbstractTaskLoader::AbandonTask(rtl::TObject*) {}

// ===========================================================================
// Writer

TAbstractTaskSaver::TAbstractTaskSaver() = default;
TAbstractTaskSaver::~TAbstractTaskSaver() = default;

void TAbstractTaskSaver::SaveToFile(const std::string& fileName, rtl::TObject* task) {
  SaveTextFile(fileName, [&](rtl::TStream& s) { SaveToStream(s, task); });
}

// The Reset guard clears FStream and FTask when this method exits, also when it throws, so
// Stream() and Task() are valid only inside the hooks called from here. Prepare runs before any
// Get or Iterate hook.
void TAbstractTaskSaver::SaveToStream(rtl::TStream& stream, rtl::TObject* task) {
  FStream = &stream;
  FTask = task;
  struct Reset {
    TAbstractTaskSaver* s;
    ~Reset() {
      s->FStream = nullptr;
      s->FTask = nullptr;
    }
  } reset{this};
  Prepare(stream, task);

  // The head starts from the descendant's headText (valid, bbqType), and setValue replaces or adds
  // the five named entries. ID and version are written on lines of their own, before that text.
  TTaskHeadValues h = GetHeadValues();
  std::string head = h.headText;
  setValue(head, "guid", h.guid);
  setValue(head, "majorVersion", h.majorVersion);
  setValue(head, "minorVersion", h.minorVersion);
  setValue(head, "name", h.name);
  setValue(head, "caption", h.caption);
  StreamWriteLine(stream, "<head>");
  StreamWriteLine(stream, "ID=" + std::string(TaskDefID));
  StreamWriteLine(stream, "version=" + std::string(DefVersion));
  StreamWriteLine(stream, head);
  StreamWriteLine(stream, "</head>");
  StreamWriteLine(stream, "");

  // One line per item. hz goes through EscapeStr; the reader's UnescapeStr undoes it.
  StreamWriteLine(stream, "<calcItem>");
  IterateCalcItems([&stream](const TCalcItem& it) {
    std::string t;
    setValue(t, "nm", it.nm, ";", "=");
    setValue(t, "zz", it.zz, ";", "=");
    setValue(t, "hz", EscapeStr(it.hz), ";", "=");
    setValueInt(t, "md", it.md, ";", "=");
    setValue(t, "grp", it.grp, ";", "=");
    StreamWriteLine(stream, t);
  });
  StreamWriteLine(stream, "</calcItem>");
  StreamWriteLine(stream, "");

  StreamWriteLine(stream, "<relationTask>");
  IterateRelationTasks([&stream](const TRelationTaskInfo& r) {
    std::string t;
    setValue(t, "guid", r.guid, ";", "=");
    setValue(t, "alias", r.alias, ";", "=");
    setValue(t, "majorVersion", r.majorVersion, ";", "=");
    setValue(t, "caption", r.caption, ";", "=");
    setValue(t, "bbqtype", r.bbqtype, ";", "=");
    StreamWriteLine(stream, t);
  });
  StreamWriteLine(stream, "</relationTask>");
  StreamWriteLine(stream, "");

  // The option section is left out when its text is empty, but the blank separator line is written
  // either way.
  const std::string options = GetOptionText();
  if (!options.empty()) {
    StreamWriteLine(stream, "<option>");
    StreamWriteLine(stream, options);
    StreamWriteLine(stream, "</option>");
  }
  StreamWriteLine(stream, "");

  StreamWriteLine(stream, "<reports>");
  IterateReports([&stream](const TTaskReportEntry& r) {
    std::string t;
    setValue(t, "name", r.name);
    setValue(t, "type", r.type);
    setValue(t, "caption", r.caption);
    setValue(t, "alias", r.alias);
    setValue(t, "grp", r.grp);
    // Only the last path part is kept and placed under "_Reports\". For example, a file name of
    // "D:\t\X.rpt" is stored as "_Reports\X.rpt".
    std::string folder = r.fn;
    setValue(t, "fn", "_Reports\\" + SplitAtLastChar(folder, '\\'));
    StreamWriteLine(stream, "<report>");
    StreamWriteLine(stream, t);
    StreamWriteLine(stream, "</report>");
  });
  StreamWriteLine(stream, "</reports>");
  StreamWriteLine(stream, "");

  // Extra sections come last, after the blank line that follows "</reports>".
  WriteExtraSections();
}

void TAbstractTaskSaver::Prepare(rtl::TStream&, rtl::TObject*) {}
void TAbstractTaskSaver::WriteExtraSections() {}

}  // namespace folium
