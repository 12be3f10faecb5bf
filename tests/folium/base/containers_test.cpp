// TIntList, TRecordMap and its iterator, and the interface machinery.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "folium/base/intlist.h"
#include "folium/base/uInterface.h"
#include "folium/base/uIterator.h"
#include "folium/base/uRecordMap.h"
#include "rtl/exceptions.h"

using namespace folium;
using rtl::TDuplicates;

namespace {

// Copies the list into a vector index by index, so a test can compare the whole contents in one
// EXPECT_EQ.
std::vector<int32_t> Items(const TIntList& l) {
  std::vector<int32_t> r;
  for (int32_t i = 0; i < l.Count(); ++i) r.push_back(l.Get(i));
  return r;
}

// The message of what f raises, '' when it raises nothing.
template <class F>
std::string ErrorOf(F&& f) {
  try {
    f();
  } catch (const rtl::Exception& e) {
    // Only rtl::Exception is caught; any other exception goes on to the test framework and fails
    // the test there.
    return e.Message();
  }
  return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// TIntList

TEST(IntList, CapacityGrowsByTheGrowRule) {
  TIntList l;
  // Starts with the capacity of a new list and records each new capacity an Add produces, so
  // growth steps show once each.
  std::vector<int32_t> seen{l.Capacity()};
  for (int i = 0; i < 95; ++i) {
    l.Add(i);
    if (l.Capacity() != seen.back()) seen.push_back(l.Capacity());
  }
  // The steps fit a rule of +4 up to capacity 8, +16 up to 64 and a quarter above that: 8→12 adds
  // 4, 12→28 adds 16, 60→76 adds 16, and 76→95 adds 76/4 = 19.
  EXPECT_EQ(seen, (std::vector<int32_t>{0, 4, 8, 12, 28, 44, 60, 76, 95}));
  l.Add(95);  // 95 > 64: a quarter more
  // At capacity 95 the quarter step gives 95/4 = 23 more, so the next capacity is 118.
  EXPECT_EQ(l.Capacity(), 95 + 23);
}

TEST(IntList, DuplicateModesOnSortedList) {
  // Each case gives a duplicate mode, the contents expected after a second Add(5), and the message
  // that Add should raise ('' for none).
  struct Case {
    TDuplicates dup;
    std::vector<int32_t> after;
    std::string error;
  } cases[] = {
      {TDuplicates::dupIgnore, {1, 5, 9}, ""},
      {TDuplicates::dupAccept, {1, 5, 5, 9}, ""},
      {TDuplicates::dupError, {1, 5, 9}, "list does not allow duplicates"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.dup));
    TIntList l;
    l.SetSorted(true);
    l.SetDuplicates(c.dup);
    // On a sorted list Add returns the index where the item landed: 9 goes to 0, then 1 goes in
    // front of it at 0, then 5 goes between them at 1.
    EXPECT_EQ(l.Add(9), 0);
    EXPECT_EQ(l.Add(1), 0);
    const int32_t first = l.Add(5);
    EXPECT_EQ(first, 1);
    int32_t second = -1;
    // Under dupError the assignment never runs, so second keeps -1.
    EXPECT_EQ(ErrorOf([&] { second = l.Add(5); }), c.error);
    EXPECT_EQ(Items(l), c.after);  // unchanged after the error
    if (c.dup == TDuplicates::dupIgnore) {
      // dupIgnore adds nothing and returns the index of the equal item already there.
      EXPECT_EQ(second, first);
    }
    if (c.dup == TDuplicates::dupAccept) {
      EXPECT_EQ(second, 1);  // before the equal items
      int32_t at = -1;
      EXPECT_TRUE(l.Find(5, at));
      EXPECT_EQ(at, 1);  // the first of the equal ones
    }
  }
  // Unsorted lists ignore the mode.
  TIntList u;
  // The mode is set but the list is not sorted, so the second 3 is appended at index 1 without an
  // error.
  u.SetDuplicates(TDuplicates::dupError);
  u.Add(3);
  EXPECT_EQ(u.Add(3), 1);
}

TEST(IntList, ErrorTextsLeaveTheListUnchanged) {
  TIntList l;
  l.Add(7);
  l.Add(8);
  struct Case {
    const char* what;
    std::function<void()> op;
    std::string message;
  } cases[] = {
      {"Get", [&] { l.Get(2); }, "List index out of bounds (2)"},
      {"Get negative", [&] { l.Get(-1); }, "List index out of bounds (-1)"},
      {"Put", [&] { l.Put(2, 0); }, "List index out of bounds (2)"},
      {"Delete", [&] { l.Delete(5); }, "List index out of bounds (5)"},
      {"Insert past end", [&] { l.Insert(3, 0); }, "List index out of bounds (3)"},
      {"capacity below count", [&] { l.SetCapacity(1); }, "List capacity out of bounds (1)"},
      {"capacity too large", [&] { l.SetCapacity(134217728); }, "List capacity out of bounds (134217728)"},
      {"count negative", [&] { l.SetCount(-1); }, "List count out of bounds (-1)"},
      {"count too large", [&] { l.SetCount(134217728); }, "List count out of bounds (134217728)"},
  };
  // Every case runs on the same two-item list. Checking it after each failure catches an operation
  // that raises only after it has changed something.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf(c.op), c.message);
    EXPECT_EQ(Items(l), (std::vector<int32_t>{7, 8}));
  }
  EXPECT_EQ(ErrorOf([&] { l.Insert(2, 9); }), "");  // insert at count is allowed
}

TEST(IntList, SortingCountAndChanges) {
  TIntList l;
  int changes = 0;
  l.SetOnChange([&](TIntList* sender) {
    EXPECT_EQ(sender, &l);
    ++changes;
  });
  for (int v : {3, 1, 2}) l.Add(v);
  EXPECT_EQ(changes, 0);  // Add does not report
  // Turning sorting on also sorts the items already held.
  l.SetSorted(true);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(l.Add(0), 0);
  // After 0 was inserted at the front the list reads 0,1,2,3, so 3 is found at index 3.
  EXPECT_EQ(l.IndexOf(3), 3);
  EXPECT_EQ(l.IndexOf(4), -1);

  l.Put(0, 10);  // Put neither sorts nor keeps order: deleted + added
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Items(l), (std::vector<int32_t>{10, 1, 2, 3}));

  TIntList c;
  c.SetOnChange([&](TIntList*) { ++changes; });
  changes = 0;
  // Growing the count fills the new slots with zeros and fires no change callback.
  c.SetCount(5);
  EXPECT_EQ(Items(c), (std::vector<int32_t>(5, 0)));
  EXPECT_EQ(changes, 0);
  // This Put comes before the counter is reset, so its callbacks are left out of the count below.
  c.Put(4, 4);
  changes = 0;
  c.SetCount(2);  // one Delete per dropped item
  // Going from 5 items to 2 drops 3, which gives 3 callbacks.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(Items(c), (std::vector<int32_t>{0, 0}));
  c.Clear();
  EXPECT_EQ(c.Count(), 0);
  // Clear also gives back the storage, not just the items.
  EXPECT_EQ(c.Capacity(), 0);
}

TEST(IntList, SortHandlesOrderedAndRepeatedData) {
  // Sorted, reversed and all-equal inputs are where a middle-pivot quicksort
  // goes wrong if its bounds are off.
  for (int kind = 0; kind < 3; ++kind) {
    SCOPED_TRACE(kind);
    TIntList l;
    // kind 0 is ascending 0..4999, kind 1 descending 5000..1, and kind 2 is 5000 copies of 7.
    for (int i = 0; i < 5000; ++i) l.Add(kind == 0 ? i : kind == 1 ? 5000 - i : 7);
    l.Sort();
    // ASSERT stops at the first pair out of order instead of reporting thousands.
    for (int i = 1; i < l.Count(); ++i) ASSERT_LE(l.Get(i - 1), l.Get(i));
  }
  TIntList self;
  self.SetSorted(true);
  self.SetDuplicates(TDuplicates::dupAccept);
  for (int v : {4, 2}) self.Add(v);
  // Adding a list to itself must add only the two items it held at the start. Each copy lands
  // beside its equal, which dupAccept allows.
  self.AddList(self);
  EXPECT_EQ(Items(self), (std::vector<int32_t>{2, 2, 4, 4}));
}

// ---------------------------------------------------------------------------
// TRecordMap

namespace {

struct Rec {
  int value;
};

// Counts the callbacks; records are heap copies of Rec.
struct RecordLog {
  int copies = 0;
  std::vector<int> freed;
  // The map copies each record given to Put onto the heap and frees it with delete. The lambdas
  // capture this, so the log must outlive the map.
  TRecordMap Make(bool upperCase = false, bool sorted = true) {
    return TRecordMap(
        [this](const void* p) -> void* {
          ++copies;
          return new Rec(*static_cast<const Rec*>(p));
        },
        [this](void* p) {
          freed.push_back(static_cast<Rec*>(p)->value);
          delete static_cast<Rec*>(p);
        },
        upperCase, sorted);
  }
};

// A missing record reads as -1, so lookups can be compared as plain values.
int ValueOf(void* p) { return p ? static_cast<Rec*>(p)->value : -1; }

}  // namespace

TEST(RecordMap, PutReplacesAndFreesTheOldCopy) {
  RecordLog log;
  {
    TRecordMap m = log.Make();
    Rec a{1}, b{2};
    m.Put("Beta", &a);
    m.Put("BETA", &b);  // same name without regard to case
    EXPECT_EQ(log.copies, 2);
    // The second Put copied b and freed the copy of a, which is why freed holds 1.
    EXPECT_EQ(log.freed, std::vector<int>{1});
    EXPECT_EQ(ValueOf(m.Find("beta")), 2);
    EXPECT_EQ(m.Find("gamma"), nullptr);

    // Putting the stored record back under its own name must not read freed memory.
    m.Put("beta", m.Find("beta"));
    EXPECT_EQ(ValueOf(m.Find("Beta")), 2);
    EXPECT_EQ(m.Count(), 1);
  }
  // The first 2 comes from the self-Put replacing the stored copy, the second from the destructor
  // clearing the map.
  EXPECT_EQ(log.freed, (std::vector<int>{1, 2, 2}));  // the destructor clears
}

TEST(RecordMap, IteratorWalksTheLiveMapInNameOrder) {
  RecordLog log;
  TRecordMap m = log.Make();
  EXPECT_FALSE(m.GetIterator()->HasNext());

  // Inserted as c, a, B. The sorted map orders names without regard to case (a, B, c), so the
  // values come out 1, 2, 3.
  for (auto [name, v] : {std::pair{"c", 3}, {"a", 1}, {"B", 2}}) {
    Rec r{v};
    m.Put(name, &r);
  }
  IntfPtr<IIterator> it = m.GetIterator();
  std::vector<int> seen;
  while (it->HasNext()) seen.push_back(ValueOf(it->Next()));
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
  // Past the end, Next raises an index error carrying the position, which equals the count, 3.
  EXPECT_EQ(ErrorOf([&] { it->Next(); }), "List index out of bounds (3)");

  Rec d{4};
  m.Put("d", &d);  // a later name shows up: the iterator reads the live list
  EXPECT_TRUE(it->HasNext());

  m.Clear();
  // Clear frees all four stored copies: the three from the loop and d.
  EXPECT_EQ(log.freed.size(), 4u);
  EXPECT_FALSE(it->HasNext());
}

TEST(RecordMap, UpperCaseAndUnsortedKeepInsertionOrder) {
  RecordLog log;
  TRecordMap m = log.Make(/*upperCase=*/true, /*sorted=*/false);
  Rec a{1}, b{2};
  m.Put("zz", &a);
  m.Put("aa", &b);
  // Names are stored upper-cased and left in insertion order, yet Find still matches without
  // regard to case.
  EXPECT_EQ(m.Names(0), "ZZ");
  EXPECT_EQ(m.Names(1), "AA");
  EXPECT_EQ(ValueOf(m.Find("Aa")), 2);
}

// ---------------------------------------------------------------------------
// Interfaced objects

namespace {

// Virtual inheritance gives TSquare a single IInterface shared by IShape and INamed.
class IShape : public virtual IInterface {
 public:
  virtual int Area() = 0;
};
class INamed : public virtual IInterface {
 public:
  virtual std::string Name() = 0;
};
// TSquare never implements this interface; it serves the failing queries.
class IUnused : public virtual IInterface {};

class TSquare : public TMyInterfacedObject, public IShape, public INamed {
 public:
  explicit TSquare(bool refCounted, int* destroyed) : TMyInterfacedObject(refCounted), FDestroyed(destroyed) {}
  // Counting destructor runs lets the tests see exactly when reference counting frees the object.
  // The int must outlive it.
  ~TSquare() override { ++*FDestroyed; }
  int Area() override { return 4; }
  std::string Name() override { return "square"; }

 private:
  int* FDestroyed;
};

}  // namespace

TEST(Interfaced, CountedObjectDiesWithItsLastReference) {
  int destroyed = 0;
  IntfPtr<IShape> shape = MakeIntf<TSquare>(true, &destroyed);
  EXPECT_EQ(shape->Area(), 4);
  {
    IntfPtr<INamed> named = Supports<INamed>(shape);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->Name(), "square");
    EXPECT_TRUE(named == shape);  // one object behind both
    // Two references are held: shape and named.
    EXPECT_EQ(dynamic_cast<TSquare*>(shape.get())->RefCount(), 2);
    EXPECT_FALSE(Supports<IUnused>(shape));
  }
  auto* obj = dynamic_cast<TSquare*>(shape.get());
  IntfPtr<IObjectRef> ref;
  EXPECT_EQ(obj->QueryInterface(ref), S_OK);
  IntfPtr<IUnused> none;
  EXPECT_EQ(obj->QueryInterface(none), E_NOINTERFACE);
  EXPECT_EQ(IntfToObject(shape), obj);
  ref.reset();
  // shape still holds a reference, so dropping the one that QueryInterface added frees nothing.
  EXPECT_EQ(destroyed, 0);
  shape.reset();
  EXPECT_EQ(destroyed, 1);
}

TEST(Interfaced, UncountedObjectSurvivesItsReferences) {
  int destroyed = 0;
  {
    auto owned = TMyInterfacedObject::CreateUncounted<TSquare>(&destroyed);
    EXPECT_FALSE(owned->RefCounted());
    for (int i = 0; i < 3; ++i) {
      IntfPtr<IShape> s(owned.get());
      IntfPtr<INamed> n = Supports<INamed>(s);
      // Each pass takes two references and drops them at the end of the pass.
      EXPECT_EQ(owned->RefCount(), 2);
    }
    EXPECT_EQ(owned->RefCount(), 0);
    EXPECT_EQ(destroyed, 0);  // the last release did not free it
  }
  EXPECT_EQ(destroyed, 1);  // its owner did
}

TEST(Interfaced, IntfToObjectOfNothingAndOfAnAskedObjectNobodyHolds) {
  EXPECT_EQ(IntfToObject(nullptr), nullptr);
  EXPECT_EQ(IntfToObject(IntfPtr<IShape>()), nullptr);

  // A counted object at count 0: asking for its object takes no reference,
  // so it is still alive afterwards.
  int destroyed = 0;
  // Made with new and not wrapped, so its reference count is still 0.
  auto* raw = new TSquare(true, &destroyed);
  EXPECT_EQ(IntfToObject(static_cast<IShape*>(raw)), raw);
  EXPECT_EQ(destroyed, 0);
  // Wrapping raw makes take the only reference, so reset frees the object. This shows that
  // IntfToObject left the count as it was.
  IntfPtr<IShape> take(raw);
  take.reset();
  EXPECT_EQ(destroyed, 1);
}
