#pragma once
// The data behind template printing: an XML transformation (".xtr") that maps
// the rows of a data file into a data packet, and the client data set that
// opens such a packet and sorts it by an index of one field.
//
// A transformation file, the subset our templates use:
//
//   <XmlTransformation Version="1.0">
//     <Transform Direction="ToCds">
//       <SelectEach dest="DATAPACKET\ROWDATA\ROW" from="\DATA\ZZSXGM\row">
//         <Select dest="@hc" from="\hc"/>          (child element text)
//         <Select dest="@bq" from="\amt\@bq"/>     (attribute of a child)
//       </SelectEach>
//     </Transform>
//     <Skeleton><![CDATA[<DATAPACKET Version="2.0"><METADATA><FIELDS>
//       <FIELD attrname="hc" fieldtype="string" WIDTH="20"/> ...
//     </FIELDS></METADATA><ROWDATA/></DATAPACKET>]]></Skeleton>
//   </XmlTransformation>
//
// "from" of SelectEach is a path from the document (its first step names the
// root element); every element matching the path is a row. Field types are
// those of the skeleton; a Select whose field the skeleton lacks adds a text
// field.
//
// Nested data sets: a skeleton field of type "nested" holds the fields of its
// set in its own FIELDS; a SelectEach whose dest goes below the row
// ("DATAPACKET\ROWDATA\ROW\zyFpMxxx\ROWzyFpMxxx") fills the set named by
// the step after ROW. The packet's records share one nested set each, which
// is what the one-record packets of invoice-detail packages need.

#include <cstdint>
#include <string>
#include <vector>

namespace tax {

enum class TFieldKind { Text, Integer, Float };

struct TPacketField {
  std::string Name;
  TFieldKind Kind = TFieldKind::Text;
};

struct TNestedPacket;

struct TDataPacket {
  std::vector<TPacketField> Fields;
  std::vector<std::vector<std::string>> Rows;  // one value per field
  std::vector<TNestedPacket> Nested;           // in skeleton order
};

struct TNestedPacket {
  std::string Name;
  TDataPacket Packet;
};

// The transformation of a data file (both stored paths, GBK). Raises
// rtl::Exception for a file that is missing or not a transformation.
TDataPacket TransformXmlFile(const std::string& dataFile, const std::string& transformFile);
// The packet the skeleton of a transformation describes, without rows.
TDataPacket ReadTransformSkeleton(const std::string& transformFile);

// An in-memory data set over a packet. It is open only with at least one
// field; a record is reached by its position in the current order.
class TXmlDataSet {
 public:
  void SetData(TDataPacket packet);
  void Open();
  void Close();
  bool Active() const { return FActive; }

  int32_t FieldCount() const { return static_cast<int32_t>(FData.Fields.size()); }
  const TPacketField& Field(int32_t index) const { return FData.Fields.at(index); }
  // -1 when there is no field of that name (without regard to case).
  int32_t FieldIndex(const std::string& name) const;
  int32_t RecordCount() const { return FActive ? static_cast<int32_t>(FData.Rows.size()) : 0; }
  // The value of a record in the current order; '' for an unknown field.
  std::string Value(int32_t record, const std::string& field) const;
  std::string Value(int32_t record, int32_t field) const;

  // Indexes: one named index on one field, numbers compared as numbers.
  // Adding raises for an unknown field.
  void AddIndex(const std::string& name, const std::string& field, bool descending);
  void DeleteIndex(const std::string& name);
  // '' is the packet's own order.
  void SetIndexName(const std::string& name);
  const std::string& IndexName() const { return FIndexName; }

 private:
  struct TIndex {
    std::string Name;
    int32_t Field = 0;
    bool Descending = false;
  };
  void Reorder();

  TDataPacket FData;
  bool FActive = false;
  std::vector<TIndex> FIndexes;
  std::string FIndexName;
  std::vector<int32_t> FOrder;  // record -> row of the packet
};

}  // namespace tax
