#include "tax/core/F_Wait.h"

#include "platform/codec/qtext.h"
#include "folium/kit/winfunc.h"

#include <QLabel>

namespace tax {

TF_ProInfo::TF_ProInfo(QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(platform::toQ("请稍候"));
  setFixedSize(248, 75);
  lblMsg = new QLabel(platform::toQ("正在"), this);
  lblMsg->setObjectName(QStringLiteral("lblMsg"));
  lblMsg->setGeometry(16, 14, 216, 20);
  Label1 = new QLabel(platform::toQ("请稍候..."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(16, 42, 216, 20);
}

void TF_ProInfo::SetMessage(std::string_view text) { lblMsg->setText(platform::toQ(text)); }

void TF_ProInfo::showEvent(QShowEvent* event) {
  folium::kit::CenterWidgetOn(this, parentWidget());
  QWidget::showEvent(event);
}

}  // namespace tax
