/*
 * Queries the network for payment vouchers between two dates, lists them in a grid with a tick
 * column, and prints the current or the ticked ones through a report template. A query saves the
 * reply to a work file. DeCodeXml then parses it into FRows, the four labels and the seal image
 * FSeal, and FillGrid mirrors FRows into the grid. Ticking a row writes NeedPrint back into FRows
 * through itemChanged, which FFilling silences while the code itself changes items. ShowBox,
 * ShowPlain, Today and ShowPreview are replaceable hooks used for every message, the current date
 * and the modal preview.
 */
#include "tax/ui/netJKPZ.h"

#include "platform/codec/qtext.h"
#include "platform/fs/path.h"
#include "platform/xml/XmlDocument.h"
#include "rtl/DateUtils.h"
#include "rtl/SysUtils.h"
#include "tax/core/U_Global.h"
#include "tax/core/U_NetCallIntf.h"
#include "tax/core/U_PubFunc.h"
#include "tax/declare/U_ServletTrans.h"
#include "tax/ui/XmlDataSet.h"
#include "tax/ui/u_preview.h"
#include "tax/ui/uShowMessage.h"

#include <QGroupBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShowEvent>
#include <QTableWidget>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace tax {

namespace {

// Field names of the print packet, in the order of FieldsOf and of the grid's columns; the first
// one holds the tick.
const char* const kFields[] = {"needprint", "pzbh", "sphm", "sz", "sm", "ssqq", "ssqz", "sjje", "jkrq", "bz"};

// A date edit's day; invalid when it holds no whole date.
QDate DateOf(const QLineEdit* edit) { return QDate::fromString(edit->text().trimmed(), "yyyy/MM/dd"); }

std::string ReadFileText(const std::string& storedPath) {
  std::ifstream in(platform::ResolveStoredPath(storedPath), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// NeedPrint becomes "True" or "False", and the amount goes through FloatToStr.
std::vector<std::string> FieldsOf(const TPayVoucher& v) {
  return {v.NeedPrint ? "True" : "False", v.Pzbh, v.Sphm, v.Sz, v.Sm, v.Ssqq, v.Ssqz, rtl::FloatToStr(v.Sjje),
          v.Jkrq, v.Bz};
}

}  // namespace

TNetJKPZForm::TNetJKPZForm(QWidget* parent) : QDialog(parent) {
  setObjectName("TNetJKPZForm");
  setWindowTitle(platform::toQ("缴款凭证查询"));
  resize(984, 515);
  ShowBox = [](QWidget* owner, std::string_view text, int kind) { return ShowMessageBox(owner, text, kind); };
  ShowPlain = [](std::string_view text) { ShowMessage(std::string(text)); };
  Today = [] { return QDate::currentDate(); };
  ShowPreview = [](TPreviewFormnew& preview) { preview.exec(); };

  auto* layout = new QVBoxLayout(this);
  auto* top = new QGridLayout();
  LabPYRSBH = new QLabel(this);
  LabSWZSJG = new QLabel(this);
  LabPYRQC = new QLabel(this);
  LabYHZH = new QLabel(this);
  const std::pair<const char*, QLabel*> labels[] = {
      {"纳税人识别号：", LabPYRSBH}, {"税务征收机关：", LabSWZSJG}, {"纳税人全称：", LabPYRQC}, {"银行账号：", LabYHZH}};
  int line = 0;
  for (const auto& [caption, value] : labels) {
    value->setWordWrap(true);
    top->addWidget(new QLabel(platform::toQ(caption), this), line / 2, (line % 2) * 2);
    top->addWidget(value, line / 2, (line % 2) * 2 + 1);
    ++line;
  }
  dteFrom = new QLineEdit(this);
  dteTo = new QLineEdit(this);
  // The mask allows digits only and shows blanks as spaces, so a partly typed date fails DateOf.
  for (QLineEdit* e : {dteFrom, dteTo}) e->setInputMask("9999/99/99; ");
  Button1 = new QPushButton(platform::toQ("查询"), this);
  top->addWidget(new QLabel(platform::toQ("缴款日期起："), this), 2, 0);
  top->addWidget(dteFrom, 2, 1);
  top->addWidget(new QLabel(platform::toQ("缴款日期止:"), this), 2, 2);
  top->addWidget(dteTo, 2, 3);
  top->addWidget(Button1, 2, 4);
  layout->addLayout(top);

  auto* group = new QGroupBox(platform::toQ("缴款凭证查询"), this);
  auto* groupLayout = new QVBoxLayout(group);
  grid = new QTableWidget(0, 10, group);
  QStringList titles;
  for (const char* t : {"打印", "凭证编号", "税票号码", "税(费)种", "税(品)目", "所属期起", "所属期止", "实缴金额",
                        "缴款日期", "备注"})
    titles << platform::toQ(t);
  grid->setHorizontalHeaderLabels(titles);
  const int widths[] = {40, 100, 150, 60, 60, 80, 80, 60, 60, 150};
  for (int i = 0; i < 10; ++i) grid->setColumnWidth(i, widths[i]);
  // Column 1, the voucher number, is filled but hidden.
  grid->setColumnHidden(1, true);
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  grid->setContextMenuPolicy(Qt::CustomContextMenu);
  groupLayout->addWidget(grid);
  layout->addWidget(group, 1);
  btnPrintSelected = new QPushButton(platform::toQ("打印选中行"), this);
  layout->addWidget(btnPrintSelected, 0, Qt::AlignRight);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(btnPrintSelected, &QPushButton::clicked, this, [this] { PrintSelected(); });
  connect(grid, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QMenu menu(this);
    connect(menu.addAction(platform::toQ("打印当前行")), &QAction::triggered, this, [this] { PrintCurrent(); });
    connect(menu.addAction(platform::toQ("打印选中结果")), &QAction::triggered, this, [this] { PrintSelected(); });
    menu.exec(grid->viewport()->mapToGlobal(at));
  });
  connect(grid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Only the tick column changes NeedPrint. Changes made while FFilling is set come from the
    // code, not the user, and rows beyond FRows are ignored.
    if (FFilling || item->column() != 0 || item->row() >= static_cast<int>(FRows.size())) return;
    FRows[item->row()].NeedPrint = item->checkState() == Qt::Checked;
  });
}

void TNetJKPZForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as a restore. Only shows the program
  // asks for reset the dates and the taxpayer label.
  if (!event->spontaneous()) FormShow();
}

void TNetJKPZForm::FormShow() {
  const QDate today = Today();
  // The range defaults to the 1st of the current month through today.
  SetDates(QDate(today.year(), today.month(), 1).toString("yyyy/MM/dd"), today.toString("yyyy/MM/dd"));
  if (G_Global) LabPYRSBH->setText(platform::toQ(G_Global->FTaxpayerId));
}

void TNetJKPZForm::SetDates(const QString& from, const QString& to) {
  dteFrom->setText(from);
  dteTo->setText(to);
}

void TNetJKPZForm::SetTicked(int row, bool ticked) {
  // The tick goes through itemChanged, so outside FillGrid it also sets NeedPrint.
  if (QTableWidgetItem* item = grid->item(row, 0)) item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

// Column 2 is the first visible text column, since column 1 is hidden.
void TNetJKPZForm::SetCurrentRow(int row) { grid->setCurrentCell(row, 2); }

void TNetJKPZForm::Button1Click() {
  // Checks run in order: both dates whole, end not after today, end not before start, span under
  // 366 days. Only the first failure is reported.
  const QDate from = DateOf(dteFrom), to = DateOf(dteTo);
  if (!from.isValid() || !to.isValid()) {
    Box("请选择查询日期起和查询日期止", 4);
  } else if (to > Today()) {
    Box("查询日期止不能大于当前时间", 4);
  } else if (to < from) {
    Box("查询日期止必须大于查询日期起", 4);
  } else if (from.daysTo(to) >= 366) {
    Box("查询时间跨度为一年", 4);
  } else {
    const std::string first = platform::fromQ(from.toString("yyyyMMdd"));
    const std::string last = platform::fromQ(to.toString("yyyyMMdd"));
    try {
      WriteDBLog(0, "查询" + first + "至" + last + "网上缴款凭证");
      INetCall* net = GetNetCall();
      std::string reply;
      // Without a network interface the reply stays empty, and the error box carries no detail.
      if (net) net->QueryPayVouchers(first, last, reply);
      if (reply.empty()) {
        Box("查询稽核结果时出错：返回结果异常" + (net ? net->GetErrorMsg() : std::string()), 1);
      } else {
        const std::string file = G_Global->FDataPath + "tempenc.xml";
        // A reply that cannot be saved has its file removed, and nothing is parsed.
        if (!SaveQueryResult(reply, file)) {
          std::error_code ec;
          std::filesystem::remove(platform::ResolveStoredPath(file), ec);
        } else {
          DeCodeXml(file);
        }
      }
    } catch (const std::exception& e) {
      WriteDBLog(2, "查询" + first + "至" + last + "网上缴款凭证出错" + e.what());
      Box(std::string("查询网上缴款凭证时出错：") + e.what(), 1);
    }
  }
  // Only the tick column can be changed, whatever the outcome.
  FFilling = true;
  // Changing flags emits itemChanged too, and FFilling keeps those signals from touching
  // NeedPrint.
  for (int r = 0; r < grid->rowCount(); ++r)
    if (QTableWidgetItem* item = grid->item(r, 0)) item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
  FFilling = false;
}

void TNetJKPZForm::DeCodeXml(const std::string& file) {
  const std::string text = ReadFileText(file);
  std::string payload = text;
  // The payload is the text after the last "[CDATA[" marker (7 characters) up to the first "]]"
  // after it. Without the markers the whole file is parsed.
  const size_t open = text.rfind("[CDATA[");
  if (open != std::string::npos) payload = text.substr(open + 7);
  const size_t close = payload.find("]]");
  if (close != std::string::npos) payload.resize(close);
  platform::XmlDocument doc;
  platform::XmlNode wspz;
  try {
    // The payload carries no declaration of its own, so a GBK one is prefixed before parsing.
    doc.LoadFromText("<?xml version=\"1.0\" encoding=\"GBK\"?>" + payload);
    wspz = doc.DocumentElement().FirstChildElement("wspz");
  } catch (const std::exception&) {
    wspz = {};
  }
  // An unreadable reply, or one without wspz, leaves the labels, FRows and the grid as they were.
  if (!wspz) {
    ShowPlain("返回结果异常!");
    return;
  }
  const auto childText = [](const platform::XmlNode& node, const char* name) {
    const platform::XmlNode child = node.FirstChildElement(name);
    return child ? child.Text() : std::string();
  };
  LabPYRSBH->setText(platform::toQ(childText(wspz, "pyrsbh")));
  LabSWZSJG->setText(platform::toQ(childText(wspz, "swzsjg")));
  LabPYRQC->setText(platform::toQ(childText(wspz, "pyrmc")));
  LabYHZH->setText(platform::toQ(childText(wspz, "yhzh")));
  // FRows is emptied before reading. A row that fails, for example on an amount StrToFloat cannot
  // read, leaves only the rows read before it, and FillGrid still shows those.
  FRows.clear();
  try {
    // The siblings after the first voucher are vouchers whatever their names.
    for (platform::XmlNode node = wspz.FirstChildElement("spxx"); node; node = node.NextSibling()) {
      if (!node.IsElement()) continue;
      TPayVoucher v;
      v.Pzbh = childText(node, "pzbh");
      v.Sphm = childText(node, "sphm");
      v.Sz = childText(node, "sz");
      v.Sm = childText(node, "sm");
      v.Ssqq = childText(node, "ssqq");
      v.Ssqz = childText(node, "ssqz");
      v.Sjje = static_cast<double>(rtl::StrToFloat(childText(node, "sjje")));
      v.Jkrq = childText(node, "jkrq");
      v.Bz = childText(node, "bz");
      FRows.push_back(std::move(v));
    }
  } catch (const std::exception& e) {
    FillGrid();
    Box(e.what(), 1);
    return;
  }
  FillGrid();
  const platform::XmlNode gz = doc.DocumentElement().FirstChildElement("gz");
  const std::string seal = gz ? gz.Text() : std::string();
  // gz holds the seal as the base64 text of a GIF. Without it the query counts as having no
  // result.
  if (seal.empty()) {
    ShowPlain("没有查询结果");
  } else {
    // Read in memory: nothing of the seal is left in the work folder.
    QImage picture;
    // The image is converted to RGB32 so the report gets an image without alpha. A seal that fails
    // to decode leaves FSeal as it was.
    if (picture.loadFromData(QByteArray::fromBase64(QByteArray::fromStdString(seal)), "GIF"))
      FSeal = picture.convertToFormat(QImage::Format_RGB32);
    else
      Box("电子图章不是有效的GIF图片", 1);
  }
  if (grid->rowCount()) SetCurrentRow(0);
}

void TNetJKPZForm::FillGrid() {
  FFilling = true;
  // Rows are rebuilt from FRows. Ticks start unchecked and are not user-checkable until
  // Button1Click adds that flag.
  grid->setRowCount(static_cast<int>(FRows.size()));
  for (int r = 0; r < static_cast<int>(FRows.size()); ++r) {
    const std::vector<std::string> fields = FieldsOf(FRows[r]);
    auto* tick = new QTableWidgetItem();
    tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    tick->setCheckState(Qt::Unchecked);
    grid->setItem(r, 0, tick);
    // Columns 1 to 9 take the matching FieldsOf value; column 0 holds only the tick item.
    for (int c = 1; c < 10; ++c) grid->setItem(r, c, new QTableWidgetItem(platform::toQ(fields[c])));
  }
  FFilling = false;
}

void TNetJKPZForm::PrintCurrent() { Print(false); }
void TNetJKPZForm::PrintSelected() { Print(true); }

void TNetJKPZForm::Print(bool ticked) {
  // Printing needs a decoded seal. With no rows, nothing happens and no message is shown.
  if (FSeal.isNull()) {
    Box("电子图章解析异常或格式错误,请重新查询,如果此问题再次出现,请与上级税务机关联系", 1);
    return;
  }
  if (FRows.empty()) return;
  const std::string templateFile = G_Global->FDataPath + "CONFIG\\XML_REPORT\\" + "WSJKPZ.fr3";
  if (!std::filesystem::exists(platform::ResolveStoredPath(templateFile))) {
    ShowPlain("打印模板缺失");
    return;
  }
  std::vector<const TPayVoucher*> printed;
  if (!ticked) {
    // With no current row, the first row is printed.
    const int row = grid->currentRow() < 0 ? 0 : grid->currentRow();
    printed.push_back(&FRows.at(row));
  } else {
    for (const TPayVoucher& v : FRows) {
      if (!v.NeedPrint) continue;
      // Every ticked voucher must share the first ticked one's Ssqz. Ticked rows with Ssqz A, A, B
      // stop at the third with a message, and nothing is printed.
      if (!printed.empty() && v.Ssqz != printed.front()->Ssqz) {
        ShowPlain("打印记录的所属期止时间必须一致");
        return;
      }
      printed.push_back(&v);
    }
    if (printed.empty()) {
      ShowPlain("请先钩选要打印的数据");
      return;
    }
  }
  try {
    TPreviewFormnew preview(this);
    TDataPacket packet;
    // Only sjje is numeric in the print packet, and values come from FieldsOf in kFields order.
    for (const char* name : kFields)
      packet.Fields.push_back({name, std::string_view(name) == "sjje" ? TFieldKind::Float : TFieldKind::Text});
    for (const TPayVoucher* v : printed) packet.Rows.push_back(FieldsOf(*v));
    preview.XmlDataSet.SetData(std::move(packet));
    preview.XmlDataSet.Open();
    if (!preview.frxReport1.LoadFromFile(templateFile)) {
      Box("打印模板加载失败", 1);
      return;
    }
    const QDate today = Today();
    rtl::TStringList& params = preview.Params();
    params.Add("year=" + platform::fromQ(today.toString("yyyy")));
    params.Add("month=" + platform::fromQ(today.toString("MM")));
    params.Add("day=" + platform::fromQ(today.toString("dd")));
    // The voucher number passed to the template is the first printed voucher's.
    params.Add("PZBH=" + printed.front()->Pzbh);
    params.Add("PYRSBH=" + platform::fromQ(LabPYRSBH->text()));
    params.Add("SWZSJG=" + platform::fromQ(LabSWZSJG->text()));
    params.Add("PYRQC=" + platform::fromQ(LabPYRQC->text()));
    params.Add("YHZH=" + platform::fromQ(LabYHZH->text()));
    // The seal goes into the template's Picture1 object when the template has one.
    if (TfrxView* picture = preview.frxReport1.FindObject("Picture1")) {
      picture->Picture = FSeal;
      picture->Visible = true;
    }
    preview.ShowReportInPreview();
    ShowPreview(preview);
  } catch (const std::exception& e) {
    Box(e.what(), 1);
  }
  // The current row returns to the first row after printing or after an error, but not after a
  // template fails to load.
  if (grid->rowCount()) SetCurrentRow(0);
}

void ShowNetJKPZ(QWidget* owner) {
  auto* window = new TNetJKPZForm(owner);
  // The window deletes itself when closed, and show() returns at once, so the caller keeps no
  // pointer to it.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowModality(Qt::ApplicationModal);
  window->show();
}

}  // namespace tax
