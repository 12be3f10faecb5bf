/*
 * Builds a fixed-size white message dialog with an information icon, a read-only text area and two
 * centred buttons, and shows it through ShowCustomDialog. The dialog's constructor only lays out
 * the widgets and wires OK to accept and Cancel to reject; ShowCustomDialog then sets the title,
 * the message and both captions, runs the dialog modally and turns the outcome back into one of
 * the two caption strings it was given.
 */
#include "tax/ui/U_Dialog_Custom.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/codec/qtext.h"

namespace tax {

TOKBottomDlg::TOKBottomDlg(QWidget* owner) : QDialog(owner) {
  setObjectName("TOKBottomDlg");
  setFixedSize(435, 201);
  setStyleSheet("QDialog { background: white; }");
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(36, 36));
  icon->setAlignment(Qt::AlignTop);
  RichEditMsg = new QPlainTextEdit(this);
  RichEditMsg->setObjectName("RichEditMsg");
  RichEditMsg->setReadOnly(true);
  RichEditMsg->setEnabled(false);
  RichEditMsg->setFrameStyle(QFrame::NoFrame);
  top->addWidget(icon);
  top->addWidget(RichEditMsg, 1);
  layout->addLayout(top, 1);
  auto* bottom = new QHBoxLayout;
  OKBtn = new QPushButton(this);
  OKBtn->setObjectName("OKBtn");
  OKBtn->setFixedSize(82, 25);
  // As the default button, OK is the one pressed by Enter, so Enter accepts the dialog.
  OKBtn->setDefault(true);
  CancelBtn = new QPushButton(this);
  CancelBtn->setObjectName("CancelBtn");
  CancelBtn->setFixedSize(82, 25);
  // The stretches on both sides of the pair keep the two buttons centred in the bottom row.
  bottom->addStretch();
  bottom->addWidget(OKBtn);
  bottom->addWidget(CancelBtn);
  bottom->addStretch();
  layout->addLayout(bottom);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

std::string ShowCustomDialog(const std::string& caption, const std::string& message, const std::string& okCaption,
                             const std::string& cancelCaption, QWidget* owner) {
  TOKBottomDlg dialog(owner);
  dialog.setWindowTitle(platform::toQ(caption));
  dialog.OKBtn->setText(platform::toQ(okCaption));
  dialog.CancelBtn->setText(platform::toQ(cancelCaption));
  dialog.RichEditMsg->setPlainText(platform::toQ(message));
  // Escape and the close box both reject, so they return the cancel caption too; if both captions
  // are equal, the caller cannot tell which button was used.
  return dialog.exec() == QDialog::Accepted ? okCaption : cancelCaption;
}

}  // namespace tax
