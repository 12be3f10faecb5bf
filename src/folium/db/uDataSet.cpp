/*
 * Keeps the process-wide dataset factory, defaulting to the xBase-table factory on first request
 * when none was set. It also compares two metadata sources, field by field and tag by tag, by
 * index. Each comparison stops at the first difference and writes a message describing the
 * database side and then the report side. On a match it returns true with an empty message.
 */
#include "folium/db/uDataSet.h"

#include "folium/db/uCodeBaseDataset.h"

namespace folium {

namespace {

// Set separates "never set" from "set to null", so an explicit null factory is returned as null
// rather than replaced by the default.
struct TFactoryHolder {
  IntfPtr<IDatasetFactory> Factory;
  bool Set = false;
};

// The function-local static is built on first use, so it does not depend on the order in which
// static objects are initialised.
TFactoryHolder& Holder() {
  static TFactoryHolder holder;
  return holder;
}

bool FixedWidthType(char t) { return t == 'B' || t == 'I' || t == 'M' || t == 'X'; }

bool SameField(const TFieldInfo& a, const TFieldInfo& b) {
  if (a.Name != b.Name || a.FieldType != b.FieldType || a.Number != b.Number || a.Nullable != b.Nullable)
    return false;
  // Length is ignored for these fixed-width types, so two 'I' fields of lengths 4 and 8 still
  // match. Decimals are never compared.
  return FixedWidthType(a.FieldType) || a.Length == b.Length;
}

bool SameTag(const TTagInfo& a, const TTagInfo& b) {
  return a.Name == b.Name && a.Expression == b.Expression && a.Unique == b.Unique &&
         a.Descending == b.Descending;
}

}  // namespace

void SetDatasetFactory(IntfPtr<IDatasetFactory> factory) {
  Holder().Factory = std::move(factory);
  Holder().Set = true;
}

IntfPtr<IDatasetFactory> GetDatasetFactory() {
  // Stands in for the DBF unit's registration at program start, which a
  // static library cannot promise to run.
  if (!Holder().Set) SetDatasetFactory(IntfPtr<IDatasetFactory>(new TCodeBaseDataFactory()));
  return Holder().Factory;
}

std::string DescribeFieldInfo(const TFieldInfo& info) {
  return "名称：" + info.Name + "，类型：" + std::string(1, info.FieldType) + "，" +
         (info.Nullable ? "可以为空，" : "不允许为空，") + "编号：" + std::to_string(info.Number) +
         "，长度：" + std::to_string(info.Length) + "，小数点位数：" + std::to_string(info.Decimals);
}

std::string DescribeTagInfo(const TTagInfo& info) {
  return "名称：" + info.Name + "，表达式：" + info.Expression + "，" + (info.Unique ? "唯一，" : "不唯一，") +
         (info.Descending ? "降序" : "升序");
}

// Fields are paired by index, so the same fields in another order fail at the first mismatched
// position.
bool CheckFieldsMatch(IMetaData* reportMeta, IMetaData* databaseMeta, std::string& message) {
  message.clear();
  const int32_t n = reportMeta->GetFieldCount();
  if (n != databaseMeta->GetFieldCount()) {
    message = "字段数目不等！";
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    TFieldInfo rpt, db;
    reportMeta->getFieldInfo(i, rpt);
    databaseMeta->getFieldInfo(i, db);
    if (!SameField(rpt, db)) {
      message = "数据库字段(" + DescribeFieldInfo(db) + ")\r\n与报表表元(" + DescribeFieldInfo(rpt) + ")结构不符！";
      return false;
    }
  }
  return true;
}

// Tags are matched by position in the same way, so the tag order must agree.
bool CheckTagsMatch(IMetaData* reportMeta, IMetaData* databaseMeta, std::string& message) {
  message.clear();
  const int32_t n = reportMeta->getTagCount();
  if (n != databaseMeta->getTagCount()) {
    message = "索引数目不等！";
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    TTagInfo rpt, db;
    reportMeta->getTagInfo(i, rpt);
    databaseMeta->getTagInfo(i, db);
    if (!SameTag(rpt, db)) {
      message = "数据库索引(" + DescribeTagInfo(db) + ")\r\n与报表索引(" + DescribeTagInfo(rpt) + ")不等";
      return false;
    }
  }
  return true;
}

}  // namespace folium
