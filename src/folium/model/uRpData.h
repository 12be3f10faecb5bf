#pragma once
// The record interfaces through which reports, formulas and scripts read and
// write one unit's values: IRpData (one record) and IRpData2 (the rows of a
// variable-length report, with a cursor). A data report answers IRpData over
// its own cells; the table-backed implementations live beside the tables.
//
// The order of the operations is part of the contract.

#include <cstdint>
#include <string>

#include "folium/base/uInterface.h"
#include "folium/db/uDataSet.h"

namespace folium {

class IRpData : public virtual IInterface {
 public:
  virtual std::string GetString(const std::string& name) = 0;
  virtual void SetString(const std::string& name, const std::string& value) = 0;
  virtual std::string GetString(int32_t index) = 0;
  virtual void SetString(int32_t index, const std::string& value) = 0;
  virtual double GetFloat(const std::string& name) = 0;
  virtual void SetFloat(const std::string& name, double value) = 0;
  virtual double GetFloat(int32_t index) = 0;
  virtual void SetFloat(int32_t index, double value) = 0;
  virtual int32_t GetFieldCount() = 0;
  virtual void Clear() = 0;
  virtual bool IsShTagSet() = 0;
  virtual void SetShTag(bool value) = 0;
  virtual std::string GetOption() = 0;
  virtual void SetOption(const std::string& value) = 0;
  // Answers the table it replaced.
  virtual IntfPtr<IDataset> SetDataset(IntfPtr<IDataset> dataset) = 0;
  virtual void Reserved18() = 0;
};

class IRpData2 : public virtual IRpData {
 public:
  virtual bool First() = 0;
  virtual bool Last() = 0;
  virtual void MoveBy(int32_t count) = 0;
  virtual bool Next() = 0;
  virtual bool Prior() = 0;
  virtual bool Eof() = 0;
  virtual bool Bof() = 0;
  virtual int32_t GetRecNo() = 0;
  virtual bool GotoRecNo(int32_t recNo) = 0;
  // Stands on the unit's total record; with create, makes it when missing.
  virtual bool SeekHjRow(bool create) = 0;
  virtual bool Seek(const std::string& key) = 0;
  virtual bool IsOptionFlagSet() = 0;
  virtual bool SeekCodeRow(const std::string& code, bool create) = 0;
  virtual void Delete() = 0;
  virtual void AppendRow() = 0;
  virtual void InsertRow() = 0;
  virtual void Cancel() = 0;
  virtual void Post() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

}  // namespace folium
