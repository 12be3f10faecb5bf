/*
 * Tests the tax edit core. It covers splitting audit messages into error lines, input-error
 * bookkeeping, the second-calc report list, and TTaxEditCore's open, save, close, audit and import
 * paths. The fixture opens the sample VAT return in a temporary work folder and attaches a
 * FakeEditorBook that records each call the core makes as a string, so tests compare call
 * sequences. ShowBox is replaced by a lambda that logs every box text and answers by box kind from
 * answers_, or IDOK when no answer is set. TearDown drops the core first and then clears the
 * global state, so each test starts from a fresh setup.
 */
#include "tax/ui/U_TaxEdit.h"

#include "FakeEditorBook.h"

#include "platform/fs/path.h"
#include "rtl/exceptions.h"
#include "support/Files.h"
#include "support/DataTemplate.h"
#include "support/SampleTaxpayer.h"
#include "support/TempDir.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_PubFunc.h"
#include "tax/core/U_RIPool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using folium::TFoliumAuditInfo;

// SplitErrorParts cuts only at the full-width semicolon, so "a；b；" gives three parts with an empty
// last one. BuildErrorLines then makes one line per part of each audit message and each input
// error.
TEST(ErrorList, PartsAndSelfCells) {
  using V = std::vector<std::string>;
  struct Case {
    std::string message;
    V parts;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a；b；", {"a", "b", ""}},  // two parts each followed by the separator: three lines
      {"；", {"", ""}},
      {"a;b", {"a;b"}},  // an ASCII semicolon does not cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(tax::SplitErrorParts(c.message), c.parts);
  }

  // The stub answers only C5, with "100", so %self.C5% in a message becomes "合计100不对" in the first
  // expected line.
  class Cells : public tax::IReportInstance {
   public:
    void GetCellValue(const std::string& cell, int32_t, std::string& value) override {
      value = cell == "C5" ? "100" : "";
    }
  } cells;
  TFoliumAuditInfo a;
  a.Message = "合计%self.C5%不对；请核对";
  TFoliumAuditInfo b;
  b.Message = "第二条";
  tax::TInputErrors inputs;
  inputs.Add({"R", "B3", -1, "填写内容不符合规则：x；y"});
  // The expected lines are a's two parts, b's single part, then the input error's two parts.
  const auto lines = tax::BuildErrorLines({a, b}, inputs, &cells);
  ASSERT_EQ(lines.size(), 5u);
  const char* texts[] = {"合计100不对", "请核对", "第二条", "填写内容不符合规则：x", "y"};
  // Kind 0 marks audit lines, with FIndex as the audit's position in the list (b is 1). Kind 1
  // marks input-error lines, with FIndex as the input error's position.
  const int kinds[] = {0, 0, 0, 1, 1}, indexes[] = {0, 0, 1, 0, 0};
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].FText, texts[i]);
    EXPECT_EQ(lines[i].FGuide.FKind, kinds[i]);
    EXPECT_EQ(lines[i].FGuide.FIndex, indexes[i]);
  }
}

// Entries are keyed by report, cell and row. A repeated key adds nothing and keeps the first
// message: the row-5 entry still reads "y" after the deletion.
TEST(InputErrors, OnePerCellAndRowsFollowDeletions) {
  tax::TInputErrors errors;
  errors.Add({"P", "A4", 3, "x"});
  errors.Add({"P", "A4", 5, "y"});
  errors.Add({"P", "A4", 5, "again"});  // one per report, cell and row
  errors.Add({"Q", "A4", 5, "other report"});
  ASSERT_EQ(errors.Count(), 3);
  // DeleteRow drops P's row-3 error and moves P's later rows up by one, so 5 becomes 4. Q's row 5
  // is untouched and ends up second.
  errors.DeleteRow("P", 3);
  ASSERT_EQ(errors.Count(), 2);
  EXPECT_EQ(errors[0].FRow, 4);
  EXPECT_EQ(errors[0].FMessage, "y");
  EXPECT_EQ(errors[1].FRow, 5);
  // Remove must use the shifted row 4, not the original 5.
  errors.Remove("P", "A4", 4);
  EXPECT_EQ(errors.Count(), 1);
}

// Only exact ids are accepted: "F21" fails although "F210" passes, and the empty id fails.
TEST(SecondCalc, ListedReports) {
  EXPECT_TRUE(tax::NeedsSecondCalc("SDSHZNSFZJGSDSFPB"));
  EXPECT_TRUE(tax::NeedsSecondCalc("F210"));
  EXPECT_TRUE(tax::NeedsSecondCalc("SDSJAFZ_2"));
  EXPECT_FALSE(tax::NeedsSecondCalc("F21"));
  EXPECT_FALSE(tax::NeedsSecondCalc("ZZSXGM"));
  EXPECT_FALSE(tax::NeedsSecondCalc(""));
}

// NullCellFlag "1" marks a not-null failure, which blocks saving outright in SavePipeline. The
// default "0" leaves the failure to be judged by its kind.
TFoliumAuditInfo Failure(const char* kind, const char* message, const char* notNull = "0") {
  TFoliumAuditInfo a;
  a.Kind = kind;
  a.Message = message;
  a.NullCellFlag = notNull;
  return a;
}

class TaxEditCore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The report lives under the "w" work folder of the temp dir. SavePipeline later writes that
    // folder's CONFIG rules.
    report_ = levyra_test::OpenSampleVatReturn(tmp_.path() / "w");
    ASSERT_NE(report_, nullptr);
    report_->FTaskBook = &book_;
    core_ = std::make_unique<tax::TTaxEditCore>(*report_, book_);
    // Box kind 2 is the yes/no confirmation in these tests and kind 3 is the close question. Any
    // kind without an entry in answers_ gets IDOK.
    core_->ShowBox = [this](std::string_view text, int kind) {
      boxes_.push_back(std::string(text));
      const auto at = answers_.find(kind);
      return at == answers_.end() ? tax::IDOK : at->second;
    };
  }
  // The core is reset while report_ and book_ still exist. The globals are then cleared so
  // configuration read by one test does not reach the next.
  void TearDown() override {
    core_.reset();
    if (report_) report_->FTaskBook = nullptr;
    tax::FreeGlobal();
    tax::GlobalParts() = {};
    tax::ReportServices() = {};
  }

  levyra_test::TempDir tmp_;
  levyra_test::FakeEditorBook book_;
  tax::TReportInfo* report_ = nullptr;
  std::unique_ptr<tax::TTaxEditCore> core_;
  std::vector<std::string> boxes_;
  std::map<int, int> answers_;
};

// A new instance is snapshotted before it is calculated. It stays editable and unmodified, so
// CloseQuery returns true without showing a box.
TEST_F(TaxEditCore, NewInstanceOpensCalculatedAndClosesWithoutAsking) {
  core_->Open();
  EXPECT_EQ(book_.calls, (std::vector<std::string>{"snapshot", "calc"}));
  EXPECT_FALSE(book_.readOnly);
  EXPECT_FALSE(core_->Modified());
  EXPECT_TRUE(core_->CloseQuery());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(TaxEditCore, SavePipeline) {
  struct Case {
    const char* name;
    std::vector<TFoliumAuditInfo> audits;
    bool inputError;
    int confirm;  // the answer to the confirmation
    bool saved;
    std::vector<std::string> boxes;
  } cases[] = {
      {"clean", {}, false, tax::IDYES, true, {"保存成功！"}},
      {"input error blocks", {}, true, tax::IDYES, false, {"请修改以下错误再进行保存！"}},
      {"not-null failure blocks",
       {Failure(folium::kReasonAuditKind, "必填", "1")}, false, tax::IDYES, false, {"请修改以下错误再进行保存！"}},
      {"logic failure, No", {Failure(folium::kLogicAuditKind, "不平")}, false, tax::IDNO, false,
       {"报表不符合规则，是否继续保存？"}},
      {"logic failure, Yes", {Failure(folium::kLogicAuditKind, "不平")}, false, tax::IDYES, true,
       {"报表不符合规则，是否继续保存？", "保存成功！"}},
      {"reasonableness only", {Failure(folium::kReasonAuditKind, "偏高")}, false, tax::IDNO, true,
       {"报表不符合规则，但不影响申报，请根据提示信息对数据进行核对。请注意，实际申报结果，以税务局最终确认为准。",
        "保存成功！"}},
  };
  // Rules are read once per work folder, so the file comes first.
  fs::create_directories(tmp_.path() / "w" / "CONFIG" / "XML_CONTROL");
  // The rule CharType:N on ZZSXGM.C5 makes entering "x" there an input error.
  levyra_test::WriteBytes(tmp_.path() / "w" / "CONFIG" / "XML_CONTROL" / "EditControl.ini",
                          "[ZZSXGM]\r\nC5=CharType:N\r\n");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case resets the state to new and builds a new core, so saved flags and error lines do
    // not carry over. ShowBox has to be installed again on each new core.
    report_->SetState(tax::kStateNew);
    core_ = std::make_unique<tax::TTaxEditCore>(*report_, book_);
    core_->ShowBox = [this](std::string_view text, int kind) {
      boxes_.push_back(std::string(text));
      const auto at = answers_.find(kind);
      return at == answers_.end() ? tax::IDOK : at->second;
    };
    boxes_.clear();
    book_.calls.clear();
    book_.audits = c.audits;
    answers_ = {{2, c.confirm}};
    // Marking the core modified makes Save run the full pipeline.
    core_->SetModified(true);
    if (c.inputError) {
      core_->CellEdit("ZZSXGM", "x", -1, "C5");
      ASSERT_EQ(core_->InputErrors().Count(), 1);
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0], "填写内容不符合规则：允许输入的类型：数字；");
      boxes_.clear();
    }
    // Save(true) shows the result box. With false, as in the next test, no success box is
    // expected.
    EXPECT_EQ(core_->Save(true), c.saved);
    EXPECT_EQ(boxes_, c.boxes);
    // A successful save moves the state from new to not-audited. A refused save leaves it new.
    EXPECT_EQ(report_->FState, c.saved ? tax::kStateNotAudited : tax::kStateNew);
    EXPECT_EQ(core_->Saved(), c.saved);
    EXPECT_EQ(core_->Modified(), !c.saved);
    // calculated once, audited, and the snapshot renewed after a save
    std::vector<std::string> calls{"calc", "audit"};
    const auto& lines = core_->ErrorLines();
    calls.push_back(lines.empty() ? "highlight-" : "highlight+");
    if (!lines.empty()) calls.push_back(lines[0].FGuide.FKind == 0 ? "show 0+" : "locate ZZSXGM.C5:-1");
    if (c.saved) calls.insert(calls.end(), {"save", "snapshot"});
    EXPECT_EQ(book_.calls, calls);
  }
}

TEST_F(TaxEditCore, InputErrorsListedAfterAuditLinesAndMarked) {
  fs::create_directories(tmp_.path() / "w" / "CONFIG" / "XML_CONTROL");
  // MaxLen:2 with a Hint makes the hint the message after the rule prefix when "1234" is entered.
  levyra_test::WriteBytes(tmp_.path() / "w" / "CONFIG" / "XML_CONTROL" / "EditControl.ini",
                          "[ZZSXGM]\r\nC5=MaxLen:2;Hint:两位以内\r\n");
  book_.audits = {Failure(folium::kLogicAuditKind, "C5=%self.C5%；不平")};
  core_->CellEdit("ZZSXGM", "1234", -1, "C5");
  EXPECT_FALSE(core_->Save(false));
  const auto& lines = core_->ErrorLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].FText, "填写内容不符合规则：两位以内");
  book_.calls.clear();
  // Selecting an input-error line locates its cell, and deselecting clears the highlight.
  core_->SelectLine(2, true);
  core_->SelectLine(2, false);
  EXPECT_EQ(book_.calls, (std::vector<std::string>{"locate ZZSXGM.C5:-1", "highlight-"}));
  // A valid entry removes the error.
  core_->CellEdit("ZZSXGM", "12", -1, "C5");
  EXPECT_EQ(core_->InputErrors().Count(), 0);
}

TEST_F(TaxEditCore, DiscardRestoresTheSnapshot) {
  core_->Open();
  core_->SetModified(true);
  book_.calls.clear();
  // Kind 3 is the close question: Cancel keeps the window open. No discards the changes by
  // restoring the snapshot and recalculating, and the state stays new.
  answers_ = {{3, tax::IDCANCEL}};
  EXPECT_FALSE(core_->CloseQuery());
  answers_ = {{3, tax::IDNO}};
  EXPECT_TRUE(core_->CloseQuery());
  EXPECT_EQ(book_.calls, (std::vector<std::string>{"restore", "calc"}));
  EXPECT_EQ(report_->FState, tax::kStateNew);
}

TEST_F(TaxEditCore, AuditedInstanceIsReadOnlyAndIgnoresChanges) {
  report_->SetState(tax::kStateAudited);
  core_->Open();
  // An audited instance opens read-only, and SetModified(true) is ignored.
  EXPECT_TRUE(book_.readOnly);
  core_->SetModified(true);
  EXPECT_FALSE(core_->Modified());
  bool allowed = true;
  // On this read-only instance CanEditCell leaves allowed as the caller passed it, both for true
  // and for false.
  core_->CanEditCell("ZZSXGM", allowed, 2, true, "C5");  // formula release only for editable instances
  EXPECT_TRUE(allowed);
  allowed = false;
  core_->CanEditCell("ZZSXGM", allowed, 2, true, "C5");
  EXPECT_FALSE(allowed);
}

TEST_F(TaxEditCore, AuditMarksTheInstance) {
  report_->SetState(tax::kStateNotAudited);
  // A logic failure makes Audit ask via kind 2. No leaves the state unchanged, while Yes marks the
  // instance audited, makes the book read-only and shows the success box.
  book_.audits = {Failure(folium::kLogicAuditKind, "不平")};
  answers_ = {{2, tax::IDNO}};
  EXPECT_FALSE(core_->Audit());
  EXPECT_EQ(report_->FState, tax::kStateNotAudited);
  answers_ = {{2, tax::IDYES}};
  EXPECT_TRUE(core_->Audit());
  EXPECT_EQ(report_->FState, tax::kStateAudited);
  EXPECT_TRUE(book_.readOnly);
  EXPECT_EQ(boxes_.back(), "审核成功！");
}

// The invoice-detail XML import: the file's head must name the taxpayer and
// the instance's period; the export schedule reads its own node paths for
// the import only, also when the import fails.
TEST_F(TaxEditCore, InvoiceDetailXmlImport) {
  // The id is restored at the end. FXmlNode is checked against its configured value after every
  // case.
  const std::string id = report_->FReportId;
  const std::string configured = report_->FSetting->FXmlNode;
  // Switching the id to ZZSFBY2_CKTS makes ImportInvoiceXml check the head and use the
  // invoice-detail node paths.
  report_->FReportId = "ZZSFBY2_CKTS";
  const std::string from = report_->GetPeriodFirstDay(), to = report_->GetPeriodLastDay();
  struct TCase {
    std::string taxpayer, from, to;
    bool throws, imported;
  };
  const std::string own = tax::G_Global->FTaxpayerId;
  // The cases are: matching head; a different taxpayer; an end date equal to the start; a matching
  // head whose import throws.
  const TCase cases[] = {
      {own, from, to, false, true},
      {"350100000000002", from, to, false, false},
      {own, from, from, false, false},
      {own, from, to, true, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.taxpayer + " " + c.to + (c.throws ? " throws" : ""));
    const fs::path native = tmp_.path() / "fpmx.xml";
    levyra_test::WriteBytes(native, "<taxML><bqFpmxxx><head><publicHead><pyrsbh>" + c.taxpayer +
                                        "</pyrsbh><sssq><rqQ>" + c.from + "</rqQ><rqZ>" + c.to +
                                        "</rqZ></sssq></publicHead></head></bqFpmxxx></taxML>");
    answers_[2] = tax::IDYES;
    // The file dialog must be asked to skip its own check, as the core checks the head itself.
    core_->SelectXmlFile = [&](std::string& file, bool skipCheck) {
      EXPECT_TRUE(skipCheck);
      file = platform::FromNativePath(native.string());
      return true;
    };
    std::string nodeDuringImport;
    // This records the node setting in effect while importing. It stays empty when the head check
    // stops the import before this call.
    core_->ImportXmlFile = [&](const std::string&) {
      nodeDuringImport = report_->FSetting->FXmlNode;
      if (c.throws) throw rtl::Exception("bad file");
      return true;
    };
    boxes_.clear();
    bool ok = false;
    if (c.throws) {
      // The exception propagates to the caller, yet the check below still finds the configured
      // node restored.
      EXPECT_THROW(core_->ImportInvoiceXml(), rtl::Exception);
    } else {
      ok = core_->ImportInvoiceXml();
    }
    EXPECT_EQ(ok, c.imported);
    if (c.imported) {
      EXPECT_TRUE(core_->Imported() && core_->Modified());
    }
    EXPECT_EQ(report_->FSetting->FXmlNode, configured);
    // Every case shares the same start date, so only the taxpayer id and the end date decide the
    // head check.
    const bool headOk = c.taxpayer == own && c.to == to;
    EXPECT_EQ(nodeDuringImport, headOk ? "taxML,bqFpmxxx,head;taxML,bqFpmxxx,body,zzsFpmxxx,item;"
                                         "taxML,bqFpmxxx,body,zzsFphjxx"
                                       : "");
    if (!headOk) {
      EXPECT_EQ(boxes_, std::vector<std::string>{"导入报文中的纳税人识别号或者所属期起/止不正确，导入失败！"});
    } else if (c.imported) {
      EXPECT_EQ(boxes_.back(), "导入成功！");
    }
  }
  report_->FReportId = id;
}

// The test import with the direct-import flag runs every node path of the
// setting in turn and answers with the last one's result.
TEST_F(TaxEditCore, DirectTestImportRunsEachNodePath) {
  // With the direct-import flag, TestImport splits FXmlNode at ';' and calls CallImportData once
  // per path.
  report_->FSetting->FDirectImport = true;
  report_->FSetting->FXmlNode = "a,b;c,d";
  core_->SelectXmlFile = [](std::string& file, bool) {
    file = "x.xml";
    return true;
  };
  std::vector<std::string> nodes;
  tax::ReportServices().CallImportData = [&](tax::TReportInfo&, const std::string&, const std::string&,
                                             const std::string& node) {
    nodes.push_back(node);
    // Only the second call succeeds, so a true result shows that the last path's answer is the one
    // returned.
    return nodes.size() == 2;
  };
  EXPECT_TRUE(core_->TestImport(true));
  EXPECT_EQ(nodes, (std::vector<std::string>{"a,b", "c,d"}));
  // With no node paths nothing is imported and the result is false.
  report_->FSetting->FXmlNode.clear();
  nodes.clear();
  EXPECT_FALSE(core_->TestImport(true));
  EXPECT_TRUE(nodes.empty());
}

}  // namespace
