#pragma once
// Walking the info table: the units of one period in MAININDEX order
// (IBbhBrowser) and the child units of one unit in unit-id order through
// TREEINDEX (TXxbChildrenIterator).
//
// Both work on the task's open table of the info table and move its cursor;
// a caller that needs the table's position keeps it itself. They are
// short-lived: neither may outlive the task.

#include <cstdint>
#include <string>

#include "folium/base/uInterface.h"
#include "folium/base/uIterator.h"
#include "folium/db/uDataSet.h"
#include "folium/model/uRpCellFactory.h"
#include "folium/model/uRpTaskPub.h"
#include "folium/model/urpClass.h"

namespace folium {

class TXXb;

class IBbhBrowser : public virtual IInterface {
 public:
  virtual void First() = 0;
  virtual void Last() = 0;
  // Stops at the period's edge; answers the units moved, signed like n.
  virtual int32_t MoveBy(int32_t n) = 0;
  virtual void Next() = 0;
  virtual void Prior() = 0;
  virtual bool Eof() = 0;
  virtual bool Bof() = 0;
  virtual int32_t GetBookmark() = 0;
  virtual void GotoBookmark(int32_t recNo) = 0;
  virtual bool SeekBbh(const std::string& id, const std::string& type_) = 0;
  virtual TBbh GetBbh() = 0;
};

class TBBhBrowser : public TMyInterfacedObject, public IBbhBrowser {
 public:
  // Raises "can not get the xxb's IDataset" when the table is not open.
  TBBhBrowser(const std::string& bbq, TXXb* xxb);

  void First() override;
  void Last() override;
  int32_t MoveBy(int32_t n) override;
  void Next() override { MoveBy(1); }
  void Prior() override { MoveBy(-1); }
  bool Eof() override;
  bool Bof() override;
  int32_t GetBookmark() override;
  void GotoBookmark(int32_t recNo) override;
  bool SeekBbh(const std::string& id, const std::string& type_) override;
  TBbh GetBbh() override;

 private:
  std::string FBbq;  // 8 characters
  TXXb* FXxb;
  IntfPtr<IDataset> FDataset;
  TBbh FBbh;
  bool FAtStart = false;
  bool FAtEnd = false;
};

// Next answers a TBbh* into the iterator's own buffer, valid until the
// following Next.
class TXxbChildrenIterator : public TMyInterfacedObject, public IIterator {
 public:
  // Raises "can not get the xxb's IDataset" when the table is not open.
  TXxbChildrenIterator(const std::string& bbq, const std::string& upid, TXXb* xxb);

  bool HasNext() override;
  void* Next() override;
  void Remove() override {}

 private:
  std::string FBbq;  // 8 characters
  TXXb* FXxb;
  IntfPtr<IDataset> FDataset;
  int32_t FLastRecNo = -1;
  std::string FKey;  // period + upper unit id in 18 characters
  TBbh FBbh;
  bool FFirst = true;
  bool FDone = false;
};

// The task's creator of "linkrpt" and "image" cells.
using TCellCreator = TTaskCellCreator;

// A report layout's colour plan back to its defaults.
void InitColorPlan(TColorPlan& plan);

}  // namespace folium
