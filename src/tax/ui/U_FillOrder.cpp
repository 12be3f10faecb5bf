/*
 * Decides whether a tax report may be opened for filling, given the states of the other listed
 * reports. CheckFillOrder tests its rules in a fixed order, and the first rule that matches
 * returns a block carrying a check number, a caption and a message. When no rule matches, it
 * returns a default block. FillOrderInputOf gathers that input from a report and the global state.
 * Its registration-cell and form-selection readers look values up at call time, and yield -1 or an
 * empty string when there is no global state.
 */
#include "tax/ui/U_FillOrder.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string_view>

#include "rtl/StrUtils.h"
#include "tax/core/ReportInfo.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_TaxPeriod.h"

namespace tax {

namespace {

using Ids = std::initializer_list<std::string_view>;

// The match is exact and linear over the few ids given.
bool IsOneOf(std::string_view id, Ids ids) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }
// States 1 to 3 count as filled; state 0, and any other value, does not.
bool Filled(int32_t state) { return state == 1 || state == 2 || state == 3; }
bool NewOrSaved(int32_t state) { return state == 0 || state == 1; }

// Some listed instance of the ids whose state meets the test.
template <class Test>
bool AnyListed(const TFillOrderInput& in, Ids ids, Test test) {
  for (const TListedReport& r : in.Listed)
    if (IsOneOf(r.Id, ids) && test(r.State)) return true;
  return false;
}

// The first listed instance of the id; null when none is listed.
const TListedReport* FirstListed(const TFillOrderInput& in, std::string_view id) {
  for (const TListedReport& r : in.Listed)
    if (r.Id == id) return &r;
  return nullptr;
}

// With no reader, -1 never equals the 1 or 2 that callers compare with, so the rules that depend
// on branch kind do not block.
int32_t Reg(const TFillOrderInput& in, const char* cell) { return in.RegCellInt ? in.RegCellInt(cell) : -1; }
// The D18 cell must equal `d18`, and D19 must be 1 to 3. For example, D18=2 with D19=3 is true,
// and D18=2 with D19=0 is false.
bool BranchKind(const TFillOrderInput& in, int32_t d18) {
  if (Reg(in, "D18") != d18) return false;
  const int32_t d19 = Reg(in, "D19");
  return d19 >= 1 && d19 <= 3;
}

// The annual form selection: the first row whose name (column A) occurs in
// the report's name decides by its column C.
bool FormSelected(const TFillOrderInput& in) {
  // With no reader, every form counts as selected, so check 16 never fires.
  if (!in.FormSelectionCell) return true;
  for (int row = 3; row <= 43; ++row) {
    const std::string name = rtl::Trim(in.FormSelectionCell("A" + std::to_string(row)));
    // Blank names are skipped. A name matches when it occurs anywhere in the display name, so the
    // first such row among rows 3 to 43 decides.
    if (name.empty() || in.DisplayName.find(name) == std::string::npos) continue;
    std::string mark = in.FormSelectionCell("C" + std::to_string(row));
    // Upper-casing lets "y" count as selected; any other mark, blank included, means not selected.
    for (char& c : mark) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return mark == "Y";
  }
  // When no row names this report, it is treated as selected.
  return true;
}

const char* const kFarmMainLast =
    "《农产品核定扣除增值税进项税额计算表》(以下简称农产品汇总表)的数据是根据其他农产品增值税报表填写内容汇总得来,"
    "为保证申报结果的正确,填写本表之前请先清除农产品汇总表内的数据再填写本表,"
    "清除方法请右键点击农产品汇总表并选择删除数据";
const char* const kSchedule4Caption = "请确认附表四在最后填写";
const char* const kSchedule4Text =
    "增值税纳税申报表附列资料表四(这里简称附表四)的部分数据是根据附表一,附表二,附表三得来,为保证申报结果的正确,"
    "填写本表之前请先填写附表一和附表二,附表三";
const char* const kSchedule3Caption = "请确认附表三在附表一和二之后填写";
const char* const kSchedule3Text =
    "增值税纳税申报表附列资料表三(这里简称附表三)的部分数据是根据附表一,附表二得来,为保证申报结果的正确,"
    "填写本表之前请先填写附表一和附表二";
const char* const kMainLast = "请确认主表在最后填写";
const char* const kMainFirst = "请确认主表最先填写";
const char* const kScheduleLast = "请确认附表在最后填写";

}  // namespace

TFillOrderBlock CheckFillOrder(const TFillOrderInput& in) {
  const std::string& id = in.Id;
  const int32_t state = in.State;
  auto block = [](int32_t check, const char* caption, const char* text) {
    return TFillOrderBlock{check, caption, text};
  };

  // 1 and 2 together, item by item: the first item that meets either decides.
  const bool farmPair = IsOneOf(id, {"TRCCFHDNCPZZS2012", "CBFHDNCPZZS2012"});
  const bool farmPart = NewOrSaved(state) && IsOneOf(id, {"TRCCFHDNCPZZS2012", "CBFHDNCPZZS2012", "GJNCPJZJXSHDZZS2012",
                                                          "GJNCPBGCHWSTZZS2012"});
  if (farmPair || farmPart)
    for (const TListedReport& r : in.Listed) {
      // The other table only matters when farmPair is set; for the other two farm ids the value is
      // computed but never used.
      const std::string_view other = id == "TRCCFHDNCPZZS2012" ? "CBFHDNCPZZS2012" : "TRCCFHDNCPZZS2012";
      // Any nonzero state of the alternative table blocks, whatever the state of this one. If the
      // summary table comes earlier in the list, check 2 wins instead.
      if (farmPair && r.Id == other && r.State != 0)
        return block(1, "不允许重复录入",
                     "《投入产出法核定农产品增值税进项税额计算表》和\r\n《成本法核定农产品增值税进项税额计算表》。"
                     "只能填写其中之一\r\n如果您确定要填写，请将另一张表置为未保存状态");
      if (farmPart && r.Id == "NCPHDKCZZS2012" && Filled(r.State))
        return block(2, "请确认汇总表在最后填写", kFarmMainLast);
    }

  // True for states 0 and 3 and any other value, so schedules 1 or 2 must be in state 1 or 2
  // before schedule 3 or 4 may start from state 0.
  auto notSavedOrAudited = [](int32_t s) { return s != 1 && s != 2; };
  if (id == "ZZSNSSBB4_YGZ" && state == 0 && AnyListed(in, {"ZZSFBY1_YGZ", "ZZSFBY2_YGZ"}, notSavedOrAudited))
    return block(3, kSchedule4Caption, kSchedule4Text);
  if (id == "ZZSFBY3_YGZ" && state == 0 && AnyListed(in, {"ZZSFBY1_YGZ", "ZZSFBY2_YGZ"}, notSavedOrAudited))
    return block(4, kSchedule3Caption, kSchedule3Text);
  // Check 5 needs the id lists; without them it is skipped. Schedules of the general-taxpayer set,
  // other than the excluded ids, are blocked while either main-table version is in state 1 or 2.
  if (in.Lists && IdInList(in.Lists->FYgzGeneralIds, id) && NewOrSaved(state) &&
      !IsOneOf(id, {"ZZSZBY_YGZ", "FB5YGZ", "FB6YGZ", "ZZSJMSSBMX_YBNS", "ZZSYJSKB", "TLJSJJNSSBB", "ZZSZBY_YGZ16",
                    "ZZSJMSSBMX_YBNS16"}) &&
      AnyListed(in, {"ZZSZBY_YGZ", "ZZSZBY_YGZ16"}, [](int32_t s) { return s == 1 || s == 2; }))
    return block(5, "请确认增值税主表在最后填写",
                 "增值税纳税申报表的所有附表必须在主表之前填写,如已经填写主表请删除主表数据后继续");
  if (id == "ZZSNSSBB4_YGZ16" && state == 0 && AnyListed(in, {"ZZSFBY1_YGZ16", "ZZSFBY2_YGZ16"}, notSavedOrAudited))
    return block(6, kSchedule4Caption, kSchedule4Text);
  if (id == "ZZSFBY3_YGZ16" && state == 0 && AnyListed(in, {"ZZSFBY1_YGZ16", "ZZSFBY2_YGZ16"}, notSavedOrAudited))
    return block(7, kSchedule3Caption, kSchedule3Text);

  // Checks 8 to 14 apply only to a report in state 0 or 1; a report in state 2 or 3 passes them.
  if (NewOrSaved(state)) {
    if (id == "SDFPN14" && AnyListed(in, {"FZSDNA14"}, Filled))
      return block(8, kMainLast,
                   "《2014汇总纳税分支机构企业所得税分配表》要先于《2014分支机构年度纳税申报表(A类)》表填写,"
                   "填写本表之前请先清除2014分支机构年度纳税申报表(A类)的数据再填写本表,"
                   "清除方法请右键点击2014汇总纳税分支机构企业所得税分配表并选择删除数据");
    if (IsOneOf(id, {"SDFPY14", "SDFPJ14"}) && AnyListed(in, {"SDYA14", "SDJA14"}, Filled) && BranchKind(in, 2))
      return block(9, kMainLast,
                   "《2014版汇总纳税分支机构企业所得税分配表月(季)》要先于《2014版企业所得税月(季)度预缴纳税申报表"
                   "(A类)》表填写,填写本表之前请先清除月季度预缴纳税申报表A内的数据再填写本表,"
                   "清除方法请右键点击月季度预缴纳税申报表A并选择删除数据");
    if (IsOneOf(id, {"SDYA14", "SDJA14"}) && AnyListed(in, {"SDFPY14", "SDFPJ14"}, Filled) && BranchKind(in, 1))
      return block(10, kScheduleLast,
                   "《2014版企业所得税月(季)度预缴纳税申报表(A类)》要先于《2014版汇总纳税分支机构企业所得税分配表"
                   "月(季)》表填写(以下简称汇总纳税表),填写本表之前请先清除汇总纳税表内的数据再填写本表,"
                   "清除方法请右键点击汇总纳税表并选择删除数据");
    if (id == "QYSDSFPN2013" && AnyListed(in, {"QYSDSNDAFZ2013"}, Filled))
      return block(11, kMainLast,
                   "《2013汇总纳税分支机构企业所得税分配表》要先于《2013分支机构年度纳税申报表(A类)》表填写,"
                   "填写本表之前请先清除2013分支机构年度纳税申报表(A类)的数据再填写本表,"
                   "清除方法请右键点击2013汇总纳税分支机构企业所得税分配表并选择删除数据");
    if (IsOneOf(id, {"QYSDSFPY2012", "QYSDSFPJ2012"}) && AnyListed(in, {"QYSDSYNAY2012", "QYSDSYNAJ2012"}, Filled) &&
        BranchKind(in, 2))
      return block(12, kMainLast,
                   "《2012版汇总纳税分支机构企业所得税分配表月(季)》要先于《2012版企业所得税月(季)度预缴纳税申报表"
                   "(A类)》表填写,填写本表之前请先清除月季度预缴纳税申报表A内的数据再填写本表,"
                   "清除方法请右键点击月季度预缴纳税申报表A并选择删除数据");
    if (IsOneOf(id, {"QYSDSYNAY2012", "QYSDSYNAJ2012"}) && AnyListed(in, {"QYSDSFPY2012", "QYSDSFPJ2012"}, Filled) &&
        BranchKind(in, 1))
      return block(13, kScheduleLast,
                   "《2012版企业所得税月(季)度预缴纳税申报表(A类)》要先于《2012版汇总纳税分支机构企业所得税分配表"
                   "月(季)》表填写(以下简称汇总纳税表),填写本表之前请先清除汇总纳税表内的数据再填写本表,"
                   "清除方法请右键点击汇总纳税表并选择删除数据");
    if (id == "QYSDSNDSBB" && AnyListed(in, {"QYSDSFPN2012"}, Filled) && Reg(in, "D17") == 1)
      return block(14, kMainFirst,
                   "《企业所得税年度纳税申报表2008》要先于《汇总纳税分支机构企业所得税分配表》填写,"
                   "填写本表之前请先清除汇总纳税分支机构企业所得税分配表的数据,"
                   "清除方法请右键点击汇总纳税分支机构企业所得税分配表并选择删除数据");
  }

  if (in.PeriodKind == kPeriodYearly && id != "QYXXB" && in.Lists && IdInList(in.Lists->FIncomeTaxAnnualSubIds, id)) {
    const TListedReport* basic = FirstListed(in, "QYXXB");
    // Only the first listed basic-info table counts. For example, state 1 blocks and state 2
    // passes, and an unlisted table blocks.
    if (!basic || basic->State <= 1) return block(15, "系统提示", "请先完成《A000000企业基础信息表》的填写和审核！");
    if (!FormSelected(in))
      return block(16, "系统提示", "请先在《企业所得税年度纳税申报表填报表单》中选择要填写的报表！");
  }

  // Only the first listed instance of the main report is consulted.
  auto auditedOrDeclared = [&](std::string_view main) {
    const TListedReport* r = FirstListed(in, main);
    return r && (r->State == 2 || r->State == 3);
  };
  // Checks 17 and 18 ignore this report's own state, so they can block even a report that is
  // already filled.
  if (id == "SDSYAFZ15" && !auditedOrDeclared("SDSYA15"))
    return block(17, kMainFirst,
                 "《企业所得税月度预缴纳税申报表(A类，2015年版)》要先于《企业所得税汇总纳税分支机构所得税分配表"
                 "(2015年版)(月)》填写并审核！");
  if (id == "SDSJAFZ15" && !auditedOrDeclared("SDSJA15"))
    return block(18, kMainFirst,
                 "《企业所得税季度预缴纳税申报表(A类，2015年版)》要先于《企业所得税汇总纳税分支机构所得税分配表"
                 "(2015年版)(季)》填写并审核！");
  // No rule above returns this default block, so callers can treat it as "allowed".
  return {};
}

TFillOrderInput FillOrderInputOf(TRI_Nsbb& report, const std::vector<TRI_Nsbb*>& listed) {
  TFillOrderInput in;
  in.Id = report.FReportId;
  in.State = report.FState;
  const TRS_NSBB* setting = report.GetNsbbSetting();
  // Without a setting, PeriodKind is 0, and checks 15 and 16 then apply only if kPeriodYearly is
  // itself 0.
  in.PeriodKind = setting ? setting->FPeriodKind : 0;
  in.DisplayName = report.GetDisplayName();
  for (const TRI_Nsbb* r : listed) in.Listed.push_back({r->FReportId, r->FState});
  // Without G_Global, Lists stays null and both readers stay empty. Check 5 and checks 15 and 16
  // are then skipped, and branch-kind and form-selection tests do not block.
  if (G_Global) {
    in.Lists = G_Global->ReportIdLists();
    // G_Global is tested again when the reader is called, because the input may be evaluated after
    // it was built.
    in.RegCellInt = [](const char* cell) { return G_Global ? G_Global->GetRegCellInt(cell) : -1; };
    const std::string period = report.FPeriod;
    // The period is captured by value, so the reader does not depend on `report` still being
    // alive.
    in.FormSelectionCell = [period](const std::string& cell) {
      return G_Global ? G_Global->GetReportCell(period, "YQSDSNDNSSBBTBBD", cell) : std::string();
    };
  }
  return in;
}

}  // namespace tax
