// Base cells, shared styles, data cells, iterators and cell ranges.

#include "folium/model/uRpCells.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "folium/base/strfunc.h"
#include "folium/kit/FormatedBox.h"
#include "folium/model/uRpAbstractTask.h"
#include "folium/model/uRpCellFactory.h"
#include "rtl/AnsiText.h"
#include "rtl/StrUtils.h"
#include "rtl/SysUtils.h"
#include "rtl/exceptions.h"

namespace folium {

const kit::TBorderLineRec EmptyBorder{clBlack, 0, 5, 0, 0};

namespace {
// Process-wide flag that is read and written only through GetRawDisplayText and SetRawDisplayText
// below.
bool gRawDisplay = false;

// Starts from an empty string, so whatever loadValue does not fill in comes back empty.
std::string GetLineValue(std::string_view props, std::string_view name) {
  std::string v;
  loadValue(props, name, v);
  return v;
}
}  // namespace

bool GetRawDisplayText() { return gRawDisplay; }
void SetRawDisplayText(bool value) { gRawDisplay = value; }

// ---------------------------------------------------------------------------
// Styles

TCellStyle NewCellStyle() {
  // Zero-filling the whole struct, padding included, lets two equal styles compare equal byte for
  // byte in the memcmp checks of SetFontRec and SetLayoutByte.
  TCellStyle s;
  std::memset(&s, 0, sizeof s);
  return s;
}

// Builds the style used when a cell has none yet: button-face background, the kit's default layout
// flags and a font made from a default-constructed TFontRec.
TCellStyle DefaultCellStyle() {
  TCellStyle s = NewCellStyle();
  s.BkColor = clBtnFace;
  s.Layout = kit::kDefaultLayoutFlags;
  s.Font = RecToCellFont(kit::TFontRec{});
  return s;
}

kit::TFontRec CellFontToRec(const TCellFontRec& font) {
  kit::TFontRec r;
  r.Color = font.Color;
  r.Size = font.Size;
  r.Style = font.Style;
  // NameLen is clamped to the buffer size, so a NameLen larger than Name never reads past the
  // array.
  r.Name.assign(font.Name, std::min<size_t>(font.NameLen, sizeof font.Name));
  return r;
}

TCellFontRec RecToCellFont(const kit::TFontRec& rec) {
  TCellFontRec f;
  // Zeroed first so the bytes after the copied name stay zero and equal fonts stay byte-identical.
  std::memset(&f, 0, sizeof f);
  f.Color = rec.Color;
  f.Size = rec.Size;
  f.Style = rec.Style;
  // The name is cut to at most the size of Name, so the memcpy below stays inside the buffer.
  const std::string name = CopyMbcs(rec.Name, 1, static_cast<int>(sizeof f.Name));
  f.NameLen = static_cast<uint8_t>(name.size());
  std::memcpy(f.Name, name.data(), name.size());
  return f;
}

// Routes the font through RecToCellFont so names are truncated and zero-padded the same way as
// everywhere else.
TCellStyle StyleRecToCellStyle(const TStyleRec& rec) {
  TCellStyle s = NewCellStyle();
  s.BkColor = rec.BkColor;
  s.Layout = rec.Layout;
  kit::TFontRec f;
  f.Color = rec.FontColor;
  f.Size = rec.FontSize;
  f.Style = rec.FontStyle;
  f.Name = rec.FontName;
  s.Font = RecToCellFont(f);
  return s;
}

// The reverse of StyleRecToCellStyle; a font name only comes back shorter if it was truncated on
// the way in.
TStyleRec CellStyleToStyleRec(const TCellStyle& style) {
  TStyleRec r;
  const kit::TFontRec f = CellFontToRec(style.Font);
  r.FontName = f.Name;
  r.FontSize = f.Size;
  r.FontStyle = f.Style;
  r.FontColor = f.Color;
  r.Layout = style.Layout;
  r.BkColor = style.BkColor;
  return r;
}

// Never destroyed: a task a static holds releases its cells' styles after
// the statics made later than it are gone.
kit::TResMgr& CellStyleMgr() {
  static auto* mgr = new kit::TResMgr(sizeof(TCellStyle));
  return *mgr;
}

// ---------------------------------------------------------------------------
// Colour expressions

bool ColorFromExpText(const std::string& text, TColor& color) {
  // The values put red in the low byte, matching RGB(), so clRed is 0x0000FF and clBlue is
  // 0xFF0000.
  static const struct {
    const char* Name;
    TColor Value;
  } kNames[] = {
      {"clBlack", 0x000000},  {"clMaroon", 0x000080}, {"clGreen", 0x008000},   {"clOlive", 0x008080},
      {"clNavy", 0x800000},   {"clPurple", 0x800080}, {"clTeal", 0x808000},    {"clGray", 0x808080},
      {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},    {"clLime", 0x00FF00},    {"clYellow", 0x00FFFF},
      {"clBlue", 0xFF0000},   {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00},   {"clLtGray", 0xC0C0C0},
      {"clDkGray", 0x808080}, {"clWhite", 0xFFFFFF},
  };
  // The hex form needs exactly seven characters with six hex digits. For example, "#FF8000" gives
  // r=255, g=128, b=0; any other length or a non-hex digit returns false.
  if (!text.empty() && text[0] == '#') {
    if (text.size() != 7) return false;
    for (size_t i = 1; i < 7; ++i)
      if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return false;
    const int r = HexCharValue(text[1]) * 16 + HexCharValue(text[2]);
    const int g = HexCharValue(text[3]) * 16 + HexCharValue(text[4]);
    const int b = HexCharValue(text[5]) * 16 + HexCharValue(text[6]);
    color = RGB(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b));
    return true;
  }
  // Any text that parses as an integer is handled here and never reaches the name table. Only 1 to
  // 27 select a system colour, so "0" or "28" fail.
  int32_t n = 0;
  if (rtl::TryStrToInt(text, n)) {
    if (n < 1 || n > 27) return false;
    color = GetSysColor(n);
    return true;
  }
  // Names match case-insensitively and the first hit wins; clGray/clDkGray and clSilver/clLtGray
  // give the same values.
  for (const auto& c : kNames)
    if (rtl::SameText(text, c.Name)) {
      color = c.Value;
      return true;
    }
  // On every failure path, color is left as the caller passed it.
  return false;
}

// ---------------------------------------------------------------------------
// TCellHost

TCell* TCellHost::GetOriginCellAt(int32_t row, int32_t col) {
  // Yields a cell only at the top-left place of its block. For a cell spanning rows 2 and 3 of
  // column 0, (3,0) sees the same pointer above it and gets nullptr. Out-of-range or empty places
  // also give nullptr.
  if (row < 0 || col < 0 || row >= GetRowCount() || col >= GetColCount()) return nullptr;
  TCell* c = GetGridCell(row, col);
  if (!c) return nullptr;
  if (row > 0 && GetGridCell(row - 1, col) == c) return nullptr;
  if (col > 0 && GetGridCell(row, col - 1) == c) return nullptr;
  return GetCellAt(row, col);
}

// ---------------------------------------------------------------------------
// TCell

TCell::TCell() = default;

TCell::~TCell() {
  DetachWrapper(FWrapper.get());
  ReleaseStyle();
}

// Props are copied and the source's style node is shared. The reference count rises only when this
// cell counts references, which matches ReleaseStyle. If both cells already hold the same node,
// nothing changes, so the count is not dropped and re-added.
void TCell::Assign(const TCell& source) {
  FProps = source.FProps;
  if (source.FStyle != FStyle) {
    ReleaseStyle();
    FStyle = source.FStyle;
    if (FStyle && FCountsStyle) ++FStyle->RefCount;
  }
  FReport = source.FReport;
  // SetProps runs last so an override can re-parse the copied props into its own fields.
  SetProps(FProps);
}

// NewInstance gives the same dynamic type. Re-applying GetProps passes along fields an override
// keeps outside FProps.
std::unique_ptr<TCell> TCell::Clone() const {
  auto c = NewInstance();
  c->Assign(*this);
  c->SetProps(GetProps());
  return c;
}

void TCell::Draw(kit::TCanvas& canvas, const TRect& rect, int32_t state, const std::string& extra) {
  DrawText(canvas, rect, GetDisplayText(), state, extra);
}

void TCell::DrawText(kit::TCanvas& canvas, const TRect& rect, const std::string& text, int32_t state,
                     const std::string&) {
  // Either flag suppresses the text entirely. A hovered cell takes its layout from the mouse-over
  // style instead of its alignment.
  if (state & (dsNoDraw | dsNoContent)) return;
  kit::TTextLayoutRec layout;
  if (state & dsMouseOver)
    GetMouseOverLayout(layout);
  else
    GetAlignment(layout);
  // Text is inset one pixel on the left and right.
  TRect r = rect;
  r.Left += 1;
  r.Right -= 1;
  kit::DrawCellText(canvas, r, text, layout);
}

std::string TCell::GetFullName() const {
  // A report named R1 and a cell named A1 give "R1->A1"; without a report the result is "->A1".
  return (FReport ? FReport->GetName() : std::string()) + "->" + GetName();
}

void TCell::SetProps(const std::string& text) { FProps = text; }

std::string TCell::GetProperty(std::string_view name) const { return GetLineValue(GetProps(), name); }

void TCell::SetProperty(std::string_view name, std::string_view value) {
  std::string p = FProps;
  setValue(p, name, value);
  FProps = p;
}

const TCellStyle* TCell::Style() const {
  // Returns nullptr when the cell holds no style.
  return FStyle ? static_cast<const TCellStyle*>(FStyle->Record()) : nullptr;
}

void TCell::SetStyle(const TCellStyle& style) {
  // The new node is acquired before the old one is released, so a style equal to the current one
  // is never let go in between.
  kit::TResMgr::TNode* node = CellStyleMgr().Acquire(&style);
  ReleaseStyle();
  FStyle = node;
}

void TCell::ClearStyle() { ReleaseStyle(); }

void TCell::ReleaseStyle() {
  // FStyle is cleared before the release, so it never points at a released node. Nothing is
  // released when this cell does not count references.
  kit::TResMgr::TNode* node = std::exchange(FStyle, nullptr);
  if (node && FCountsStyle) CellStyleMgr().Release(node);
}

TColor TCell::GetBkColor() const { return Style() ? Style()->BkColor : clWhite; }

void TCell::GetAlignment(kit::TTextLayoutRec& layout) const {
  // Without a style, layout is left exactly as the caller filled it.
  if (Style()) kit::UnpackLayoutFlags(Style()->Layout, layout);
}

kit::TFontRec TCell::GetFontRec() const {
  if (Style()) return CellFontToRec(Style()->Font);
  // The fallback font when no style is set: colour 0, size 9, style 0 and the fixed name below.
  kit::TFontRec r;
  r.Color = 0;
  r.Size = 9;
  r.Style = 0;
  r.Name = "宋体";
  return r;
}

void TCell::SetBkColor(TColor color) {
  // Without a style this does nothing. The background only changes on an existing style, unlike
  // font and layout, which start from DefaultCellStyle.
  if (!Style() || Style()->BkColor == color) return;
  TCellStyle s = *Style();
  s.BkColor = color;
  SetStyle(s);
}

void TCell::SetFontRec(const kit::TFontRec& font) {
  TCellStyle s = Style() ? *Style() : DefaultCellStyle();
  s.Font = RecToCellFont(font);
  // An identical result skips SetStyle, so no node is acquired or released. This relies on the
  // zero-filled padding from NewCellStyle.
  if (Style() && std::memcmp(&s, Style(), sizeof s) == 0) return;
  SetStyle(s);
}

void TCell::SetLayoutByte(uint8_t layout) {
  TCellStyle s = Style() ? *Style() : DefaultCellStyle();
  s.Layout = layout;
  // Same identity check as SetFontRec, on the packed layout byte.
  if (Style() && std::memcmp(&s, Style(), sizeof s) == 0) return;
  SetStyle(s);
}

void TCell::SetLayout(const kit::TTextLayoutRec& layout) { SetLayoutByte(kit::PackLayoutFlags(layout)); }

std::string TCell::getDetailName() const { return UnescapeStr(GetProperty("DetailName")); }
void TCell::setDetailName(const std::string& name) { SetProperty("DetailName", name); }
std::string TCell::GetNote() const { return UnescapeStr(GetProperty("note")); }
std::string TCell::GetUrl() const { return rtl::Trim(GetProperty("url")); }

std::string TCell::GetLinkFormat() const {
  std::string f = GetProperty("linkurl.format");
  // An unset format counts as "uword".
  return f.empty() ? std::string("uword") : f;
}

std::string TCell::GetLinkUrlValue() const { return GetProperty("linkurl.value"); }

bool TCell::IsUnderlinedLink() const { return HasLinkUrlValue() && GetLinkFormat() == "uword"; }

bool TCell::HasMouseOverStyle() const { return !GetUrl().empty() || IsUnderlinedLink(); }

std::string TCell::GetMouseOverStyle() const {
  std::string s = rtl::Trim(GetProperty("mstl"));
  // Underlined links with no "mstl" of their own get this default. Its cr=1 makes
  // GetMouseOverCursor return 1.
  if (s.empty() && IsUnderlinedLink()) s = "stl=U;cr=1";
  return s;
}

int32_t TCell::GetMouseOverCursor() const {
  if (!HasMouseOverStyle()) return 0;
  // Returns 0 when there is no mouse-over style or when "cr" is missing or not a number.
  return rtl::StrToIntDef(GetSemicolonValue(GetMouseOverStyle(), "cr"), 0);
}

TColor TCell::GetMouseOverBkColor() const {
  TColor c = Style() ? Style()->BkColor : clWhite;
  if (HasMouseOverStyle()) {
    int32_t v = 0;
    // A numeric "bkcl" replaces the base colour; text that does not parse keeps the style's
    // background, or white.
    if (rtl::TryStrToInt(GetSemicolonValue(GetMouseOverStyle(), "bkcl"), v)) c = static_cast<TColor>(v);
  }
  return c;
}

kit::TFontRec TCell::GetMouseOverFont() const {
  kit::TFontRec f = GetFontRec();
  if (HasMouseOverStyle()) {
    // Any cell with a mouse-over style gets colour 0xFF0000 and underline, whatever "mstl" says.
    f.Color = 0xFF0000;
    f.Style |= kit::fsUnderline;
  }
  return f;
}

void TCell::GetMouseOverLayout(kit::TTextLayoutRec& layout) const {
  GetAlignment(layout);
  int32_t v = 0;
  // A numeric "lo" overrides the whole alignment as a packed layout byte. The cast keeps the low 8
  // bits, so 260 acts as 4.
  if (rtl::TryStrToInt(GetSemicolonValue(GetMouseOverStyle(), "lo"), v))
    kit::UnpackLayoutFlags(static_cast<uint8_t>(v), layout);
}

bool TCell::IsUnitAdjust() const {
  const std::string v = GetProperty("IsUnitAdjust");
  // True unless the property is "false" in any case; a missing property counts as true.
  return !rtl::SameText(v, "false");
}

// ---------------------------------------------------------------------------
// TDataCellImpl

TDataCellImpl::~TDataCellImpl() = default;

// The base accepts every text and leaves message untouched.
bool TDataCellImpl::CheckText(std::string&, std::string&) { return true; }

// The clone keeps the same owner cell as the original; callers such as TDataCell::Assign re-point
// it.
std::unique_ptr<TDataCellImpl> TDataCellImpl::Clone() const {
  auto v = NewInstance();
  v->SetProps(FProps);
  v->FDataLen = FDataLen;
  v->FOwner = FOwner;
  v->SetDecLen(GetDecLen());
  v->SetProps(FProps);
  return v;
}

// -1 means no adjustment. It is returned when there is no owner or report, when the report needs
// no adjustment, or when the cell opted out through IsUnitAdjust.
int32_t TDataCellImpl::AdjustedDecimals() const {
  if (!FOwner || !FOwner->Report()) return -1;
  TCellHost* r = FOwner->Report();
  if (!r->NeedAdjust() || !FOwner->IsUnitAdjust()) return -1;
  return r->GetAdjustDecimals();
}

// ---------------------------------------------------------------------------
// TDataCell

TDataCell::TDataCell() = default;
// The box, which was bound to this cell, is released explicitly before the other members are
// destroyed.
TDataCell::~TDataCell() { FBox.reset(); }

std::unique_ptr<TCell> TDataCell::NewInstance() const { return std::make_unique<TDataCell>(); }

void TDataCell::Assign(const TCell& source) {
  if (auto* src = dynamic_cast<const TDataCell*>(&source)) {
    // A value of the same type is reused; otherwise the source's value is cloned. Either way the
    // owner is re-pointed to this cell, because a clone would still name the source.
    if (src->FValue) {
      if (!FValue || FValue->GetDataType() != src->FValue->GetDataType()) FValue = src->FValue->Clone();
      FValue->SetDataLen(src->FValue->GetDataLen());
      FValue->SetDecLen(src->FValue->GetDecLen());
      FValue->SetProps(src->FValue->Props());
      FValue->SetOwner(this);
    }
    FName = src->FName;
    FFieldName = src->FFieldName;
    FFormula = src->FFormula ? std::make_unique<TCellExp>(*src->FFormula) : nullptr;
    TCell::Assign(source);
    // FProps is replaced by the source's full GetProps and parsed again, so id, prefix, suffix and
    // AllowNull match the source.
    FProps = src->GetProps();
    SetProps(FProps);
    return;
  }
  TCell::Assign(source);
}

// Each takeValue removes its key from p, so FProps keeps only the other keys and GetProps writes
// these fields back. An id of " 7" gives 7, a missing or non-numeric id gives 0, and AllowNull
// stays true unless it is "false".
void TDataCell::SetProps(const std::string& text) {
  std::string p = text;
  std::string v;
  takeValue(p, "id", CRLF, "=", v);
  FId = rtl::StrToIntDef(rtl::Trim(v), 0);
  takeValue(p, "Prefix", CRLF, "=", FPrefix);
  takeValue(p, "Suffix", CRLF, "=", FSuffix);
  takeValue(p, "AllowNull", CRLF, "=", v);
  FAllowNull = !rtl::SameText(v, "false");
  // IsAutoSum is read but left in p. It depends on the current value type, so it is recomputed in
  // SetDataType.
  FIsAutoSum = IsNumber() && !rtl::SameText(GetLineValue(p, "IsAutoSum"), "false");
  FProps = p;
  if (FValue) FValue->SetProps(p);
}

std::string TDataCell::GetProps() const {
  std::string p = FProps;
  // The id is always written; prefix, suffix and AllowNull only when they differ from their
  // defaults.
  setValueInt(p, "id", FId);
  if (!FPrefix.empty()) setValue(p, "Prefix", FPrefix);
  if (!FSuffix.empty()) setValue(p, "Suffix", FSuffix);
  if (!FAllowNull) setValue(p, "AllowNull", "false");
  if (FValue) FValue->GetProps(p);
  return p;
}

// A one-letter kind; a cell with no value yields " ".
std::string TDataCell::GetKind() const { return std::string(1, getDataType()); }

std::string TDataCell::GetDisplayText() { return FValue ? FValue->GetDisplayText() : std::string(); }

std::string TDataCell::GetValue() const { return FValue ? FValue->GetAsString() : std::string(); }
int32_t TDataCell::getDataLen() const { return FValue ? FValue->GetDataLen() : 0; }
int32_t TDataCell::getDecLen() const { return FValue ? FValue->GetDecLen() : 0; }
void TDataCell::SetDataLen(int32_t n) {
  if (FValue) FValue->SetDataLen(n);
}
void TDataCell::SetDecLen(int32_t n) {
  if (FValue) FValue->SetDecLen(n);
}
char TDataCell::getDataType() const { return FValue ? FValue->GetDataType() : ' '; }
bool TDataCell::IsNumber() const { return getDataType() == 'I' || getDataType() == 'N'; }

void TDataCell::SetDataType(char letter) {
  // The same letter keeps the existing value and its state.
  if (FValue && FValue->GetDataType() == letter) return;
  auto v = DataCellFactory().CreateValue(letter, this);
  v->SetOwner(this);
  v->SetProps(FProps);
  FValue = std::move(v);
  // The cached box belongs to the old type. Clearing FNoBox lets GetCellBox try again for the new
  // one.
  FBox.reset();
  FNoBox = false;
  FIsAutoSum = IsNumber() && !rtl::SameText(GetLineValue(FProps, "IsAutoSum"), "false");
}

void TDataCell::GetInputInfo(TCellInput& info) const {
  if (FValue)
    FValue->GetInputInfo(info);
  else
    info = TCellInput{};
}

uint8_t TDataCell::GetInputMode() const {
  // Only a string value of type 'C' or a boolean value of type 'L' carries an input mode;
  // otherwise, or without edit info, 0 is returned.
  if (auto* s = dynamic_cast<const TStrCell*>(FValue.get()); s && getDataType() == 'C')
    return s->EditInfo() ? s->EditInfo()->InputMode : 0;
  if (auto* b = dynamic_cast<const TBoolCell*>(FValue.get()); b && getDataType() == 'L')
    return b->EditInfo() ? b->EditInfo()->InputMode : 0;
  return 0;
}

void TDataCell::SetValue(const std::string& text) {
  if (!FValue) return;
  FValue->SetAsString(text);
  // The box is given the value's own text rather than the raw input.
  if (FBox) FBox->SetValueText(FValue->GetAsString());
}

bool TDataCell::TextToValue(std::string& text, std::string& value, std::string& message) {
  // Strips one prefix and one suffix in place, so with "$" and "%" the text "$12%" becomes "12".
  if (!FPrefix.empty() && startWith(text, FPrefix)) text.erase(0, FPrefix.size());
  if (!FSuffix.empty() && endWith(text, FSuffix)) text.erase(text.size() - FSuffix.size());
  // value receives the stripped text even when the check fails; a cell with no value always
  // passes.
  bool ok = FValue ? FValue->CheckText(text, message) : true;
  value = text;
  return ok;
}

bool TDataCell::TextToValue(std::string& text, std::string& value) {
  std::string message;
  return TextToValue(text, value, message);
}

std::string TDataCell::CheckValueText(const std::string& text) {
  std::string t = text, v;
  // Text that fails the check gives an empty string.
  return TextToValue(t, v) ? v : std::string();
}

bool TDataCell::NumberValueText(long double value, std::string& text) {
  // A prefix or suffix might be cut from the number's text.
  return FValue && FPrefix.empty() && FSuffix.empty() && FValue->NumberText(value, text);
}

bool TDataCell::HoldsResult(const TDataRec& result) const {
  // Uses the same prefix/suffix rule as NumberValueText.
  return FValue && FPrefix.empty() && FSuffix.empty() && FValue->HoldsResult(result);
}

void TDataCell::KeepResult(const TDataRec& result) {
  if (FValue) FValue->KeepResult(result);
}

IntfPtr<kit::IFormatedBox> TDataCell::CreateCellBox(HWND parent) {
  if (!FValue) return nullptr;
  const kit::TFormatedBoxClass* cls = kit::FindClassFor(this);
  if (!cls) return nullptr;
  std::unique_ptr<kit::TFormatedBox> box = cls->Create(parent);
  if (!box) return nullptr;
  // The box frees itself when released. Ownership passes to the IntfPtr through release().
  box->SetFreeOnRelease(true);
  box->BindCell(this);
  box->SetValueText(FValue->GetAsString());
  return IntfPtr<kit::IFormatedBox>(box.release());
}

IntfPtr<kit::IFormatedBox> TDataCell::GetCellBox() {
  // FNoBox remembers a failed creation, so later calls do not retry until SetDataType clears it.
  if (FBox || FNoBox) return FBox;
  FBox = CreateCellBox(0);
  if (!FBox) FNoBox = true;
  return FBox;
}

bool TDataCell::IsCustomDrawn() const { return FValue && FValue->IsCustomDrawn(); }

bool TDataCell::DrawCellBox(kit::TCanvas& canvas, const TRect& rect, const std::string& text, uint16_t flags) {
  IntfPtr<kit::IFormatedBox> box;
  try {
    box = GetCellBox();
  } catch (const rtl::Exception&) {
    // A box that cannot be made (its code table missing) leaves the plain text.
  }
  if (!box) return false;
  // Text that fails CheckValueText reaches the box as an empty string.
  box->SetValueText(CheckValueText(text));
  box->SetColor(canvas.Brush().Color);
  kit::TTextLayoutRec layout;
  GetAlignment(layout);
  box->SetTextLayout(layout);
  kit::TFont font = box->GetFont();
  const kit::TFontRec fr = GetFontRec();
  // The cell's own font is copied field by field onto the box's font object.
  font.SetName(fr.Name);
  font.SetSize(fr.Size);
  font.SetColor(fr.Color);
  font.SetStyle(fr.Style);
  box->SetFont(font);
  box->DrawContent(canvas, rect, 1.0f, 1.0f, flags);
  return true;
}

void TDataCell::DrawText(kit::TCanvas& canvas, const TRect& rect, const std::string& text, int32_t state,
                         const std::string& extra) {
  // Drawing tries the cell box first (unless dsNoBox is set or the text is empty), then the
  // value's custom drawing, and finally plain text.
  if (!(state & dsNoBox) && !text.empty() && DrawCellBox(canvas, rect, text, 0)) return;
  if (FValue && FValue->CustomDraw(canvas, rect, state, extra)) return;
  TCell::DrawText(canvas, rect, text, state, extra);
}

// ---------------------------------------------------------------------------
// Iterators

bool THeaderIterator::HasNext() { return FReport && FIndex < FReport->GetHeaderCount(); }
// Returns the next header and advances; nullptr once the end is reached.
void* THeaderIterator::Next() { return HasNext() ? FReport->GetHeaderCell(FIndex++) : nullptr; }

bool TDataCellIterator::HasNext() { return FReport && FIndex < FReport->getDataCellCount(); }
// The cast to TCell* comes before the conversion to void*, so callers get a TCell base pointer.
void* TDataCellIterator::Next() { return HasNext() ? static_cast<TCell*>(FReport->getDataICell(FIndex++)) : nullptr; }

// Headers come first, then origin cells in row-major order, so a merged block is listed once.
void TCellIterator::Collect() {
  if (!FReport) return;
  for (int32_t i = 0; i < FReport->GetHeaderCount(); ++i) {
    void* h = FReport->GetHeaderCell(i);
    if (h && Accept(h)) FList.push_back(h);
  }
  for (int32_t r = 0; r < FReport->GetRowCount(); ++r)
    for (int32_t c = 0; c < FReport->GetColCount(); ++c)
      if (TCell* cell = FReport->GetOriginCellAt(r, c); cell && Accept(cell)) FList.push_back(cell);
}

bool TCellIterator::HasNext() {
  // Collection runs once, on the first HasNext; later changes to the report are not seen by this
  // iterator.
  if (!FCollected) {
    FCollected = true;
    Collect();
  }
  return FIndex < static_cast<int32_t>(FList.size());
}

void* TCellIterator::Next() { return HasNext() ? Item(FIndex++) : nullptr; }

TCellIteratorInRect::TCellIteratorInRect(TCellLayout* draw, const TRect& rect, bool skipHidden)
    : TCellIterator(draw ? draw->GetHost() : nullptr), FDraw(draw), FRect(rect), FSkipHidden(skipHidden) {}

void TCellIteratorInRect::Collect() {
  if (!FDraw) return;
  const int32_t rows = FDraw->getRowCount(), cols = FDraw->getColCount();
  if (rows <= 0 || cols <= 0) return;
  // Row and column bounds come from the rectangle's edges, clamped to the grid.
  const int32_t r0 = std::max(0, FDraw->RowAtPos(FRect.Top));
  const int32_t r1 = std::min(FDraw->RowAtPos(FRect.Bottom), rows - 1);
  const int32_t c0 = std::max(0, FDraw->ColAtPos(FRect.Left));
  const int32_t c1 = std::min(FDraw->ColAtPos(FRect.Right), cols - 1);
  for (int32_t r = r0; r <= r1; ++r) {
    // Zero-height rows and zero-width columns are skipped, except the first and last of the range.
    if (FSkipHidden && r != r0 && r != r1 && FDraw->GetRowHeight(r) == 0) continue;
    for (int32_t c = c0; c <= c1; ++c) {
      if (FSkipHidden && c != c0 && c != c1 && FDraw->GetColWidth(c) == 0) continue;
      const TCellArea a = FDraw->GetCellArea(r, c);
      // An empty place is no cell origin and adds nothing.
      if (a.Row < 0 || !FDraw->GetHost()->GetGridCell(a.Row, a.Col)) continue;
      // Packs the row into the low 16 bits and the column into the high 16, so row 3, column 5
      // gives 0x00050003.
      const uint32_t key = (static_cast<uint32_t>(a.Row) & 0xFFFF) | (static_cast<uint32_t>(a.Col) << 16);
      // The linear search keeps a merged block that covers several places to one entry.
      if (std::find(FKeys.begin(), FKeys.end(), key) != FKeys.end()) continue;
      // Accept receives the packed key rather than a cell pointer.
      if (!Accept(reinterpret_cast<void*>(static_cast<uintptr_t>(key)))) continue;
      FKeys.push_back(key);
      FList.push_back(reinterpret_cast<void*>(static_cast<uintptr_t>(key)));
    }
  }
}

void* TCellIteratorInRect::Item(int32_t index) {
  const uint32_t key = FKeys[index];
  // Unpacks the key with the same bit layout used in Collect.
  return FDraw->getContextCell(static_cast<int32_t>(key & 0xFFFF), static_cast<int32_t>(key >> 16));
}

THeaderIteratorInRect::THeaderIteratorInRect(TCellLayout* draw, const TRect& rect)
    : TCellIterator(draw ? draw->GetHost() : nullptr), FDraw(draw), FRect(rect) {}

void THeaderIteratorInRect::Collect() {
  if (!FDraw) return;
  for (int32_t i = 0; i < FDraw->GetHost()->GetHeaderCount(); ++i) {
    const TRect h = FDraw->GetHeaderRect(i);
    // Strict comparisons, so a header that only touches the rectangle's edge is not counted.
    const bool meets = h.Left < FRect.Right && FRect.Left < h.Right && h.Top < FRect.Bottom && FRect.Top < h.Bottom;
    if (meets) {
      FIndexes.push_back(i);
      // A placeholder keeps FList's size equal to the match count; Item reads FIndexes instead.
      FList.push_back(nullptr);
    }
  }
}

void* THeaderIteratorInRect::Item(int32_t index) { return FDraw->getContextHeader(FIndexes[index]); }

TCellArrayIterator::TCellArrayIterator(TCellHost* report, const std::string& text) {
  const std::string fail = "非法表元数组格式！(" + text + ")";
  std::string first, last;
  // The text is split at ':' into two ends. Both ends must name the same report (compared
  // case-insensitively), and both cell names must parse, or an exception is thrown.
  SplitAtChar(text, first, last, ':');
  std::string rpt1, cell1, rpt2, cell2;
  SplitRptCellRef(rtl::Trim(first), rpt1, cell1);
  SplitRptCellRef(rtl::Trim(last), rpt2, cell2);
  if (!rtl::SameText(rpt1, rpt2)) throw rtl::Exception(fail);
  TCellHost* target = report;
  if (!rpt1.empty() && report) target = report->FindOtherReport(rpt1);
  int32_t r1 = 0, c1 = 0, r2 = 0, c2 = 0;
  if (!ParseCellName(cell1, r1, c1) || !ParseCellName(cell2, r2, c2)) throw rtl::Exception(fail);
  // A named report that FindOtherReport cannot resolve leaves the iterator empty, after the syntax
  // checks.
  if (!target) return;
  const bool other = target != report;
  // Places beyond the grid hold no cells; a range such as A1:XFD1048576
  // must not walk them all.
  r2 = std::min(r2, target->GetRowCount() - 1);
  c2 = std::min(c2, target->GetColCount() - 1);
  for (int32_t r = r1; r <= r2; ++r)
    for (int32_t c = c1; c <= c2; ++c) {
      auto* d = dynamic_cast<TDataCell*>(target->GetOriginCellAt(r, c));
      if (!d) continue;
      // Cells from another report carry its name, so they can be found from this one. Duplicates
      // are dropped and first-seen order is kept.
      std::string name = other ? d->GetFullName() : d->GetName();
      if (std::find(FNames.begin(), FNames.end(), name) == FNames.end()) FNames.push_back(std::move(name));
    }
}

bool TCellArrayIterator::HasNext() { return FIndex < static_cast<int32_t>(FNames.size()); }

void* TCellArrayIterator::Next() {
  if (!HasNext()) return nullptr;
  // FCurrent owns the text, so the returned pointer stays valid until the next call to Next.
  FCurrent = FNames[FIndex++];
  return FCurrent.data();
}

}  // namespace folium
