/*
 * Fetches the customs payment-book audit replies through the network call object, keeps each in a
 * per-month database table, reads the stored row back, and parses that XML into four outcome
 * categories of books plus a notice text for the result window. The three reply dialects differ
 * only in element names, which kDialects supplies by the enum's value. FetchHgReply and Search
 * share one order: query, store, read back. A reply that is shown is therefore the one the table
 * holds. FillFromReply refills FNotice, FCaptions and FBooks, and RefreshView rebuilds each tab's
 * model from them.
 */
#include "tax/special/HGJHNewResult.h"

#include <QHeaderView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <memory>

#include "platform/codec/qtext.h"
#include "platform/xml/XmlDocument.h"
#include "rtl/AnsiText.h"
#include "rtl/SysUtils.h"
#include "rtl/Variants.h"
#include "rtl/exceptions.h"
#include "tax/core/U_DBBase.h"
#include "tax/core/U_DBLog.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_NetCallIntf.h"
#include "tax/core/U_PubFunc.h"
#include "tax/special/HGSSQ.h"
#include "tax/ui/uShowMessage.h"

namespace tax {

namespace {

using platform::XmlNode;
using platform::toQ;

// Element names by dialect: the four lists, then book number, date, amount
// and the category-1 reason.
struct TDialectNames {
  // Indexed by category 0 to 3, the same index used for Captions, kResults and FBooks.
  const char* Lists[4];
  const char* Number;
  const char* Date;
  const char* Amount;
  const char* Reason;
  // When true, the reason element holds a numeric code that HgReasonOfCode turns into text;
  // otherwise the element's own text is shown.
  bool ReasonIsCode;
  const char* Captions[4];
};

// Rows must follow the enum order Upload, Monthly, Notice, because NamesOf indexes by the enum's
// integer value; an enum value without a row would read past the array.
constexpr TDialectNames kDialects[] = {
    {{"XF", "WTG", "CF", "YQ"}, "Jkshm", "Tfrq", "Skje", "YclxSm", false,
     {"稽核校验通过数据", "稽核未通过数据", "稽核重复数据", "稽核滞留数据"}},
    {{"XFMXSJ", "YCMXSJ", "CHMXSJ", "ZLMXSJ"}, "JKSHM", "TFRQ", "SKJE", "BFLXDM", true,
     {"稽核校验通过数据", "稽核未通过数据", "稽核重复数据", "稽核滞留数据"}},
    {{"HG_XFMX", "HG_YCMX", "HG_CHMX", "HG_ZLMX"}, "Jkshm", "Tfrq", "Skje", "BflxDm", true,
     {"稽核相符数据", "稽核异常数据", "稽核重复数据", "稽核滞留数据"}},
};
// No range check: the dialect must be one of the three enum values.
const TDialectNames& NamesOf(THgDialect d) { return kDialects[static_cast<int>(d)]; }

// Each book's Result column text, chosen by its category.
constexpr const char* kResults[4] = {"数据校验通过", "数据校验未通过", "数据重复报送", "数据逾期报送"};
// Tabs in the order of the window; each shows its category.
constexpr int kTabCategory[4] = {0, 1, 3, 2};
// Titles in tab order, so through kTabCategory the third title belongs to category 3 and the
// fourth to category 2; RefreshView overwrites a shown tab's text with its caption.
constexpr const char* kTabTitles[4] = {"校验通过数据", "未通过", "逾期", "重复"};

// The grid's text fields hold 20 bytes; a character is never split.
std::string Cut20(const std::string& text) {
  // Steps one whole character at a time. For example, 19 one-byte characters followed by a
  // two-byte one give next = 21, the loop stops, and 19 bytes are kept.
  size_t end = 0;
  while (end < text.size()) {
    const size_t next = end + rtl::CharLenAt(text, end);
    if (next > 20) break;
    end = next;
  }
  return text.substr(0, end);
}

// Empty string when the node or the child is missing; NumberText below returns "0" instead, so the
// notice counts read 0.
std::string ChildText(const XmlNode& node, const char* name) {
  const XmlNode child = node ? node.FirstChildElement(name) : XmlNode();
  return child ? child.Text() : std::string();
}
std::string NumberText(const XmlNode& node, const char* name) {
  const XmlNode child = node ? node.FirstChildElement(name) : XmlNode();
  return child ? child.Text() : std::string("0");
}
// Only element children count, so FillHgCategory skips a book element holding nothing but text.
bool HasChildElements(const XmlNode& node) {
  for (XmlNode c = node.FirstChild(); c; c = c.NextSibling())
    if (c.IsElement()) return true;
  return false;
}

// The reply's error text: MSG, else MESSAGE; `which` says which one (0 none).
std::string ErrorOf(const XmlNode& root, int& which) {
  // MSG wins when both MSG and MESSAGE are present.
  if (const XmlNode m = root.FirstChildElement("MSG")) {
    which = 1;
    return m.Text();
  }
  if (const XmlNode m = root.FirstChildElement("MESSAGE")) {
    which = 2;
    return m.Text();
  }
  which = 0;
  return {};
}

// The returned node lives in `doc`, so the caller's document must outlive it.
XmlNode LoadReply(platform::XmlDocument& doc, const std::string& reply) {
  doc.LoadFromText(reply);
  const XmlNode root = doc.DocumentElement();
  if (!root) throw rtl::Exception("返回结果不是有效的XML文档");
  return root;
}

// Throws instead of returning null, so each caller's catch block reports a missing component.
INetCall& RequireNetCall() {
  INetCall* net = GetNetCall();
  if (!net) throw rtl::Exception("网络组件不可用");
  return *net;
}

// Asks the server for the month's notice, keeps the reply and reads back
// what is stored; false after its box when a step failed. A reply that could
// not be kept is never read back: the row holds an older one.
bool FetchHgReply(QWidget* owner, const std::string& month, int kind, const std::string& table,
                  const std::string& emptyText, const std::string& noRowText, std::string& stored) {
  // Callers pass kind 1 for the notice download and 2 for the notice query; Search passes 0 for
  // the monthly detail.
  INetCall& net = RequireNetCall();
  std::string reply;
  net.QueryHgAudit(month, kind, reply);
  // An empty reply counts as failure, and the network object's error text is appended to the
  // message.
  if (reply.empty()) {
    MsgErrorOwned(owner, emptyText + net.GetErrorMsg());
    return false;
  }
  std::string error;
  if (!StoreHgReply(table, month, reply, error)) {
    MsgInfoOwned(owner, "保存稽核结果通知书时发生数据库错误！" + error);
    return false;
  }
  if (!ReadHgReply(table, month, stored)) {
    MsgErrorOwned(owner, noRowText);
    return false;
  }
  return true;
}

}  // namespace

// --- replies -------------------------------------------------------------------------

std::string HgReasonOfCode(bool present, const std::string& code) {
  if (!present) return {};
  int32_t n = 0;
  if (!rtl::TryStrToInt(code, n)) n = 0;  // empty or not a number counts as "no mismatch"
  // Codes other than 0, 1 and 2 give an empty reason; for example "3" leaves the column blank.
  switch (n) {
    case 0: return "非不符（稽核结果为非不符）";
    case 1: return "税款金额不符";
    case 2: return "填发日期不符";
    default: return {};
  }
}

bool FillHgCategory(const XmlNode& root, THgDialect dialect, int category, std::vector<THgBook>& books) {
  books.clear();
  const TDialectNames& names = NamesOf(dialect);
  // A missing list returns false, and FillFromReply then sets the caption "null", which hides the
  // tab. An empty list returns true with no books, so its tab shows headers only.
  const XmlNode list = root ? root.FirstChildElement(names.Lists[category]) : XmlNode();
  if (!list) return false;
  // The index counts every child visited, skipped ones included, so Index values can have gaps.
  int index = 0;
  for (XmlNode child = list.FirstChild(); child; child = child.NextSibling(), ++index) {
    if (!child.IsElement() || !HasChildElements(child)) continue;
    THgBook book;
    book.Index = index;
    book.Number = Cut20(ChildText(child, names.Number));
    book.Date = Cut20(ChildText(child, names.Date));
    book.Amount = Cut20(ChildText(child, names.Amount));
    book.Result = kResults[category];
    // Only category 1 carries a reason, which matches the sixth column RefreshView adds for it.
    if (category == 1) {
      const XmlNode reason = child.FirstChildElement(names.Reason);
      // the reason is shown whole: its longest text is over the grid's width
      book.Reason = names.ReasonIsCode ? HgReasonOfCode(bool(reason), reason ? reason.Text() : "")
                                       : (reason ? reason.Text() : std::string());
    }
    books.push_back(std::move(book));
  }
  return true;
}

std::string HgReceiptNotice(const XmlNode& head) {
  // Jsrq is split as four year characters and then two month characters; a shorter value just
  // gives shorter pieces.
  const std::string jsrq = ChildText(head, "Jsrq");
  return "海关进口增值税专用缴款书数据接收结果通知书\r\n企业名称：" + ChildText(head, "Pyrmc") + "\r\n" +
         "       你单位于" + jsrq.substr(0, 4) + "年" + (jsrq.size() > 4 ? jsrq.substr(4, 2) : std::string()) +
         "月报送的海关进口增值税专用缴款书数据" + NumberText(head, "Sum") + "条。经稽核系统数据校验，校验通过数据" +
         NumberText(head, "Zcnum") + "条，税额" + NumberText(head, "Zcsehj") + "元；重复报送数据" +
         NumberText(head, "Cbnum") + "条；校验未通过数据" + NumberText(head, "Ycnum") + "条；逾期报送数据" +
         NumberText(head, "Exceednum") +
         "条。对于本通知中数据校验通过的海关缴款书，你单位可于报送当月月末前向主管税务机关查询稽核结果，属于数据采集错误"
         "的可在规定期限内重新采集报送。数据接收结果详细情况见本通知所附清单";
}

std::string HgAuditNotice(const XmlNode& ytj, const std::string& month, rtl::TDateTime today) {
  // Both places of the retained books read HgSqzlSl, the count of books
  // retained from earlier months.
  const std::string retained = NumberText(ytj, "HgSqzlSl");
  const std::string matched = NumberText(ytj, "HgJhxfSl");
  // Non-numeric text counts as 0; HgJhxfSl "5" and HgZlsl "3" print a total of 8. The other counts
  // are copied as text.
  const int total = rtl::StrToIntDef(matched, 0) + rtl::StrToIntDef(NumberText(ytj, "HgZlsl"), 0);
  std::string text = "海关进口增值税专用缴款书稽核结果通知书\r\n 你单位于" + month.substr(0, 4) + "年" +
                     (month.size() > 4 ? month.substr(4, 2) : std::string()) + "月报送的海关缴款书" +
                     NumberText(ytj, "HgFpsl") + "份，以前月份报送留待继续比对的海关缴款书" + retained + "份，合计" +
                     rtl::IntToStr(total) + "份。经稽核系统比对，比对相符的海关缴款书" + matched + "份，税额" +
                     NumberText(ytj, "HgJhxfSe") + "元；比对异常的海关缴款书" + NumberText(ytj, "HgJhycSl") +
                     "份，税额" + NumberText(ytj, "HgJhycSe") + "元，";
  const XmlNode repeated = ytj ? ytj.FirstChildElement("HgXfchSl") : XmlNode();
  if (repeated && repeated.Text() != "0")
    text += "其中以前月份比对相符本月比对结果为重号的海关缴款书" + repeated.Text() + "份，税额" +
            NumberText(ytj, "HgXfchSe") + "元；";
  // The deadline month comes from `today`, not from `month`.
  text += retained +
          "份海关缴款书留待继续比对。对于本通知中稽核相符且符合增值税抵扣规定的海关缴款书，你单位应于" +
          rtl::FormatDateTime("yyyy\"年\"mm\"月\"", today) + "申报期结束前申报抵扣进项税额，逾期不得抵扣。\r\n" +
          "稽核结果详细情况见本通知所附清单。";
  return text;
}

bool StoreHgReply(const std::string& table, const std::string& month, const std::string& reply,
                  std::string& error) {
  // The table name is one of ours, never outside text; the values are bound.
  try {
    // Every exception is caught and its text returned, so callers can show it in a box; the
    // previous row is then unchanged.
    TDBBase& db = *G_DBBase;
    TDBQuery q(db.Connection());
    q.Open("select N_ID from " + table + " where C_SSQ=?", {month});
    const rtl::Variant now = rtl::VarFromDateTime(rtl::Now());
    // An existing row of the month is updated through its N_ID; otherwise a new row is inserted.
    if (!q.Eof())
      db.ExecParams("update " + table + " set D_DOWNLOADTIME=?,C_JHRESULT=? where N_ID=?",
                    {now, reply, q.Fields(0).AsInteger()});
    else
      db.ExecParams("insert into " + table + "(C_SSQ,D_DOWNLOADTIME,C_JHRESULT) values(?,?,?)", {month, now, reply});
    return true;
  } catch (const std::exception& e) {
    error = std::string(e.what());
    return false;
  }
}

bool ReadHgReply(const std::string& table, const std::string& month, std::string& reply) {
  // No try block here: database errors propagate to the caller's catch.
  TDBQuery q(G_DBBase->Connection());
  q.Open("SELECT C_JHRESULT FROM " + table + " WHERE C_SSQ = ?", {month});
  if (q.Eof()) return false;
  reply = q.Fields(0).AsString();
  return true;
}

bool ReadHgUploadReply(const std::string& period, int batch, std::string& reply) {
  TDBQuery q(G_DBBase->Connection());
  // The batch is bound as text.
  q.Open("SELECT C_JHRESULT FROM B_HGAUTHRESULT WHERE C_SSQ = ? and pc=?", {period, rtl::IntToStr(batch)});
  if (q.Eof()) return false;
  reply = q.Fields(0).AsString();
  return true;
}

// --- the window ----------------------------------------------------------------------

THFJHResultForm::THFJHResultForm(QWidget* parent) : QDialog(parent) {
  // Each tab gets its own model, owned by the dialog. ChooseMonth defaults to the real chooser and
  // can be replaced after construction.
  setObjectName("HFJHResultForm");
  setWindowTitle(toQ("海关票稽核结果"));
  resize(928, 480);
  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  auto* top = new QWidget(splitter);
  auto* topLayout = new QHBoxLayout(top);
  BnSearchdata = new QPushButton(toQ("查询"), top);
  BnSearchdata->setFixedSize(75, 57);
  mmoNotice = new QPlainTextEdit(top);
  mmoNotice->setReadOnly(true);
  mmoNotice->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  topLayout->addWidget(BnSearchdata);
  topLayout->addWidget(mmoNotice);
  top->setFixedHeight(168);
  pcData = new QTabWidget(splitter);
  for (int tab = 0; tab < 4; ++tab) {
    FGrids[tab] = new QTableView(pcData);
    FGrids[tab]->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FModels[tab] = new QStandardItemModel(this);
    FGrids[tab]->setModel(FModels[tab]);
    pcData->addTab(FGrids[tab], toQ(kTabTitles[tab]));
  }
  layout->addWidget(splitter);
  connect(BnSearchdata, &QPushButton::clicked, this, [this] { Search(); });
  ChooseMonth = [this] { return ChooseHgMonth(this); };
}

THFJHResultForm::~THFJHResultForm() = default;

void THFJHResultForm::SetFixed(bool fixed) {
  FFixed = fixed;
  BnSearchdata->setVisible(!fixed);
  BnSearchdata->setEnabled(!fixed);
}

// Refreshes on every show, so data filled in before exec appears without a separate call.
void THFJHResultForm::showEvent(QShowEvent* event) {
  SetFixed(FFixed);
  RefreshView();
  QDialog::showEvent(event);
}

void THFJHResultForm::ClearData() {
  FNotice.clear();
  // All-"null" captions make the next RefreshView hide every tab.
  FCaptions = {"null", "null", "null", "null"};
  for (auto& books : FBooks) books.clear();
}

void THFJHResultForm::RefreshView() {
  mmoNotice->setPlainText(toQ(FNotice));
  for (int tab = 0; tab < 4; ++tab) {
    const int category = kTabCategory[tab];
    QStandardItemModel* model = FModels[tab];
    // clear() also drops the headers, so they are set again on each refresh.
    model->clear();
    const bool shown = FCaptions[category] != "null";
    pcData->setTabVisible(tab, shown);
    if (!shown) continue;
    pcData->setTabText(tab, toQ(FCaptions[category]));
    QStringList headers{toQ("序号"), toQ("海关缴款书号码"), toQ("填发日期"), toQ("税额"), toQ("接收结果")};
    if (category == 1) headers << toQ("数据校验未通过原因说明");
    model->setHorizontalHeaderLabels(headers);
    for (const THgBook& b : FBooks[category]) {
      QList<QStandardItem*> row{new QStandardItem(QString::number(b.Index)), new QStandardItem(toQ(b.Number)),
                                new QStandardItem(toQ(b.Date)), new QStandardItem(toQ(b.Amount)),
                                new QStandardItem(toQ(b.Result))};
      if (category == 1) row << new QStandardItem(toQ(b.Reason));
      model->appendRow(row);
    }
  }
}

// When RESULT is not "1", a Monthly reply throws its server text. The other dialects show a box
// and return false if MSG or MESSAGE exists; without either they go on reading lists as if
// successful.
bool THFJHResultForm::FillFromReply(const std::string& reply, THgDialect dialect, const std::string& key) {
  ClearData();
  try {
    platform::XmlDocument doc;
    const XmlNode root = LoadReply(doc, reply);
    if (ChildText(root, "RESULT") != "1") {
      int which = 0;
      const std::string message = ErrorOf(root, which);
      // Caught below, cleared and rethrown, so Search receives the server's text as the exception
      // message.
      if (dialect == THgDialect::Monthly) throw rtl::Exception(message);
      if (which != 0) {
        std::string text;
        if (dialect == THgDialect::Notice)
          text = which == 1 ? "查询" + key + "稽核通知书结果异常! " + message
                            : "查询" + key + "稽核结果通知书返回异常! " + message;
        else
          text = which == 1 ? "查询" + key + "申报稽核结果异常! " + message
                            : "查询" + key + "申报稽核申报结果异常: " + message;
        MsgErrorOwned(this, text);
        return false;
      }
    }
    for (int category = 0; category < 4; ++category)
      FCaptions[category] =
          FillHgCategory(root, dialect, category, FBooks[category]) ? NamesOf(dialect).Captions[category] : "null";
    // The Monthly dialect builds no notice, so FNotice stays empty.
    if (dialect == THgDialect::Upload) {
      if (const XmlNode head = root.FirstChildElement("HEAD")) FNotice = HgReceiptNotice(head);
    } else if (dialect == THgDialect::Notice) {
      if (const XmlNode ytj = root.FirstChildElement("HGJH_YTJ")) FNotice = HgAuditNotice(ytj, key, rtl::Date());
    }
    return true;
  } catch (const std::exception& e) {
    ClearData();
    // Monthly errors go back to Search, which logs them; the other dialects report here.
    if (dialect == THgDialect::Monthly) throw;
    MsgErrorOwned(this, "查询海关申报稽核结果错误!" + std::string(e.what()));
    return false;
  }
}

void THFJHResultForm::Search() {
  // Old data is cleared and shown as cleared before the month is asked, so a cancelled search
  // leaves an empty window.
  ClearData();
  RefreshView();
  const std::string month = ChooseMonth ? ChooseMonth() : std::string();
  if (month.empty()) return;
  try {
    WriteDBLog(LOG_INFO, "查询" + month + "月份海关专用缴款书申报明细");
    INetCall& net = RequireNetCall();
    std::string reply;
    net.QueryHgAudit(month, 0, reply);
    if (reply.empty()) {
      MsgErrorOwned(this, "查询稽核结果时出错：返回结果异常" + net.GetErrorMsg());
      return;
    }
    std::string message;
    std::string stored;
    // A reply that could not be kept is not shown: what the table holds is
    // an older answer.
    if (!StoreHgReply("B_HGAUTHMONTH", month, reply, message)) {
      MsgInfoOwned(this, "保存稽核结果明细时发生数据库错误！" + message);
      WriteDBLog(LOG_ERROR, "查询" + month + "月份海关专用缴款书申报明细异常" + message);
      return;
    }
    if (!ReadHgReply("B_HGAUTHMONTH", month, stored)) {
      message = "无法找到相应的海关专用缴款书稽核查询返回明细";
    } else {
      try {
        // With Monthly, FillFromReply either returns true or throws, so the lines after this block
        // run only for a missing row or a caught error.
        if (FillFromReply(stored, THgDialect::Monthly, month)) {
          RefreshView();
          return;
        }
      } catch (const std::exception& e) {
        message = std::string(e.what());
      }
    }
    WriteDBLog(LOG_ERROR, "查询" + month + "月份海关专用缴款书申报明细异常" + message);
    MsgErrorOwned(this, "查询稽核结果时出错：" + message);
  } catch (const std::exception& e) {
    WriteDBLog(LOG_ERROR, "查询" + month + "月份海关专用缴款书申报明细出错" + std::string(e.what()));
    MsgErrorOwned(this, "按月查询稽核结果时出错：" + std::string(e.what()));
    // Redraws the state left by ClearData.
    RefreshView();
  }
}

// --- the module's queries ------------------------------------------------------------

std::function<void(THFJHResultForm&)>& HgResultRunner() {
  // The default shows the form modally; a replacement can inspect the form without blocking.
  static std::function<void(THFJHResultForm&)> runner = [](THFJHResultForm& form) { form.exec(); };
  return runner;
}

std::string ChooseHgMonth(QWidget* owner) {
  THGSSQform chooser(owner);
  chooser.SetMode(THGSSQform::kMonthMode);
  // FKey is used only when the chooser was accepted.
  return chooser.exec() == QDialog::Accepted ? chooser.FKey : std::string();
}

void HgMonthlyAuditQuery(QWidget* owner) {
  THFJHResultForm form(owner);
  form.setWindowTitle(toQ("稽核结果明细查询"));
  HgResultRunner()(form);
}

void HgDownloadNotice(QWidget* owner, const std::string& given) {
  // Nothing is queried unless the user answers yes to the once-a-month warning.
  if (ShowMessageBox(owner,
                     "每月1日至征期结束前两天可以对上月产生的稽核结果通知书进行确认下载\r\n"
                     "稽核结果通知书每月只能下载一次，是否确认操作？",
                     2) != IDYES)
    return;
  const std::string month = given.empty() ? ChooseHgMonth(owner) : given;
  if (month.empty()) return;
  try {
    std::string stored;
    if (!FetchHgReply(owner, month, 1, "B_HGNoticeMONTH", "下载稽核通知书时出错：服务器返回异常:",
                      "无法得到下载通知书返回结果", stored))
      return;
    platform::XmlDocument doc;
    const XmlNode root = LoadReply(doc, stored);
    int which = 0;
    const std::string message = ErrorOf(root, which);
    // No lists are shown for a download: only the reply's message, as information when RESULT is
    // "1" and as an error otherwise. The message is empty if neither MSG nor MESSAGE exists.
    if (ChildText(root, "RESULT") == "1")
      MsgInfoOwned(owner, message);
    else
      MsgErrorOwned(owner, message);
  } catch (const std::exception& e) {
    MsgErrorOwned(owner, "下载稽核结果通知书错误!" + std::string(e.what()));
  }
}

void HgQueryNotice(QWidget* owner, const std::string& given) {
  const std::string month = given.empty() ? ChooseHgMonth(owner) : given;
  if (month.empty()) return;
  std::string stored;
  try {
    if (!FetchHgReply(owner, month, 2, "B_HGNoticeQuery", "查询稽核结果通知书时出错：：服务器返回异常:",
                      "无法找到" + month + "相应的稽核结果通知书", stored))
      return;
  } catch (const std::exception& e) {
    MsgErrorOwned(owner, "查询海关申报稽核结果错误!" + std::string(e.what()));
    return;
  }
  // The form is built only after the fetch succeeded, and it is shown only when FillFromReply
  // succeeded; FillFromReply has already reported a failure.
  THFJHResultForm form(owner);
  form.SetFixed(true);
  form.setWindowTitle(toQ("稽核结果通知书查询"));
  if (form.FillFromReply(stored, THgDialect::Notice, month)) HgResultRunner()(form);
}

void HgShowUploadDetail(QWidget* owner, const std::string& period, int batch) {
  std::string stored;
  try {
    // Reads only the stored batch result; no network call is made.
    if (!ReadHgUploadReply(period, batch, stored)) {
      ShowMessage("无法找到" + period + "相应的申报海关专用缴款书申报返回明细");
      return;
    }
  } catch (const std::exception& e) {
    MsgErrorOwned(owner, "查询海关申报稽核结果错误!" + std::string(e.what()));
    return;
  }
  THFJHResultForm form(owner);
  form.SetFixed(true);
  form.setWindowTitle(toQ("上传稽核结果查询"));
  if (form.FillFromReply(stored, THgDialect::Upload, period)) HgResultRunner()(form);
}

}  // namespace tax
