/*
 * Builds the modal About dialog and shows it. The dialog has a painted header with the product
 * name, the program icon, labels for product, version, patch number and support line, and an OK
 * button that accepts the dialog. ShowAbout reads version and patch number from the global object,
 * parents the dialog on the active window and runs it with exec. The dialog is fixed at its size
 * hint once every widget is in the layout.
 */
#include "tax/core/U_About.h"

#include "platform/codec/qtext.h"
#include "tax/core/U_Global.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace tax {

namespace {

// Fills the whole pixmap with a left-to-right gradient, so no uninitialised pixel shows, then
// draws the name in bold 18-point white, vertically centred and indented 16 pixels from the left.
QPixmap HeaderPicture(int width, int height) {
  QPixmap picture(width, height);
  QPainter painter(&picture);
  QLinearGradient gradient(0, 0, width, 0);
  gradient.setColorAt(0, QColor(0x1f, 0x4e, 0x8c));
  gradient.setColorAt(1, QColor(0x6f, 0xa8, 0xdc));
  painter.fillRect(picture.rect(), gradient);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPointSize(18);
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(picture.rect().adjusted(16, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                   QStringLiteral("Levyra"));
  return picture;
}

}  // namespace

TF_About::TF_About(std::string_view version, std::string_view patchNo, QWidget* parent) : QDialog(parent) {
  setWindowTitle(platform::toQ("关于"));
  setModal(true);

  imgHeader = new QLabel(this);
  imgHeader->setObjectName(QStringLiteral("imgHeader"));
  imgHeader->setPixmap(HeaderPicture(360, 64));

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));
  // Without an application window icon, a standard style icon is used, so the icon label never
  // shows an empty pixmap.
  const QIcon icon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                          : QApplication::windowIcon();
  imgIcon->setPixmap(icon.pixmap(32, 32));

  lblProduct = new QLabel(QStringLiteral("Levyra"), this);
  lblProduct->setObjectName(QStringLiteral("lblProduct"));
  QFont bold = lblProduct->font();
  bold.setBold(true);
  lblProduct->setFont(bold);
  lblVersion = new QLabel(platform::toQ("版本号：" + std::string(version)), this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblPatch = new QLabel(platform::toQ("补丁号：" + std::string(patchNo)), this);
  lblPatch->setObjectName(QStringLiteral("lblPatch"));
  lblSupport = new QLabel(platform::toQ("技术支持电话：12366"), this);
  lblSupport->setObjectName(QStringLiteral("lblSupport"));

  btnOK = new QPushButton(platform::toQ("确定"), this);
  btnOK->setObjectName(QStringLiteral("btnOK"));
  btnOK->setDefault(true);
  // Accepting the dialog ends exec() in ShowAbout.
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  for (QLabel* label : {lblProduct, lblVersion, lblPatch, lblSupport}) texts->addWidget(label);
  auto* body = new QHBoxLayout;
  body->addWidget(imgIcon, 0, Qt::AlignTop);
  body->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  auto* layout = new QVBoxLayout(this);
  // The outer layout has no side or top margin, so the header spans the full width; the inner
  // layout below adds 16 pixels on each side.
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(imgHeader);
  auto* inner = new QVBoxLayout;
  inner->setContentsMargins(16, 8, 16, 0);
  inner->addLayout(body);
  inner->addLayout(buttons);
  layout->addLayout(inner);
  // This must run after every widget and layout is added; fixed any earlier, the size would not
  // fit the full content.
  setFixedSize(sizeHint());
}

void ShowAbout() {
  // G_Global may be null; the labels then show only their prefixes.
  TF_About about(G_Global ? G_Global->FVersion : std::string(), G_Global ? G_Global->FPatchNo : std::string(),
                 QApplication::activeWindow());
  about.exec();
}

}  // namespace tax
