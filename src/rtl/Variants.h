#pragma once
// Variant: the runtime's dynamically typed value, used by the script
// interpreter and wherever values pass between the engine and scripts.
//
// Kinds, conversions, operators and their result types follow the runtime's
// Variant rules. Points worth knowing:
// - One string kind holds GBK bytes; VarType reports varString for it (an
//   element of a varOleStr array reads back as such a string).
// - Integer op Integer stays Integer; + - * that leave the 32-bit range give
//   Double (not Int64), "/" always gives Double. Word, LongWord and Int64
//   operands compute in Int64; an Int64 overflow gives Double as well.
// - string + string concatenates; string with a number converts the string
//   to a number (the result is Double); Boolean True is -1 as a number.
// - Null: arithmetic gives Null; "and"/"or" are three-valued. Comparisons
//   use the loose rule: Null = Null is true, Null = x false, Null <> x true,
//   and for < <= > >= Null sorts below every other value.
// - Converting Null raises "Could not convert variant of type (Null) into
//   type (...)"; Empty converts to 0, "" and False. VarToStr(Null) is "".
// - Variant arrays hold their elements by value: copying a Variant copies
//   the array (shared until one side changes it).
// - varUnknown/varDispatch hold a counted handle to a host object with a
//   type name; the object goes when the last Variant holding it goes.

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace rtl {

using TVarType = uint16_t;

inline constexpr TVarType varEmpty = 0x0000;
inline constexpr TVarType varNull = 0x0001;
inline constexpr TVarType varSmallint = 0x0002;
inline constexpr TVarType varInteger = 0x0003;
inline constexpr TVarType varSingle = 0x0004;
inline constexpr TVarType varDouble = 0x0005;
inline constexpr TVarType varCurrency = 0x0006;
inline constexpr TVarType varDate = 0x0007;
inline constexpr TVarType varOleStr = 0x0008;
inline constexpr TVarType varDispatch = 0x0009;
inline constexpr TVarType varError = 0x000A;
inline constexpr TVarType varBoolean = 0x000B;
inline constexpr TVarType varVariant = 0x000C;
inline constexpr TVarType varUnknown = 0x000D;
inline constexpr TVarType varShortInt = 0x0010;
inline constexpr TVarType varByte = 0x0011;
inline constexpr TVarType varWord = 0x0012;
inline constexpr TVarType varLongWord = 0x0013;
inline constexpr TVarType varInt64 = 0x0014;
inline constexpr TVarType varString = 0x0100;
inline constexpr TVarType varTypeMask = 0x0FFF;
inline constexpr TVarType varArray = 0x2000;

enum TVariantRelationship { vrEqual, vrLessThan, vrGreaterThan, vrNotEqual };

class Variant {
 public:
  Variant() noexcept {}
  Variant(bool value) noexcept : FType(varBoolean), FInt(value ? 1 : 0) {}
  // A Char becomes a one-byte string, as in the runtime.
  Variant(char value) : FType(varString), FStr(1, value) {}
  // Integers take the kind of their size: ShortInt, Byte, Smallint, Word,
  // Integer, LongWord, Int64 (an unsigned 64-bit value beyond Int64 becomes
  // Double).
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Variant(T value) noexcept {
    SetInteger(sizeof(T), std::is_signed_v<T>, static_cast<int64_t>(value),
               static_cast<uint64_t>(value));
  }
  Variant(float value) noexcept : FType(varSingle), FFloat(value) {}
  Variant(double value) noexcept : FType(varDouble), FFloat(value) {}
  // Extended becomes Double, as assigning one to a Variant does.
  Variant(long double value) noexcept : FType(varDouble), FFloat(static_cast<double>(value)) {}
  Variant(const char* value) : FType(varString), FStr(value ? value : "") {}
  Variant(std::string value) noexcept : FType(varString), FStr(std::move(value)) {}
  Variant(std::string_view value) : FType(varString), FStr(value) {}
  // A host object handle (varUnknown or varDispatch). A null handle is a
  // cleared interface (VarIsClear), not Empty.
  Variant(std::shared_ptr<void> object, std::string typeName, TVarType kind = varUnknown);

  Variant(const Variant&) = default;
  Variant(Variant&&) noexcept = default;
  Variant& operator=(const Variant&) = default;
  Variant& operator=(Variant&&) noexcept = default;
  ~Variant();

  static Variant FromDateTime(double value) noexcept;
  // Currency keeps 4 decimals; the value is rounded to them (half to even).
  static Variant FromCurrency(long double value);

  TVarType VarType() const noexcept { return FType; }
  bool IsEmpty() const noexcept { return FType == varEmpty; }
  bool IsNull() const noexcept { return FType == varNull; }
  bool IsArray() const noexcept { return (FType & varArray) != 0; }
  void Clear() noexcept;

  // Conversions with the runtime's rules; failures raise rtl::Exception.
  int32_t AsInteger() const;
  int64_t AsInt64() const;
  double AsDouble() const;
  long double AsExtended() const;
  long double AsCurrency() const;
  bool AsBoolean() const;
  std::string AsString() const;
  double AsDateTime() const;

  // The host object of a varUnknown/varDispatch (nullptr for Empty); any
  // other kind raises the conversion error.
  std::shared_ptr<void> AsObject() const;
  // The type name given with the host object ("" for other kinds).
  const std::string& ObjectTypeName() const noexcept;

  // Elements of a variant array; indices count one per dimension.
  Variant Get(std::span<const int32_t> indices) const;
  Variant Get(std::initializer_list<int32_t> indices) const {
    return Get(std::span<const int32_t>(indices.begin(), indices.size()));
  }
  void Put(std::span<const int32_t> indices, const Variant& value);
  void Put(std::initializer_list<int32_t> indices, const Variant& value) {
    Put(std::span<const int32_t>(indices.begin(), indices.size()), value);
  }

 private:
  struct ArrayData;
  friend struct VariantAccess;

  void SetInteger(std::size_t size, bool isSigned, int64_t value, uint64_t unsignedValue) noexcept;

  TVarType FType = varEmpty;
  int64_t FInt = 0;    // ordinals, Boolean 0/1, Currency in 1/10000
  double FFloat = 0;   // Single, Double, Date
  std::string FStr;    // string kinds; the type name of a host object
  std::shared_ptr<void> FObject;
  std::shared_ptr<ArrayData> FArray;  // shared until written (copy on write)
};

Variant Null();
Variant Unassigned();

TVarType VarType(const Variant& v) noexcept;
bool VarIsEmpty(const Variant& v) noexcept;
bool VarIsNull(const Variant& v) noexcept;
// Empty, or an interface kind holding no object.
bool VarIsClear(const Variant& v) noexcept;
bool VarIsArray(const Variant& v) noexcept;
bool VarIsOrdinal(const Variant& v) noexcept;
bool VarIsFloat(const Variant& v) noexcept;
bool VarIsNumeric(const Variant& v) noexcept;
bool VarIsStr(const Variant& v) noexcept;
std::string VarTypeAsText(TVarType type);

std::string VarToStr(const Variant& v);
std::string VarToStrDef(const Variant& v, const std::string& defaultValue);
double VarToDateTime(const Variant& v);
Variant VarFromDateTime(double value) noexcept;
Variant VarAsType(const Variant& v, TVarType type);

TVariantRelationship VarCompareValue(const Variant& a, const Variant& b);
bool VarSameValue(const Variant& a, const Variant& b);

// Bounds come in low/high pairs, one pair per dimension.
Variant VarArrayCreate(std::span<const int32_t> bounds, TVarType elementType);
Variant VarArrayCreate(std::initializer_list<int32_t> bounds, TVarType elementType);
Variant VarArrayOf(std::span<const Variant> values);
Variant VarArrayOf(std::initializer_list<Variant> values);
int32_t VarArrayDimCount(const Variant& a) noexcept;
int32_t VarArrayLowBound(const Variant& a, int32_t dim);
int32_t VarArrayHighBound(const Variant& a, int32_t dim);
Variant VarArrayGet(const Variant& a, std::span<const int32_t> indices);
void VarArrayPut(Variant& a, const Variant& value, std::span<const int32_t> indices);
inline Variant VarArrayGet(const Variant& a, std::initializer_list<int32_t> indices) { return a.Get(indices); }
inline void VarArrayPut(Variant& a, const Variant& value, std::initializer_list<int32_t> indices) {
  a.Put(indices, value);
}
// New high bound of the last dimension; elements within the old bounds stay.
void VarArrayRedim(Variant& a, int32_t highBound);

// Operators. "div" is IntDiv, "mod" is %, "and"/"or"/"xor" are & | ^,
// "not" is ~, "shl"/"shr" are << >>.
Variant operator+(const Variant& a, const Variant& b);
Variant operator-(const Variant& a, const Variant& b);
Variant operator*(const Variant& a, const Variant& b);
Variant operator/(const Variant& a, const Variant& b);
Variant IntDiv(const Variant& a, const Variant& b);
Variant operator%(const Variant& a, const Variant& b);
Variant operator&(const Variant& a, const Variant& b);
Variant operator|(const Variant& a, const Variant& b);
Variant operator^(const Variant& a, const Variant& b);
Variant operator<<(const Variant& a, const Variant& b);
Variant operator>>(const Variant& a, const Variant& b);
Variant operator-(const Variant& a);
Variant operator~(const Variant& a);
Variant& operator+=(Variant& a, const Variant& b);
Variant& operator-=(Variant& a, const Variant& b);

bool operator==(const Variant& a, const Variant& b);
bool operator!=(const Variant& a, const Variant& b);
bool operator<(const Variant& a, const Variant& b);
bool operator<=(const Variant& a, const Variant& b);
bool operator>(const Variant& a, const Variant& b);
bool operator>=(const Variant& a, const Variant& b);

}  // namespace rtl
