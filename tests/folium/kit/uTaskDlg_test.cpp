/*
 * Tests the task registration, add unit and add report period dialogs. Each is created without a
 * parent, and its controls are reached by item id through GetDlgItem. Sectioned user id edits get
 * their section lengths through IPM_ADDSECTION first; ids are then split by those lengths, so
 * sections 2, 2, 4 turn '1101ABCD' into '11', '01', 'ABCD'. setInitOption takes key=value pairs
 * separated by semicolons that show or hide groups of controls.
 */
#include "folium/kit/uRpAddBbqDlg.h"
#include "folium/kit/uRpAddUserDlg.h"
#include "folium/kit/uRpTaskRegDlg.h"

#include "folium/base/winmsg.h"
#include "folium/kit/uipEdit.h"
#include "folium/kit/winfunc.h"
#include "folium/model/uRpBbq.h"
#include "platform/codec/qtext.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>

#include <string>
#include <vector>

namespace folium::kit {
namespace {

// ASSERT inside a void helper only returns from the helper, but it still marks the calling test as
// failed.
void AddSections(HWND ip, std::initializer_list<uint16_t> lengths) {
  for (uint16_t len : lengths) {
    TIpSection rec;
    rec.Length = len;
    ASSERT_NE(SendMessage(ip, IPM_ADDSECTION, reinterpret_cast<WPARAM>(&rec), 0), 0);
  }
}

// Checks visibility relative to the parent rather than on screen, because the dialogs are never
// shown.
bool Shown(HWND dialog, int32_t id) {
  QWidget* w = GetDlgItem(dialog, id);
  return w && w->isVisibleTo(w->parentWidget());
}

TEST(TaskDialogs, RegistrationDialogControlsAndTexts) {
  TRegDlg dlg;
  dlg.Create(0);
  const HWND d = dlg.GetHandle();
  EXPECT_EQ(platform::fromQ(dlg.Widget()->windowTitle()), "任务注册信息");
  for (int32_t id : {41201, 40201, 41202, 40202, 41203, 40203, 40204, 40205, 40206, 40207, 40208, 40209, 40210,
                     40211, 1, 2}) {
    SCOPED_TRACE(id);
    EXPECT_NE(GetDlgItem(d, id), nullptr);
  }
  EXPECT_FALSE(Shown(d, 40209));  // the hint waits until the upper-unit line is hidden

  AddSections(dlg.UserIdEdit(), {2, 2, 4});
  dlg.setuserid("1101ABCD");
  EXPECT_EQ(dlg.getuserid(), "1101ABCD");
  EXPECT_EQ(dlg.getSubUserid(1), "01");
  EXPECT_EQ(dlg.getSubUserid(3), "");  // beyond the sections
  EXPECT_EQ(dlg.getSubUserid(-1), "");
  // Setting the last section to a shorter value shortens the whole id, from 'ABCD' to 'XY'.
  dlg.setSubUserid(2, "XY");
  EXPECT_EQ(dlg.getuserid(), "1101XY");
  EXPECT_TRUE(dlg.isCanModifySubUserid(0));
  dlg.setCanModifySubUserid(0, false);
  EXPECT_FALSE(dlg.isCanModifySubUserid(0));
  EXPECT_FALSE(dlg.isCanModifySubUserid(7));

  dlg.setUpid("11");
  dlg.setusername("某某公司");
  EXPECT_EQ(dlg.getUpid(), "11");
  EXPECT_EQ(dlg.getusername(), "某某公司");
  dlg.setCanModifyUpid(false);
  EXPECT_FALSE(dlg.isCanModifyUpid());
  // Turning off upid editing makes its edit, item 40201, read-only.
  EXPECT_TRUE(qobject_cast<QLineEdit*>(GetDlgItem(d, 40201))->isReadOnly());

  EXPECT_EQ(dlg.getregType(), "");
  struct Case {
    const char* set;
    const char* get;
  } cases[] = {{"9", "9"}, {"", "0"}, {"0", "0"}, {"x", "0"}, {"9", "9"}};
  // '9' is kept, and every other value tried, even empty, reads back as '0'; before any set the
  // getter gives empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.set);
    dlg.setregType(c.set);
    EXPECT_EQ(dlg.getregType(), c.get);
  }
  dlg.setCanModifyRegType(false);
  EXPECT_FALSE(dlg.isCanModifyRegType());
  EXPECT_FALSE(GetDlgItem(d, 40204)->isEnabled());
  EXPECT_FALSE(GetDlgItem(d, 40205)->isEnabled());
}

TEST(TaskDialogs, InitOptionShowsAndHidesGroups) {
  TRegDlg dlg;
  dlg.Create(0);
  const HWND d = dlg.GetHandle();
  dlg.setInitOption("upid.visible=false");
  EXPECT_FALSE(Shown(d, 40201));
  EXPECT_FALSE(Shown(d, 41201));
  EXPECT_TRUE(Shown(d, 40209));
  EXPECT_EQ(platform::fromQ(qobject_cast<QWidget*>(GetDlgItem(d, 40209))->property("text").toString()),
            "请点击编辑框选择您的单位");
  EXPECT_TRUE(Shown(d, 40206));  // keys not given change nothing

  dlg.setInitOption("regtype.visible=false;password.visible=false;regpc.visible=false;upid.visible=true");
  for (int32_t id : {40204, 40205, 40207, 40208, 40206, 40211, 40210, 40209}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(Shown(d, id));
  }
  EXPECT_TRUE(Shown(d, 40201));
  dlg.setInitOption("userid.visible=false;username.visible=false");
  for (int32_t id : {40202, 41202, 40203, 41203}) EXPECT_FALSE(Shown(d, id));
  dlg.setInitOption("userid.visible=true;regtype.visible=true");
  EXPECT_TRUE(Shown(d, 40202));
  EXPECT_TRUE(Shown(d, 40208));
}

TEST(TaskDialogs, AddUnitAndAddPeriod) {
  TAddUserDlg add;
  add.Create(0);
  EXPECT_EQ(platform::fromQ(add.Widget()->windowTitle()), "添加单位");
  ASSERT_NE(add.UserIdEdit(), 0);
  EXPECT_NE(GetDlgItem(add.GetHandle(), 10001), nullptr);
  AddSections(add.UserIdEdit(), {3, 3});
  // With sections 3 and 3, index 1 is the second section, and index 2 is past the end.
  add.setSubUserid(1, "002");
  EXPECT_EQ(add.getSubUserid(1), "002");
  EXPECT_EQ(add.getSubUserid(2), "");
  add.setUserId("001002");
  add.setUserName("分公司");
  add.setUserType("0");
  add.setUpid("001");
  EXPECT_EQ(add.getUserId() + add.getUserName() + add.getUserType() + add.getUpid(), "001002分公司0001");

  TAddBBqDlg bbq;
  bbq.Create(0);
  EXPECT_EQ(platform::fromQ(bbq.Widget()->windowTitle()), "新增报表期");
  EXPECT_NE(GetDlgItem(bbq.GetHandle(), 1001), nullptr);
  EXPECT_EQ(GetDlgItem(bbq.GetHandle(), 1001)->objectName(), QStringLiteral("msctls_updown32"));
  bbq.SetBbqType(0);
  // The callback is set first; after setBBQ, item 1000 holds the text it gives for the code.
  bbq.SetBbqDisplayText([](const std::string& code, int32_t type) { return GetBbqDisplayText(code, type); });
  bbq.setBBQ("2024----");
  EXPECT_EQ(bbq.getBBQ(), "2024----");
  EXPECT_EQ(GetDlgItemStr(bbq.GetHandle(), 1000, 100), GetBbqDisplayText("2024----", 0));
  EXPECT_FALSE(GetDlgItemStr(bbq.GetHandle(), 1000, 100).empty());
}

}  // namespace
}  // namespace folium::kit
