// The info table's periods and units: the period list over long runs of one
// period, walking the units of a period, the child units of a unit, and the
// failures of the info table.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "folium/model/uRpBbq.h"
#include "folium/model/uRpTask.h"
#include "folium/model/uRpTask_io.h"
#include "platform/fs/path.h"
#include "rtl/exceptions.h"
#include "support/ErrorOf.h"
#include "support/TempDir.h"

namespace folium {
namespace {

using levyra_test::ErrorOf;

namespace fs = std::filesystem;

// One record to put in the info table: its period, its unit id and the id of its parent unit, with
// an empty parent for a top-level unit.
struct Unit {
  const char* bbq;
  const char* id;
  const char* upid;
};

// Each test starts from a copy of the sample task in a temporary directory, so the sample itself
// is never written to. The task is loaded, its reports read and its dataset defined, in that
// order, before the info table is taken from the xxb proxy. The table is then emptied, so a test
// sees only the records it appends.
class InfoTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const fs::path dir = tmp_.path() / "task";
    fs::copy(LEVYRA_SAMPLE_TASK, dir, fs::copy_options::recursive);
    task_ = std::make_unique<TTask>();
    task_->LoadFromDir(platform::FromNativePath(dir), nullptr, false, false);
    task_->LoadReports(nullptr);
    task_->RunClassAction<TDefineTaskDataset>(nullptr);
    table_ = task_->GetXxbProxy()->GetDataset();
    // A fatal failure in SetUp skips the test body, so no test runs against a null table.
    ASSERT_NE(table_, nullptr);
    table_->DeleteAll();
  }

  TXXb& Xxb() { return *task_->GetXxb(); }

  // Every record gets BTYPE "0" and USERNAME "N" plus its id. The browser test relies on both: it
  // seeks with type "0" and checks that each name is "N" plus the id.
  void Append(const std::string& bbq, const std::string& id, const std::string& upid) {
    table_->Append();
    table_->SetString("BBQ", bbq);
    table_->SetString("USERID", id);
    table_->SetString("BTYPE", "0");
    table_->SetString("UPID", upid);
    table_->SetString("USERNAME", "N" + id);
    table_->Post();
  }
  void Append(const std::vector<Unit>& units) {
    for (const Unit& u : units) Append(u.bbq, u.id, u.upid);
  }

  levyra_test::TempDir tmp_;
  std::unique_ptr<TTask> task_;
  IDataset* table_ = nullptr;
};

// Copies the period list out by index so that it can be compared as a whole with EXPECT_EQ.
std::vector<std::string> Periods(const TXXb& xxb) {
  std::vector<std::string> r;
  for (int32_t i = 0; i < xxb.GetBbqCount(); ++i) r.push_back(xxb.GetBbq(i));
  return r;
}

// The skipping must find what a full scan finds: every period, however long
// its run and however short the runs between long ones.
TEST_F(InfoTableTest, PeriodListFindsEveryPeriodOverLongRuns) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, int>> runs;  // period, units
  };
  // The last case's run lengths straddle 1000 on both sides: 999, 1000, 1001 and 1002.
  const Case cases[] = {
      {"one period, many records", {{"202101--", 3500}}},
      {"short runs between long ones",
       {{"202101--", 2500}, {"202102--", 1}, {"202103--", 2500}, {"202104--", 1}, {"202105--", 3000}, {"202106--", 1}}},
      {"runs just over the skip width", {{"202201--", 1001}, {"202202--", 999}, {"202203--", 1000}, {"202204--", 1002}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied again for each case so that records from an earlier case do not add to this case's
    // runs.
    table_->DeleteAll();
    // Interleaved, so that the table's own order is not the period order.
    int most = 0;
    // most is the longest run. In the second case it is 3000. The first round appends one record
    // of each of the six periods in turn. From round 1 on, only 202101, 202103 and 202105 are
    // appended. From round 2500 on, only 202105 is appended. Unit ids repeat across periods but
    // are unique within one.
    for (const auto& [bbq, n] : c.runs) most = std::max(most, n);
    for (int i = 0; i < most; ++i)
      for (const auto& [bbq, n] : c.runs)
        if (i < n) Append(bbq, "U" + std::to_string(i), "");

    // false keeps an empty table's list empty, as the next test shows.
    Xxb().RefreshBbqList(false);
    std::vector<std::string> expected;
    // The runs of each case are listed in ascending period order, so the list must come out sorted
    // whatever the insertion order was.
    for (const auto& run : c.runs) expected.push_back(run.first);
    EXPECT_EQ(Periods(Xxb()), expected);

    // A count only has to reach the run's length, and a period before every stored one must count
    // zero.
    for (const auto& [bbq, n] : c.runs) EXPECT_GE(Xxb().CountPeriodRecords(bbq), n) << bbq;
    EXPECT_EQ(Xxb().CountPeriodRecords("199901--"), 0);
  }
}

TEST_F(InfoTableTest, EmptyTableGetsTodaysPeriodOnlyWhenAsked) {
  Xxb().RefreshBbqList(false);
  EXPECT_TRUE(Periods(Xxb()).empty());
  // Only with true does an empty table get one period, the ideal period for the task's bbq type.
  Xxb().RefreshBbqList(true);
  EXPECT_EQ(Periods(Xxb()), std::vector<std::string>{GetIdealBbq(task_->getBbqType())});
}

// Walking the units of one period. Period 202102 sits between two others, so
// both of its edges meet a record of another period.
TEST_F(InfoTableTest, BrowserStopsAtThePeriodsEdges) {
  // Within 202102 the units are inserted as U4, U2, U1, U3. The steps below expect the browser to
  // walk them as U1 to U4.
  Append({{"202101--", "A1", ""},
          {"202102--", "U4", ""},
          {"202102--", "U2", ""},
          {"202102--", "U1", ""},
          {"202102--", "U3", ""},
          {"202103--", "B1", ""}});

  enum Op { First, Last, MoveBy, Seek, Bookmark, GotoBookmark };
  struct Step {
    Op op;
    int32_t arg;     // MoveBy's n
    // An empty id skips the check of the record the browser is on.
    const char* id;  // Seek's unit; the unit the browser is on after the step ('' to skip)
    int32_t result;  // MoveBy's result, Seek's found flag
    bool eof, bof;
  };
  struct Case {
    const char* name;
    const char* bbq;
    std::vector<Step> steps;
  };
  // In "walk forward", First lands on U1. MoveBy(1) returns 1 on U2, and MoveBy(2) returns 2 on
  // U4. The last MoveBy(1) returns 0 with Eof set, while the table already stands on B1. In "last
  // is at end at once", MoveBy(-5) from U3 counts only the two steps to U1 and returns -2 with Bof
  // set, standing on A1.
  const Case cases[] = {
      {"first on a period without units", "202104", {{First, 0, "", 0, true, true}}},
      {"last on a period without units", "202104", {{Last, 0, "", 0, true, true}}},
      {"walk forward to the next period",
       "202102",
       {{First, 0, "U1", 0, false, false},
        {MoveBy, 1, "U2", 1, false, false},
        {MoveBy, 2, "U4", 2, false, false},
        {MoveBy, 1, "B1", 0, true, false}}},
      {"last is at end at once, prior walks back",
       "202102",
       {{Last, 0, "U4", 0, true, false},
        {MoveBy, -1, "U3", -1, false, false},
        {MoveBy, -5, "A1", -2, false, true}}},
      {"a long move from the second-to-last unit",
       "202102",
       {{Seek, 0, "U3", 1, false, false}, {MoveBy, 3, "B1", 1, true, false}}},
      {"the last period runs into the table's end",
       "202103",
       {{First, 0, "B1", 0, false, false}, {MoveBy, 1, "", 0, true, false}}},
      {"first again after running into the table's start",
       "202101",
       {{First, 0, "A1", 0, false, false}, {MoveBy, -1, "A1", 0, false, true}, {First, 0, "A1", 0, false, false}}},
      {"no move", "202102", {{First, 0, "U1", 0, false, false}, {MoveBy, 0, "U1", 0, false, false}}},
      {"a bookmark leaves the edge behind",
       "202102",
       {{Seek, 0, "U2", 1, false, false},
        {Bookmark, 0, "U2", 0, false, false},
        {Last, 0, "U4", 0, true, false},
        {GotoBookmark, 0, "U2", 0, false, false}}},
      {"seeking a unit of another period", "202102", {{Seek, 0, "A1", 0, true, false}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new browser for each case, so Eof, Bof and the bookmark never carry over from one case to
    // the next.
    IntfPtr<IBbhBrowser> b = Xxb().GetBbhBrowser(c.bbq);
    int32_t bookmark = -1;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& s = c.steps[i];
      SCOPED_TRACE("step " + std::to_string(i));
      int32_t result = 0;
      switch (s.op) {
        case First: b->First(); break;
        case Last: b->Last(); break;
        case MoveBy: result = b->MoveBy(s.arg); break;
        case Seek: result = b->SeekBbh(s.id, "0") ? 1 : 0; break;
        case Bookmark: bookmark = b->GetBookmark(); break;
        case GotoBookmark: b->GotoBookmark(bookmark); break;
      }
      EXPECT_EQ(result, s.result);
      EXPECT_EQ(b->Eof(), s.eof);
      EXPECT_EQ(b->Bof(), s.bof);
      // A failed seek leaves no unit of the period to check, so only a found unit is compared.
      if (*s.id && (s.op != Seek || s.result != 0)) {
        const TBbh bbh = b->GetBbh();
        EXPECT_EQ(bbh.id, s.id);
        EXPECT_EQ(bbh.name, std::string("N") + s.id);
        // The browser's bookmark must equal the table's current record number.
        EXPECT_EQ(bbh.bm, table_->GetRecNo());
      }
    }
  }
}

TEST_F(InfoTableTest, ChildrenComeThroughTheTreeInUnitIdOrder) {
  // P and Q have no parent. A, B and C hang under P, inserted as C, A, B, and A1 hangs under A.
  // Period 202102 has its own P with child D.
  Append({{"202101--", "C", "P"},
          {"202101--", "P", ""},
          {"202101--", "A", "P"},
          {"202101--", "Q", ""},
          {"202101--", "B", "P"},
          {"202101--", "A1", "A"},
          {"202102--", "D", "P"},
          {"202102--", "P", ""}});
  struct Case {
    const char* bbq;
    const char* upid;
    std::vector<std::string> ids;
  };
  const Case cases[] = {
      {"202101", "P", {"A", "B", "C"}},
      {"202101", "", {"P", "Q"}},
      {"202101", "A", {"A1"}},
      {"202101", "A1", {}},  // a leaf
      {"202102", "P", {"D"}},
      {"202103", "P", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.bbq) + " under '" + c.upid + "'");
    IntfPtr<IIterator> it = Xxb().GetChildrenIterator(c.bbq, c.upid);
    std::vector<std::string> ids;
    // The loop stops one past the expected count, so an iterator that never ends cannot hang the
    // test, and the extra id fails the comparison.
    while (it->HasNext() && ids.size() <= c.ids.size()) {
      // Next returns an untyped pointer, which here points at a TBbh.
      const auto* bbh = static_cast<const TBbh*>(it->Next());
      EXPECT_EQ(bbh->upid, c.upid);
      ids.push_back(bbh->id);
    }
    EXPECT_EQ(ids, c.ids);
    EXPECT_FALSE(it->HasNext()) << "an iterator at its end stays there";
    // The walk leaves the table in period order for everyone else.
    EXPECT_TRUE(table_->Seek(MakeMainKey("202101", "Q", "0")));
  }
}

// A TXXb made on its own has no dataset. AddBbq still works on it, but the browser and the
// children iterator raise errors. So do a repeated period and an unknown name cell.
TEST(InfoTableFailures, RaiseTheSystemsTexts) {
  TXXb detached;
  detached.AddBbq("202101--");
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  };
  const Case cases[] = {
      {"browser without a table", [&] { detached.GetBbhBrowser("202101"); }, "can not get the xxb's IDataset"},
      {"children without a table",
       [&] { detached.GetChildrenIterator("202101", ""); },
       "can not get the xxb's IDataset"},
      {"a period twice", [&] { detached.AddBbq("202101--"); }, "报表期已经存在！"},
      {"an unknown name cell", [&] { detached.SetNameCell("Z99"); }, "can not find data cell :Z99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ErrorOf runs the call and gives the message of the error it raises, which must match the
    // text exactly.
    EXPECT_EQ(ErrorOf(c.call), c.message);
  }
}

}  // namespace
}  // namespace folium
