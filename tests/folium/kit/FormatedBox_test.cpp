/*
 * Tests for TFormatedBox, a box that lives in a child window and draws a cell's value. The tests
 * cover its defaults and its property setters, along with the change operations those setters run.
 * They also cover painting through DrawContent, left clicks passed on to the parent, lifetime
 * under interface references, and the registry that picks a box class for a cell. TProbeBox
 * overrides DrawContent and the change operations to record what happened. Painting and click
 * tests rely on Qt event processing (grab, processEvents, sendPostedEvents) before the recorded
 * state can be checked.
 */
#include "folium/kit/FormatedBox.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

// The model's cell, reduced to what these tests tell apart.
namespace folium {
class TCell {
 public:
  // Kind is the only thing the CanBindCell functions below look at: TEvenBox accepts even kinds,
  // TAnyBox accepts any cell.
  explicit TCell(int kind) : Kind(kind) {}
  int Kind;
};
}  // namespace folium

namespace folium::kit {
namespace {

// Records the property operations and what painting hands DrawContent.
class TProbeBox : public TFormatedBox {
 public:
  // Names of the change operations, in the order they ran; tests compare the whole sequence, so
  // duplicates and order both matter.
  std::vector<std::string> Calls;
  // Counts DrawContent calls; the repaint test zeroes it before each change and then checks
  // whether it grew.
  int Paints = 0;
  // Clipped and Clip are read from the live QPainter inside DrawContent, so they describe the clip
  // in force while the box draws.
  bool Clipped = false;
  QRect Clip;
  TRect DrawRect;
  float DrawScaleX = 0, DrawScaleY = 0;
  uint16_t DrawFlags = 0;
  // When set, DrawContent throws only after changing the brush and pen, so the test can see that
  // the box still restores its colours and routes the error to HandleException.
  bool FailPaint = false;
  std::vector<std::string> Errors;
  // Points at a flag the destructor sets, letting lifetime tests see the deletion after the object
  // is no longer reachable through any pointer they hold.
  bool* Destroyed = nullptr;

  ~TProbeBox() override {
    if (Destroyed) *Destroyed = true;
  }

  using TFormatedBox::Changed;
  using TFormatedBox::PropChanged;

  void DrawContent(TCanvas& canvas, const TRect& rect, float sx, float sy, uint16_t flags) override {
    ++Paints;
    // The cast assumes the canvas handed in is a TWinCanvas; the clip is recorded only when it has
    // an active painter.
    if (QPainter* p = static_cast<TWinCanvas&>(canvas).Painter()) {
      Clipped = p->hasClipping();
      Clip = p->clipBoundingRect().toAlignedRect();
    }
    DrawRect = rect;
    DrawScaleX = sx;
    DrawScaleY = sy;
    DrawFlags = flags;
    // Red brush, blue pen and a fill far larger than the box: the fill shows whether clipping
    // holds drawing to the client area, and the colours show whether they leak back into the box.
    canvas.Brush().Color = clRed;
    canvas.Pen().Color = clBlue;
    canvas.FillRect(Rect(-50, -50, 500, 500));
    if (FailPaint) throw rtl::Exception("画不出来");
  }
  // Collects the messages instead of letting them escape painting, so a test can count failures.
  void HandleException(const std::exception& e) override { Errors.push_back(e.what()); }

 protected:
  // Calls the base after recording so the canvas brush still takes the new colour, which the
  // property test checks.
  void ColorChanged() override {
    Calls.push_back("color");
    TFormatedBox::ColorChanged();
  }
  // Records without calling the base, so only the call itself is observable.
  void LayoutChanged() override { Calls.push_back("layout"); }
  // Calls the base so the canvas and widget fonts follow, which the font test checks.
  void FontChanged() override {
    Calls.push_back("font");
    TFormatedBox::FontChanged();
  }
};

class FormatedBoxTest : public ::testing::Test {
 protected:
  // The parent must exist and have a handle before the box is created inside it. Calls is cleared
  // afterwards so change operations run during creation do not count.
  void SetUp() override {
    parent.CreateOverlapped(0);
    parent.SetBoundsRect(Bounds(0, 0, 300, 200));
    box.Create(parent.GetHandle());
    box.Calls.clear();
  }
  TWindow parent;
  TProbeBox box;
};

// isVisibleTo checks visibility relative to the parent, so ShowBox is observable even though the
// parent window is never shown.
TEST_F(FormatedBoxTest, StartsHiddenAt100x100WithTheBoxFont) {
  EXPECT_FALSE(box.GetVisible());
  EXPECT_EQ(box.GetBoundsRect(), Rect(0, 0, 100, 100));
  EXPECT_EQ(box.Style(), uint32_t{WS_CHILD});
  EXPECT_EQ(box.ExStyle(), 0u);
  EXPECT_EQ(box.GetParentHandle(), parent.GetHandle());
  EXPECT_EQ(box.GetFont().Name(), "宋体");
  EXPECT_EQ(box.GetFont().Size(), 9);
  EXPECT_EQ(box.GetCanvas()->Font().Name(), "宋体");
  EXPECT_EQ(box.GetScale(), SinglePoint(1.0f, 1.0f));
  EXPECT_TRUE(box.FreeOnRelease());
  EXPECT_EQ(box.GetValueText(), "");
  EXPECT_TRUE(box.GetEditable());
  EXPECT_EQ(box.GetWindow(), &box);
  box.ShowBox();
  EXPECT_TRUE(box.Widget()->isVisibleTo(parent.Widget()));
}

// The expected sequence is built from: no entry for the equal colour, one "color", two "layout"
// entries for the same layout set twice, and no entry for the equal font.
TEST_F(FormatedBoxTest, PropertiesRunTheirChangeOperations) {
  // The same colour changes nothing; another colour is the canvas brush.
  box.SetColor(box.GetColor());
  EXPECT_TRUE(box.Calls.empty());
  box.SetColor(RGB(1, 2, 3));
  EXPECT_EQ(box.GetColor(), RGB(1, 2, 3));
  EXPECT_EQ(box.GetCanvas()->Brush().Color, RGB(1, 2, 3));
  // A layout runs LayoutChanged even when it is already set.
  TTextLayoutRec layout;
  layout.WordWrap = 1;
  box.SetTextLayout(layout);
  box.SetTextLayout(layout);
  EXPECT_EQ(box.GetTextLayout(), layout);
  // An equal font does nothing.
  TFont same = box.GetFont();
  box.SetFont(same);
  EXPECT_EQ(box.Calls, (std::vector<std::string>{"color", "layout", "layout"}));

  box.Calls.clear();
  // The three bits are passed together, but the operations run as colour, layout, font, regardless
  // of the order the flags are written in.
  box.PropChanged(TFormatedBox::pcFont | TFormatedBox::pcLayout | TFormatedBox::pcColor);
  EXPECT_EQ(box.Calls, (std::vector<std::string>{"color", "layout", "font"}));
}

TEST_F(FormatedBoxTest, AFontKeepsItsColour) {
  // Once the colour was masked with 0x01111111, so red became 0x11.
  TFont red = box.GetFont();
  red.SetColor(clRed);
  red.SetStyle(fsBold);
  box.SetFont(red);
  EXPECT_EQ(box.Calls, std::vector<std::string>{"font"});
  EXPECT_EQ(box.GetFont().Color(), clRed);
  EXPECT_EQ(box.GetCanvas()->Font().Color(), clRed);
  EXPECT_TRUE(box.Widget()->font().bold());
  // FontsEqual takes pointers; a null on one side compares unequal rather than failing.
  EXPECT_TRUE(FontsEqual(&box.GetFont(), &red));
  EXPECT_FALSE(FontsEqual(&red, nullptr));
}

TEST_F(FormatedBoxTest, ValueScalesAndFlags) {
  int fired = 0;
  std::string seen;
  // The handler checks that the sender is the box seen through its interface and that done starts
  // false. It then overwrites value, which the next lines show is ignored.
  box.SetOnChange([&](IFormatedBox* sender, std::string& value, bool& done) {
    ++fired;
    seen = value;
    EXPECT_EQ(sender, static_cast<IFormatedBox*>(&box));
    EXPECT_FALSE(done);
    value = "changed by handler";
  });
  box.SetValueText("12.50");
  EXPECT_EQ(fired, 0);  // setting the text is quiet
  box.Changed();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(seen, "12.50");
  EXPECT_EQ(box.GetValueText(), "12.50");  // what the handler leaves is not used

  box.SetScale(SinglePoint(1.5f, 2.0f));
  EXPECT_EQ(box.GetScaleX(), 1.5f);
  EXPECT_EQ(box.GetScaleY(), 2.0f);
  // Each single-axis setter leaves the other axis as set before, giving 3.0 by 0.5.
  box.SetScaleX(3.0f);
  box.SetScaleY(0.5f);
  EXPECT_EQ(box.GetScale(), SinglePoint(3.0f, 0.5f));
  box.SetLayoutFlags(0x1234);
  EXPECT_EQ(box.LayoutFlags(), 0x1234);

  // GetEditable consults the OnCanEdit handler, so a handler that clears allow makes the box
  // read-only.
  box.SetOnCanEdit([](rtl::TObject*, bool& allow) { allow = false; });
  EXPECT_FALSE(box.GetEditable());

  TCell cell(1);
  box.BindCell(&cell);
  EXPECT_EQ(box.GetCell(), &cell);
}

TEST_F(FormatedBoxTest, PaintsClippedToTheClientAreaAndRestoresColours) {
  box.SetScale(SinglePoint(2.0f, 0.5f));
  box.SetLayoutFlags(47);
  box.SetColor(clWhite);
  box.GetCanvas()->Pen().Color = clBlack;
  // Bounds gives an origin and a size, so the box is 80 by 40. The clip and the drawing rect are
  // both in client coordinates starting at 0,0.
  box.SetBoundsRect(Bounds(10, 20, 80, 40));
  box.ShowBox();
  // grab renders the widget off screen, which runs DrawContent with the scale, flags and rect set
  // above.
  const QImage image = box.Widget()->grab().toImage();
  ASSERT_GE(box.Paints, 1);
  EXPECT_TRUE(box.Clipped);
  EXPECT_EQ(box.Clip, QRect(0, 0, 80, 40));
  EXPECT_EQ(box.DrawRect, Rect(0, 0, 80, 40));
  EXPECT_EQ(box.DrawScaleX, 2.0f);
  EXPECT_EQ(box.DrawScaleY, 0.5f);
  EXPECT_EQ(box.DrawFlags, 47);
  // Pixel 40,20 is the centre of the box and shows red, the brush DrawContent set, while the
  // fill's far corners were clipped away.
  EXPECT_EQ(image.pixelColor(40, 20), QColor(255, 0, 0));
  // The drawing's brush and pen do not stay with the box.
  EXPECT_EQ(box.GetColor(), clWhite);
  EXPECT_EQ(box.GetCanvas()->Pen().Color, clBlack);

  // Nor when drawing fails; the failure goes to HandleException.
  box.FailPaint = true;
  // The second grab paints again with FailPaint set; the exception must not reach the test.
  box.Widget()->grab();
  EXPECT_EQ(box.GetColor(), clWhite);
  EXPECT_EQ(box.GetCanvas()->Pen().Color, clBlack);
  ASSERT_EQ(box.Errors.size(), 1u);
  EXPECT_EQ(box.Errors[0], "画不出来");
}

TEST_F(FormatedBoxTest, ScalesAndFlagsRepaintOnlyWhenTheyChange) {
  // The parent is shown and pending events are flushed first, so the initial paint is not counted
  // against the first case.
  parent.SetVisible(true);
  box.ShowBox();
  QCoreApplication::processEvents();
  struct Case {
    const char* Name;
    std::function<void()> Set;
    bool Repaints;
  } cases[] = {
      {"same scale", [&] { box.SetScale(SinglePoint(1.0f, 1.0f)); }, false},
      {"same x", [&] { box.SetScaleX(1.0f); }, false},
      {"same flags", [&] { box.SetLayoutFlags(0); }, false},
      {"scale y", [&] { box.SetScale(SinglePoint(1.0f, 1.25f)); }, true},
      {"x", [&] { box.SetScaleX(2.0f); }, true},
      {"y", [&] { box.SetScaleY(3.0f); }, true},
      {"flags", [&] { box.SetLayoutFlags(5); }, true},
      {"colour", [&] { box.SetColor(clGreen); }, true},
  };
  // For each case Paints is zeroed, the setter runs, and processEvents lets any scheduled update
  // paint. The "same" cases repeat the defaults (scale 1,1 and flags 0), so they must schedule
  // nothing.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Name);
    box.Paints = 0;
    k.Set();
    QCoreApplication::processEvents();
    EXPECT_EQ(box.Paints > 0, k.Repaints);
  }
}

TEST_F(FormatedBoxTest, LeftClicksGoOnToTheParentInItsCoordinates) {
  struct Seen {
    int keys, x, y;
  };
  std::vector<Seen> down, up, own;
  parent.SetOnMouseDown([&](rtl::TObject*, int keys, int x, int y) { down.push_back({keys, x, y}); });
  parent.SetOnMouseUp([&](rtl::TObject*, int keys, int x, int y) { up.push_back({keys, x, y}); });
  box.SetOnMouseDown([&](rtl::TObject*, int keys, int x, int y) { own.push_back({keys, x, y}); });
  box.SetBoundsRect(Bounds(10, 20, 50, 50));
  // MakeLong(5, 6) packs x 5 and y 6, a point inside the box, whose origin is 10,20.
  SendMessage(box.GetHandle(), WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MakeLong(5, 6));
  SendMessage(box.GetHandle(), WM_LBUTTONUP, MK_SHIFT, MakeLong(7, 8));
  EXPECT_TRUE(down.empty());  // posted, not sent
  // The forwarded messages are posted to the parent, so they arrive only when posted events are
  // delivered.
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(down.size(), 1u);
  EXPECT_EQ(down[0].keys, MK_LBUTTON | MK_SHIFT);
  // The parent sees the point moved by the box origin: 10 + 5 = 15 and 20 + 6 = 26; the button-up
  // at 7,8 arrives as 17,28.
  EXPECT_EQ(down[0].x, 15);
  EXPECT_EQ(down[0].y, 26);
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].x, 17);
  EXPECT_EQ(up[0].y, 28);
  // The box's own event still fires, in its own coordinates.
  ASSERT_EQ(own.size(), 1u);
  // The box's own handler sees the point before translation, x 5.
  EXPECT_EQ(own[0].x, 5);
}

TEST(FormatedBoxLifetime, TheLastReleaseFreesBoxWindowAndAll) {
  TWindow parent;
  parent.CreateOverlapped(0);
  bool destroyed = false;
  auto owned = std::make_unique<TProbeBox>();
  owned->Destroyed = &destroyed;
  owned->Create(parent.GetHandle());
  const HWND handle = owned->GetHandle();
  ASSERT_TRUE(IsWindow(handle));
  // Ownership passes from the unique_ptr to the interface pointer, and the box's reference count
  // now decides its life.
  IntfPtr<IFormatedBox> first(owned.release());
  IntfPtr<IFormatedBox> second = first;
  first.reset();
  EXPECT_FALSE(destroyed);
  // Releasing the last reference deletes the box and destroys its window as well, as IsWindow on
  // the saved handle shows.
  second.reset();
  EXPECT_TRUE(destroyed);
  EXPECT_FALSE(IsWindow(handle));

  // A box whose owner switched the release off stays with its owner.
  destroyed = false;
  auto kept = std::make_unique<TProbeBox>();
  kept->Destroyed = &destroyed;
  kept->Create(parent.GetHandle());
  kept->SetFreeOnRelease(false);
  // A temporary reference is taken and dropped, bringing the count back to 0. With FreeOnRelease
  // off, the box stays owned by the unique_ptr.
  IntfPtr<IFormatedBox>(kept.get()).reset();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(kept->RefCount(), 0);
}

class TEvenBox : public TFormatedBox {
 public:
  static bool CanBindCell(TCell* cell) { return cell && cell->Kind % 2 == 0; }
};
class TAnyBox : public TFormatedBox {
 public:
  static bool CanBindCell(TCell* cell) { return cell != nullptr; }
};

// Registration order decides ties: TEvenBox is registered first, so an even cell finds it even
// though TAnyBox would also accept it. An odd cell falls through to TAnyBox, and null is accepted
// by neither.
TEST(FormatedBoxClasses, TheFirstRegisteredClassThatCanShowTheCell) {
  TFormatedBoxClassCollection classes;
  TCell even(2), odd(3);
  EXPECT_EQ(classes.FindClassFor(&even), nullptr);  // empty registry

  auto evenClass = std::make_shared<TFormatedBoxClassOf<TEvenBox>>("TEvenBox");
  auto anyClass = std::make_shared<TFormatedBoxClassOf<TAnyBox>>("TAnyBox");
  classes.RegisterBoxClass(evenClass);
  classes.RegisterBoxClass(anyClass);
  EXPECT_EQ(classes.FindClassFor(&even), evenClass.get());
  EXPECT_EQ(classes.FindClassFor(&odd), anyClass.get());
  EXPECT_EQ(classes.FindClassFor(nullptr), nullptr);

  // A class reference makes a box of its class with its window.
  TWindow parent;
  parent.CreateOverlapped(0);
  // Create on the class reference builds a box of the registered type with its window under the
  // given parent.
  std::unique_ptr<TFormatedBox> box = classes.FindClassFor(&odd)->Create(parent.GetHandle());
  EXPECT_NE(dynamic_cast<TAnyBox*>(box.get()), nullptr);
  EXPECT_EQ(box->GetParentHandle(), parent.GetHandle());

  // The program's registry.
  EXPECT_EQ(FindClassFor(&even), nullptr);
  RegisterBoxClass(anyClass);
  EXPECT_EQ(FindClassFor(&even), anyClass.get());
  // Empties the program-wide registry so later tests start with nothing registered.
  FormatedBoxClasses().Clear();
}

}  // namespace
}  // namespace folium::kit
