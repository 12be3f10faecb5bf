/*
 * Writes the data package sent to the report server: a plain-text head, then the structure and the
 * data through a zlib writer when Packed is set. Every line goes through Line into FOutput, which
 * MakeToStream switches from the raw stream to the compressor after the head and back at the end.
 * WriteStructure records each kept report's cell types in FCellTypes by report index. WriteUnit
 * then writes one user element per unit, and FieldText uses those types to clean and check each
 * value. OnFilterReport is asked about every report, once for the structure and once for each
 * unit. CurrentUnit is null during the structure pass, which lets a filter tell the two passes
 * apart.
 */
#include "folium/facade/uRpDataPackage.h"

#include "folium/base/filefunc.h"
#include "folium/facade/netfiles.h"
#include "folium/base/strfunc.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

#include <zlib.h>

namespace folium {

namespace {

// A zlib stream (header, deflate data, checksum) written through to another
// stream; Finish ends it.
class TZlibWriter : public rtl::TStream {
 public:
  // deflateInit produces the zlib-wrapped format, with a header and a trailing checksum. An
  // initialisation failure raises before any byte is written.
  explicit TZlibWriter(rtl::TStream& target) : FTarget(target) {
    if (deflateInit(&FZ, Z_DEFAULT_COMPRESSION) != Z_OK) throw rtl::Exception("zlib error");
  }
  // Frees the deflate state whether or not Finish ran.
  ~TZlibWriter() override { deflateEnd(&FZ); }

  // Write-only: any read raises.
  int64_t Read(void*, int64_t) override { throw rtl::Exception("Stream read error"); }
  // All input is consumed before returning, because Pump loops until deflate leaves unused output
  // space. That is why the full count is reported.
  int64_t Write(const void* buffer, int64_t count) override {
    FZ.next_in = static_cast<Bytef*>(const_cast<void*>(buffer));
    FZ.avail_in = static_cast<uInt>(count);
    Pump(Z_NO_FLUSH);
    return count;
  }
  // Only a position query is answered: the count of uncompressed bytes taken so far. Every real
  // seek returns -1.
  int64_t Seek(int64_t offset, uint16_t origin) override {
    return offset == 0 && origin == rtl::soFromCurrent ? static_cast<int64_t>(FZ.total_in) : -1;
  }
  // Must follow the last Write. Without it the stream lacks its final block and checksum.
  void Finish() { Pump(Z_FINISH); }

 private:
  // Each pass offers a 16 KB buffer. A buffer filled to the end may mean more output is pending,
  // so the loop repeats. On Z_FINISH it also repeats until deflate reports the stream's end.
  void Pump(int flush) {
    unsigned char out[16384];
    int rc;
    do {
      FZ.next_out = out;
      FZ.avail_out = sizeof out;
      rc = deflate(&FZ, flush);
      if (rc == Z_STREAM_ERROR) throw rtl::Exception("zlib error");
      // Writes only the bytes produced in this pass, which may be none.
      FTarget.WriteBuffer(out, static_cast<int64_t>(sizeof out - FZ.avail_out));
    } while (FZ.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  }

  rtl::TStream& FTarget;
  z_stream FZ{};
};

// Numeric types here are only 'I' and 'N', whose "err" text FieldText blanks.
bool IsNumericType(char type) { return type == 'I' || type == 'N'; }

// One value for a comma-separated line.
std::string LineValue(const std::string& text) {
  // Escapes first, then quotes when a quote or comma remains. For example, a,b becomes "a,b", and
  // a value without either character is written bare.
  std::string v = EscapeStr(text);
  if (v.find('"') != std::string::npos || v.find(',') != std::string::npos) v = rtl::AnsiQuotedStr(v, '"');
  return v;
}

}  // namespace

void TRpMakeDataPackage::MakeToFile(const std::string& fileName) {
  // Creates or truncates the file. The stream object closes it when leaving scope, including when
  // MakeToStream raises.
  rtl::TFileStream file(StreamFileName(fileName), rtl::fmCreate);
  MakeToStream(file);
}

// Each setValue adds one name=value entry. Task must be set, which MakeToStream checks before
// calling this.
std::string TRpMakeDataPackage::GetHeadInfo() {
  std::string text;
  setValue(text, "guid", Task->getGuid());
  setValue(text, "majorVersion", Task->getMajorVersion());
  setValue(text, "userid", Task->getRegId());
  setValue(text, "username", Task->getRegName());
  setValue(text, "caption", Task->getCaption());
  setValue(text, "bbq", Task->getCurrentBbq());
  return text;
}

// Every line ends with CR LF, whether it goes to the raw stream or to the compressor.
void TRpMakeDataPackage::Line(const std::string& text) {
  FOutput->WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
  FOutput->WriteBuffer("\r\n", 2);
}

void TRpMakeDataPackage::CheckCancel() {
  if (Progress) Progress->CheckCancel();
}

// Without a filter no report is skipped.
bool TRpMakeDataPackage::Skipped(IReport& report) {
  bool skip = false;
  if (OnFilterReport) OnFilterReport(*this, report, skip);
  return skip;
}

void TRpMakeDataPackage::MakeToStream(rtl::TStream& stream) {
  if (!Task) throw rtl::Exception("no task");
  // Resets per-build state so the same builder can be used again.
  FUserCount = 0;
  FUnit = nullptr;
  FBbq = Task->getCurrentBbq();
  // One slot per report index. Reports skipped during the structure pass keep an empty slot.
  FCellTypes.assign(static_cast<size_t>(Task->getReportCount()), {});
  FOutput = &stream;
  Line("<head>");
  Line(std::string("ID=") + kDataPackageId);
  Line("version=3.0");
  // An unpacked package gets an empty format value.
  Line(std::string("format=") + (Packed ? "zip" : ""));
  const std::string head = GetHeadInfo();
  // A trailing CR LF is cut because Line adds its own, which avoids a blank line before the
  // closing tag.
  if (!head.empty()) Line(endWith(head, "\r\n") ? head.substr(0, head.size() - 2) : head);
  Line("</head>");

  // The head has already gone to the raw stream, and only what follows is compressed.
  std::unique_ptr<TZlibWriter> zip;
  if (Packed) {
    zip = std::make_unique<TZlibWriter>(stream);
    FOutput = zip.get();
  }
  WriteStructure();
  Line("<data>");
  // Units in the iterator's order. A null item ends the loop early.
  while (Units && Units->HasNext()) {
    const auto* unit = static_cast<const TBbh*>(Units->Next());
    if (!unit) break;
    WriteUnit(*unit);
    // One step per unit, with a cancel check after each one. Cancellation surfaces as whatever
    // CheckCancel raises.
    if (Progress) {
      Progress->StepIt(0);
      Progress->CheckCancel();
    }
  }
  Line("</data>");
  // Finish must run while the compressor is still FOutput. The compressor object itself is
  // released at the end of scope.
  if (zip) zip->Finish();
  FOutput = &stream;
  // Raised only after the whole package is written, so the output holds a complete package with no
  // users. UserCount stays readable for the caller.
  if (FUserCount == 0) throw rtl::Exception(kNothingPacked);
}

void TRpMakeDataPackage::WriteStructure() {
  Line("<structure>");
  // Writes the cells as name/type/len/id, joined by commas. For example, "A1/N/12/3,A2/C/20/4"
  // describes two cells.
  for (int32_t i = 0, n = Task->getReportCount(); i < n; ++i) {
    IntfPtr<IReport> report = Task->getReportbyIndex(i);
    if (!report || Skipped(*report)) continue;
    Line("<report name=" + report->getName() + " type=" + report->getType() + ">");
    Line("hash=" + report->getStructureHash());
    std::string cells;
    // Indexed by the report's own position, which matches FCurrentReport set in WriteUnit.
    auto& types = FCellTypes[static_cast<size_t>(i)];
    types.clear();
    for (int32_t c = 0, m = report->getDataCellCount(); c < m; ++c) {
      const TRpDataCellInfo info = report->getDataCellInfoByIndex(c);
      if (c > 0) cells += ",";
      cells += info.name + "/" + std::string(1, info.type) + "/" + std::to_string(info.len) + "/" +
               std::to_string(info.id);
      types.push_back({info.type, info.len, info.name});
    }
    Line("cells=" + cells);
    Line("</report>");
  }
  Line("</structure>");
}

void TRpMakeDataPackage::WriteUnit(const TBbh& unit) {
  IntfPtr<IReport> xxb = Task->getXxb();
  IntfPtr<IReportData> info = xxb ? xxb->getData() : nullptr;
  // A unit with no record in the unit-info report for the period is left out completely and not
  // counted.
  if (!info || !info->seekBbh(FBbq, unit.id, unit.type_)) return;
  ++FUserCount;
  FUnit = &unit;
  const std::string option = info->getOption();
  std::string attrs;
  setValue(attrs, "id", unit.id, " ");
  setValue(attrs, "name", unit.name, " ");
  setValue(attrs, "bbq", FBbq, " ");
  setValue(attrs, "type", unit.type_, " ");
  setValue(attrs, "upid", unit.upid, " ");
  // shtag is the first character of the record's option, or "0" when the option is empty.
  setValue(attrs, "shtag", option.empty() ? std::string("0") : option.substr(0, 1), " ");
  Line("<user " + attrs + ">");
  for (int32_t i = 0, n = Task->getReportCount(); i < n; ++i) {
    IntfPtr<IReport> report = Task->getReportbyIndex(i);
    // Set before the skip test so FieldText always reads the slot of the report being written.
    FCurrentReport = i;
    if (!report || Skipped(*report)) continue;
    if (report->isReport2())
      WritePlanar(*report, unit);
    else
      WriteFixed(*report, unit);
  }
  Line("</user>");
  // FUnit points into the iterator's storage, so it is cleared as soon as the unit is done.
  FUnit = nullptr;
}

std::string TRpMakeDataPackage::FieldText(IReportData& data, IReport& report, int32_t field, const TBbh& unit) {
  std::string text = data.getStringByIndex(field);
  const auto& types = FCellTypes[static_cast<size_t>(FCurrentReport)];
  // A field beyond the structure's cells has no recorded type and is only escaped.
  if (field < static_cast<int32_t>(types.size())) {
    const TCellType& type = types[static_cast<size_t>(field)];
    if (type.Type == 'C') {
      // A cut double-byte character at the end is dropped.
      size_t i = 0;
      while (i < text.size()) {
        if (rtl::IsGBKLeadByte(text[i]) && i + 1 == text.size()) {
          text.pop_back();
          break;
        }
        i += rtl::CharLenAt(text, i);
      }
      // The length check counts bytes against the declared length and raises, naming the unit,
      // report and cell.
      if (static_cast<int32_t>(text.size()) > type.Len)
        throw rtl::Exception(rtl::Format("在读取%s户的%s表的%s表元的数据时，发现它的长度大于%d个字符",
                                         {unit.id, report.getName(), type.Name, type.Len}));
    } else if (IsNumericType(type.Type) && rtl::SameText(rtl::Trim(text), "err")) {
      // Numeric text "err", in any case and with surrounding spaces, is written as empty.
      text.clear();
    }
  }
  return LineValue(text);
}

// One line holds every field, each followed by a comma. Memo fields leave an empty slot there and
// follow as cell elements. For example, with field 1 a memo, the line is "v0,,v2,".
void TRpMakeDataPackage::WriteFixed(IReport& report, const TBbh& unit) {
  CheckCancel();
  IntfPtr<IReportData> data = report.getData();
  if (!data || !data->seekBbh(FBbq, unit.id, unit.type_)) return;
  Line("<report name=" + report.getName() + " type=" + report.getType() + " shtag=" + data->getShTag() +
       " batch=" + rtl::Trim(data->getStringByName("BATCH")) + " index=" +
       rtl::Trim(data->getStringByName("INDEX")) + ">");
  std::string line;
  std::vector<int32_t> memos;
  for (int32_t f = 0, n = data->getFieldCount(); f < n; ++f) {
    if (report.IsMemoDataCell(f)) {
      memos.push_back(f);
    } else {
      line += FieldText(*data, report, f, unit);
    }
    line += ",";
  }
  Line(line);
  for (const int32_t f : memos) {
    const std::string value = data->getStringByIndex(f);
    // Empty memos get no cell element, so the empty slot alone stands for them.
    if (value.empty()) continue;
    const auto& types = FCellTypes[static_cast<size_t>(FCurrentReport)];
    // Takes the name from the structure when the field is known there, and otherwise from the
    // report.
    const std::string name =
        f < static_cast<int32_t>(types.size()) ? types[static_cast<size_t>(f)].Name : report.getDataCellInfoByIndex(f).name;
    Line("<cell name=" + name + " length=" + std::to_string(value.size()) + ">");
    Line(value);
    Line("</cell>");
  }
  Line("</report>");
}

// One line per record: the fields, then shtag, hjtag and option. When no record is found, no
// report element is written.
void TRpMakeDataPackage::WritePlanar(IReport& report, const TBbh& unit) {
  CheckCancel();
  IntfPtr<IReportData2> data = report.getData2();
  if (!data || !data->seekBbh(FBbq, unit.id, unit.type_, true) || !data->First()) return;
  Line("<report name=" + report.getName() + " type=" + report.getType() + " batch=" +
       rtl::Trim(data->getStringByName("BATCH")) + " index=" + rtl::Trim(data->getStringByName("INDEX")) + ">");
  do {
    CheckCancel();
    std::string line;
    for (int32_t f = 0, n = data->getFieldCount(); f < n; ++f) line += FieldText(*data, report, f, unit) + ",";
    line += data->getShTag() + "," + data->getHjTag() + "," + data->getOption();
    Line(line);
  } while (data->next());
  Line("</report>");
}

}  // namespace folium
