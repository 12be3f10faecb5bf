#pragma once
// The record layout of a Visual FoxPro table and the value codec of its
// fields. A record is the deletion byte followed by the fields at their
// offsets; the null bitmap is the hidden "_NullFlags" field, one bit per
// nullable field in field order, low bit of its first byte first.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace folium::db {

struct Field {
  std::string name;  // as stored (upper case when we created it)
  // Logical type: C Z (binary character) B I D L M X (binary memo) G N F Y T.
  // On disk Z is C and X is M, both with the binary flag, as Visual FoxPro
  // writes them.
  char type = 'C';
  uint32_t offset = 0;
  uint16_t len = 0;
  uint8_t dec = 0;
  uint8_t flags = 0;
  int nullBit = -1;  // -1: not nullable

  bool IsMemo() const { return type == 'M' || type == 'X' || type == 'G'; }
};

// Visual FoxPro field flags.
inline constexpr uint8_t kFlagSystem = 0x01;
inline constexpr uint8_t kFlagNullable = 0x02;
inline constexpr uint8_t kFlagBinary = 0x04;

struct RecordLayout {
  std::vector<Field> fields;   // the visible fields, in order
  uint32_t recLen = 1;
  int64_t nullOffset = -1;     // offset of _NullFlags in the record, -1: none
  uint32_t nullLen = 0;
};

bool FieldIsNull(const RecordLayout& l, const char* rec, const Field& f);
void SetFieldNull(const RecordLayout& l, char* rec, const Field& f, bool null);

// Every field blank and, when nullable, null; the record not deleted.
void BlankRecord(const RecordLayout& l, char* rec);
void BlankField(char* rec, const Field& f);

double FieldDouble(const char* rec, const Field& f);
int64_t FieldLong(const char* rec, const Field& f);
bool FieldTrue(const char* rec, const Field& f);
// Character-like fields give their bytes as stored (width included); numbers
// in binary form give their decimal text; T gives "YYYYMMDDhhmmss".
std::string FieldText(const char* rec, const Field& f);
uint32_t MemoBlock(const char* rec, const Field& f);
void SetMemoBlock(char* rec, const Field& f, uint32_t block);

// Each clears the null bit at the call site's choice (the caller does it).
void AssignText(char* rec, const Field& f, std::string_view text);
void AssignDouble(char* rec, const Field& f, double v);
void AssignLong(char* rec, const Field& f, int64_t v);

// General number text: up to 15 significant digits, "." as separator.
std::string NumberText(double v);

// An order-preserving text of a number: 16 upper-case hex digits.
void AppendSortableNumber(double v, std::string& out);

}  // namespace folium::db
