/*
 * Implements the xBase calls over DbfTable. A CODE4 context owns its DATA4 handles, and each
 * handle keeps a cursor (recNo, eof, bof), a record buffer copied from the table on its first
 * change, one FIELD4 per field with a cached memo text, and TAG4 wrappers over the table's tags.
 * Every move first goes through BeforeMove, which writes a pending change through Flush or drops a
 * pending append; a position inside a tag is cached and trusted only while the table's version is
 * unchanged. Objects handed to callers for a later u4freeDefault (tag info lists, expressions) are
 * owned by a process-wide free list keyed by the returned pointer. Failures are recorded in the
 * context by Fail and also returned.
 */
#include "folium/db/xbase.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "folium/db/dbf_table.h"
#include "folium/db/journal.h"
#include "platform/fs/path.h"
#include "platform/fs/temp.h"

namespace folium::db {

namespace {

// A common base with a virtual destructor, so the free list can own objects of different types and
// destroy each one by its own destructor.
struct Freeable {
  virtual ~Freeable() = default;
};

// The engine's statics are never destroyed: its finalizer closes the tables
// at program end, after statics made later than it are gone.
std::mutex& FreeMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Maps the pointer a caller was given to the object that owns its memory; u4freeDefault ignores a
// pointer that is not in this map.
std::map<const void*, std::unique_ptr<Freeable>>& FreeList() {
  static auto* m = new std::map<const void*, std::unique_ptr<Freeable>>;
  return *m;
}
// Registers under the lock; if the key is already present, the assignment destroys the previous
// owner.
void Keep(const void* key, std::unique_ptr<Freeable> owner) {
  std::lock_guard lock(FreeMutex());
  FreeList()[key] = std::move(owner);
}

// The TAG4INFO entries point into the strings of defs, so both vectors must live and die together.
struct TagInfoList : Freeable {
  std::vector<TagDef> defs;
  std::vector<TAG4INFO> infos;
};

// A null input gives an empty string. Each byte passes through unsigned char because toupper is
// undefined for negative char values, which GBK bytes above 0x7F would be; for example, "abc"
// becomes "ABC".
std::string Upper(const char* s) {
  std::string u = s ? s : "";
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

}  // namespace

// The setters store and return all of these, but this file reads only safety (d4create),
// errDefaultUnique (DefsOf) and autoOpen (d4open).
struct CODE4 {
  int safety = 1, errCreate = 1, errOff = 0, errDefaultUnique = e4unique, compatibility = 30,
      codePage = 0, unlockAutoSetCB = 1, collatingSequence = 0, singleOpen = 0, accessMode = 0,
      lockEnforce = 0, autoOpen = 1;
  // The pending code: Fail sets it, and code4errorCode reads it and replaces it.
  int errorCode = 0;
  // What the last failure of errorTextCode said beyond its code (GBK).
  int errorTextCode = 0;
  std::string errorText;
  // Owns every handle of the context; d4close erases a handle from here, which destroys it.
  std::vector<std::unique_ptr<DATA4>> tables;
};

// text backs the pointer f4str returns and stays valid until the next f4str on this field.
// memoLoaded means memo holds the current record's text; memoDirty means WriteMemos must write
// memo before the record is written.
struct FIELD4 {
  DATA4* d = nullptr;
  size_t idx = 0;
  std::string text;
  std::string memo;
  bool memoLoaded = false;
  bool memoDirty = false;
};

struct TAG4 {
  DATA4* d = nullptr;
  std::shared_ptr<TagIndex> tag;
};

// Exists only while the handle has tags (see MakeTags), so d4index returns null for a table
// without tags.
struct INDEX4 {
  DATA4* d = nullptr;
};

// buf backs the pointer expr4str returns and is overwritten by the next expr4str on the same
// expression.
struct EXPR4 : Freeable {
  DATA4* d = nullptr;
  std::unique_ptr<KeyExpr> e;
  std::string buf;
};

struct DATA4 {
  CODE4* c4 = nullptr;
  std::shared_ptr<DbfTable> t;
  std::string fileName;
  // The handle's own copy of the current record, taken at its first change;
  // until then the record is read where the table holds it, so a seek or a
  // skip copies nothing.
  std::vector<char> rec;
  // When false, Cur reads record recNo straight from the table, so recNo must then be a valid
  // record.
  bool buffered = true;
  // 1..RecCount() for a record, or RecCount() + 1 at the end (see PlaceAtEof).
  uint32_t recNo = 0;
  bool eof = true, bof = true;
  bool changed = false, appending = false;
  bool temporary = false;  // made without a name: its files go with its last close
  std::vector<std::unique_ptr<FIELD4>> fields;
  std::vector<size_t> memoFields;
  std::vector<std::unique_ptr<TAG4>> tags;
  std::unique_ptr<INDEX4> index;
  // Null means record-number order.
  TAG4* selected = nullptr;
  // Where the cursor stands in the selected tag, valid while the table's
  // version is unchanged.
  uint64_t cacheVersion = ~uint64_t{0};
  // Set only by LoadAt; Locate uses these only if the tag, the table version and the record all
  // still match.
  const TagIndex* cacheTag = nullptr;
  KeyList::const_iterator cacheIt;

  const RecordLayout& L() const { return t->Layout(); }
  const char* Cur() const { return buffered ? rec.data() : t->Record(recNo); }
  // Copy-on-write: the first change copies the table's record into rec, so later edits stay out of
  // the table until Flush. When already buffered, it returns rec untouched.
  char* Own() {
    if (!buffered) {
      std::memcpy(rec.data(), t->Record(recNo), rec.size());
      buffered = true;
    }
    return rec.data();
  }
};

namespace {

// Owns every context made by code4initP; code4initUndo erases one from it.
std::vector<std::unique_ptr<CODE4>>& Contexts() {
  static auto* c = new std::vector<std::unique_ptr<CODE4>>;
  return *c;
}

// errorTextCode is set only when a text came with the failure, so error4text gives that text only
// for that same code. Fail(c4, e4create, "") leaves it 0, and error4text then falls back to
// ErrorText. With a null context it only returns the code, so callers can write return Fail(...).
int Fail(CODE4* c4, int code, std::string text = {}) {
  if (c4) {
    c4->errorCode = code;
    c4->errorTextCode = text.empty() ? 0 : code;
    c4->errorText = std::move(text);
  }
  return code;
}

// A failed write of the table or its memo, with what the table knows of
// why (a journal that could not be made, named).
int FailWrite(DATA4* d, int code) { return Fail(d->c4, code, d->t->TakeFailure()); }

// Cached memo texts belong to the record just left, so they are marked unloaded, and unwritten
// memo edits are dropped with them.
void ResetMemos(DATA4* d) {
  for (size_t i : d->memoFields) {
    d->fields[i]->memoLoaded = false;
    d->fields[i]->memoDirty = false;
  }
}

// Points the cursor at rec without copying it, and clears the change and append state. The tag
// cache is left as it was; LoadAt sets it.
void Load(DATA4* d, uint32_t rec) {
  d->buffered = false;
  d->recNo = rec;
  d->eof = d->bof = false;
  d->changed = false;
  d->appending = false;
  ResetMemos(d);
}

// The end position is RecCount() + 1 with a blank buffer, so field reads at eof see blank values.
// bof is not touched; callers set it where they need it.
void PlaceAtEof(DATA4* d) {
  d->recNo = d->t->RecCount() + 1;
  BlankRecord(d->L(), d->rec.data());
  d->buffered = true;
  d->eof = true;
  d->changed = false;
  d->appending = false;
  ResetMemos(d);
}

// Records where in the tag the cursor now stands, so the next skip or seekNext from here needs no
// key lookup.
void LoadAt(DATA4* d, const TagIndex& tag, KeyList::const_iterator it) {
  Load(d, it->rec);
  d->cacheVersion = d->t->Version();
  d->cacheTag = &tag;
  d->cacheIt = it;
}

// The tag position of the current record: its entry, or the first entry
// after where its key would stand.
KeyList::const_iterator Locate(DATA4* d, const TagIndex& tag, bool& exact) {
  // Fast path: the cached iterator is still right when the tag is the same, the version shows no
  // change since, and the iterator still names the current record.
  if (d->cacheTag == &tag && d->cacheVersion == d->t->Version() && d->cacheIt != tag.entries.end() &&
      d->cacheIt->rec == d->recNo) {
    exact = true;
    return d->cacheIt;
  }
  std::string key;
  // Otherwise the key is built from the table's copy of the record, and lower_bound on (key,
  // record) finds its entry or the entry after it. exact is false for a record the tag leaves out,
  // for example one its filter rejects; d4skip then counts the returned entry as the first step
  // forward.
  tag.Key(d->L(), d->t->Record(d->recNo), key);
  auto it = tag.entries.lower_bound(TagIndex::Probe{key, d->recNo});
  exact = it != tag.entries.end() && it->rec == d->recNo && it->key == key;
  return it;
}

// Each dirty memo is written and its new block number is stored in the buffer through Own, which
// is why memos go before the record. A dirty memo with no memo file gives e4memo; clean fields
// never need the file. It stops at the first failure, and the memos written before it are already
// marked clean.
int WriteMemos(DATA4* d) {
  FptFile* memo = d->t->Memo();
  for (size_t i : d->memoFields) {
    FIELD4* f = d->fields[i].get();
    if (!f->memoDirty) continue;
    const Field& fd = d->L().fields[i];
    uint32_t block = 0;
    if (!memo) return e4memo;
    if (int err = memo->Write(f->memo, fd.type != 'M', block)) return err;
    SetMemoBlock(d->Own(), fd, block);
    f->memoDirty = false;
  }
  return 0;
}

// A refused duplicate answers the tag's code and leaves nothing pending,
// so it surfaces at this call and not at a later one.
int UniqueResult(DATA4* d, int code) {
  // Any other code passes through without being recorded in the context.
  if (code == e4unique) return Fail(d->c4, e4unique);
  return code;
}

// Does nothing while an append is pending, because d4append alone writes an append. At the end
// position there is no record to write, so the change is discarded.
int Flush(DATA4* d) {
  if (!d->changed || d->appending) return 0;
  if (d->recNo < 1 || d->recNo > d->t->RecCount()) {
    d->changed = false;
    return 0;
  }
  // The order matters: the unique check comes first, so a refused record writes no memos, and the
  // memos come before the record so it carries their block numbers. A positive Write result is a
  // unique refusal; a negative one is a write failure. On any failure changed stays set, so the
  // change is still pending.
  if (int u = d->t->CheckUnique(d->recNo, d->rec.data())) return UniqueResult(d, u);
  if (int err = WriteMemos(d)) return FailWrite(d, err);
  if (int err = d->t->Write(d->recNo, d->rec.data())) return err > 0 ? UniqueResult(d, err) : FailWrite(d, err);
  d->changed = false;
  return 0;
}

// Before a move: a pending change is written, a pending append dropped.
int BeforeMove(DATA4* d) {
  if (d->appending) {
    d->appending = false;
    d->changed = false;
    return 0;
  }
  // A non-zero result stops the move: every caller returns it and leaves the cursor where it was.
  return Flush(d);
}

const TagIndex* Selected(DATA4* d) { return d->selected ? d->selected->tag.get() : nullptr; }

// Rebuilds the wrappers from the table's current tags. The old TAG4 objects are destroyed, so the
// selection and the tag cache pointing into them are cleared; the table's tags come out unselected
// (record order).
void MakeTags(DATA4* d) {
  d->tags.clear();
  d->selected = nullptr;
  d->cacheTag = nullptr;
  for (const auto& t : d->t->Tags()) {
    auto tag = std::make_unique<TAG4>();
    tag->d = d;
    tag->tag = t;
    d->tags.push_back(std::move(tag));
  }
  d->index.reset();
  if (!d->tags.empty()) {
    d->index = std::make_unique<INDEX4>();
    d->index->d = d;
  }
}

// rec is sized to the record length, each field gets a FIELD4, and memoFields lists the memo field
// indices. The handle starts at the end with bof also set, so it stands on no record until a move.
// With withTags false, the tag list stays empty.
DATA4* Attach(CODE4* c4, std::shared_ptr<DbfTable> t, bool withTags) {
  auto d = std::make_unique<DATA4>();
  d->c4 = c4;
  d->t = std::move(t);
  d->fileName = platform::FromNativePath(d->t->Path());
  d->rec.resize(d->L().recLen);
  for (size_t i = 0; i < d->L().fields.size(); ++i) {
    auto f = std::make_unique<FIELD4>();
    f->d = d.get();
    f->idx = i;
    d->fields.push_back(std::move(f));
    if (d->L().fields[i].IsMemo()) d->memoFields.push_back(i);
  }
  if (withTags) MakeTags(d.get());
  PlaceAtEof(d.get());
  d->bof = true;
  DATA4* raw = d.get();
  c4->tables.push_back(std::move(d));
  return raw;
}

// A name without an extension gets ".dbf" and is resolved again, so "sales" becomes "sales.dbf".
// Callers treat an empty result as a failure.
std::filesystem::path NativeName(const char* name) {
  std::string n = name ? name : "";
  std::filesystem::path p = platform::ResolveStoredPath(n);
  if (!p.empty() && !p.has_extension()) p = platform::ResolvePath(p.string() + ".dbf");
  return p;
}

// A table created without a name lives in the process's own temporary
// folder, in a file made for it there; the table replaces it.
std::filesystem::path NewTemporaryName() {
  // A non-zero answer from Create gives an empty path, which d4create reports as e4create.
  platform::TempFile file;
  return file.Create(".dbf") ? std::filesystem::path() : file.Release();
}

// The list ends at the first null name; a null list gives no tags. Names are upper-cased so that
// d4tag, which upper-cases its argument, finds them. A unique value outside the four known ones
// takes the context's errDefaultUnique.
std::vector<TagDef> DefsOf(CODE4* c4, const TAG4INFO* tags) {
  std::vector<TagDef> defs;
  for (const TAG4INFO* t = tags; t && t->name; ++t) {
    TagDef d;
    d.name = Upper(t->name);
    d.expression = t->expression ? t->expression : "";
    d.filter = t->filter ? t->filter : "";
    d.unique = t->unique;
    if (d.unique != 0 && d.unique != r4unique && d.unique != r4uniqueContinue && d.unique != e4unique)
      d.unique = c4->errDefaultUnique;
    d.descending = t->descending != 0;
    defs.push_back(std::move(d));
  }
  return defs;
}

const Field& FD(FIELD4* f) { return f->d->L().fields[f->idx]; }

// Marks the whole handle as changed, not the field; Flush writes the whole buffer.
void Changed(FIELD4* f) { f->d->changed = true; }

// Loads at most once per record. A dirty memo holds a newer, unwritten text, so it is never
// overwritten here. A null field or a table without a memo file reads as empty. memoLoaded is set
// before the read, so a failed read is not retried at the next access.
void LoadMemo(FIELD4* f) {
  if (f->memoLoaded || f->memoDirty) return;
  f->memoLoaded = true;
  f->memo.clear();
  DATA4* d = f->d;
  if (FieldIsNull(d->L(), d->Cur(), FD(f)) || !d->t->Memo()) return;
  if (int err = d->t->Memo()->Read(MemoBlock(d->Cur(), FD(f)), f->memo)) Fail(d->c4, err);
}

}  // namespace

// ---- context ----

CODE4* code4initP() {
  Contexts().push_back(std::make_unique<CODE4>());
  return Contexts().back().get();
}

// Closes handles from the back; each d4close erases its handle, so the loop ends. Only the first
// negative result is kept.
int code4close(CODE4* c4) {
  if (!c4) return e4parm;
  int rc = 0;
  while (!c4->tables.empty()) {
    int r = d4close(c4->tables.back().get());
    if (r < 0 && rc == 0) rc = r;
  }
  // The tables' changes since the last commit are final now (or undone,
  // after a save that failed part way).
  CloseTableJournals();
  return rc;
}

// After the erase, c4 no longer points at a live context.
int code4initUndo(CODE4* c4) {
  if (!c4) return e4parm;
  int rc = code4close(c4);
  auto& all = Contexts();
  all.erase(std::remove_if(all.begin(), all.end(), [c4](const auto& p) { return p.get() == c4; }),
            all.end());
  return rc;
}

// Each setter returns the previous value; a null context gives e4parm.
#define LEVYRA_C4_SETTER(fn, member)   \
  int fn(CODE4* c4, int value) {       \
    if (!c4) return e4parm;            \
    int old = c4->member;              \
    c4->member = value;                \
    return old;                        \
  }
LEVYRA_C4_SETTER(code4safety, safety)
LEVYRA_C4_SETTER(code4errCreate, errCreate)
LEVYRA_C4_SETTER(code4errOff, errOff)
LEVYRA_C4_SETTER(code4errDefaultUnique, errDefaultUnique)
LEVYRA_C4_SETTER(code4compatibility, compatibility)
LEVYRA_C4_SETTER(code4codePage, codePage)
LEVYRA_C4_SETTER(code4unlockAutoSetCB, unlockAutoSetCB)
LEVYRA_C4_SETTER(code4collatingSequence, collatingSequence)
LEVYRA_C4_SETTER(code4singleOpen, singleOpen)
LEVYRA_C4_SETTER(code4accessMode, accessMode)
LEVYRA_C4_SETTER(code4lockEnforce, lockEnforce)
LEVYRA_C4_SETTER(code4autoOpen, autoOpen)
LEVYRA_C4_SETTER(code4errorCode, errorCode)
#undef LEVYRA_C4_SETTER

const char* error4text(CODE4* c4, long code) {
  // Code 0 never matches the stored text, and any other code falls back to ErrorText.
  if (c4 && code != 0 && code == c4->errorTextCode) return c4->errorText.c_str();
  return ErrorText(static_cast<int>(code));
}

// ---- tables ----

DATA4* d4create(CODE4* c4, const char* name, const FIELD4INFO* fields, const TAG4INFO* tags) {
  // A null context returns null without recording anything; an empty name makes a temporary table.
  if (!c4) return nullptr;
  const bool temporary = !name || !*name;
  // A null field list gives an empty path and fails with e4create.
  std::filesystem::path p = fields ? (temporary ? NewTemporaryName() : NativeName(name)) : std::filesystem::path();
  if (p.empty()) {
    Fail(c4, e4create);
    return nullptr;
  }
  std::error_code ec;
  // With safety on, an existing file is refused. Temporary tables are exempt because
  // NewTemporaryName has just made their file.
  if (!temporary && c4->safety != 0 && std::filesystem::exists(p, ec)) {
    Fail(c4, e4create);
    return nullptr;
  }
  std::vector<FieldSpec> specs;
  // The field list ends at the first null name, and field names are upper-cased.
  for (const FIELD4INFO* f = fields; f->name; ++f)
    specs.push_back(FieldSpec{Upper(f->name), static_cast<char>(f->type), f->len, f->dec, f->nulls != 0});
  int err = 0;
  std::string why;
  auto t = DbfTable::Create(p, specs, DefsOf(c4, tags), err, !temporary, &why);
  if (!t) {
    // A temporary file that failed to become a table is removed here, since nothing else would
    // remove it.
    if (temporary) std::filesystem::remove(p, ec);
    Fail(c4, err ? err : e4create, why);
    return nullptr;
  }
  DATA4* d = Attach(c4, std::move(t), true);
  d->temporary = temporary;
  // Selects the first tag, when there is one.
  d4tagSelectP(d, d4tagDefault(d));
  return d;
}

DATA4* d4open(CODE4* c4, const char* name) {
  if (!c4) return nullptr;
  std::filesystem::path p = NativeName(name);
  int err = 0;
  std::string why;
  auto t = p.empty() ? nullptr : DbfTable::Open(p, err, &why);
  if (!t) {
    Fail(c4, err ? err : e4open, why);
    return nullptr;
  }
  // With autoOpen 0 the handle gets no tags, so d4tagDefault returns null and the order stays by
  // record number.
  DATA4* d = Attach(c4, std::move(t), c4->autoOpen != 0);
  d4tagSelectP(d, d4tagDefault(d));
  return d;
}

int d4close(DATA4* d) {
  if (!d) return e4parm;
  CODE4* c4 = d->c4;
  // A pending append is dropped and a pending change is flushed. The handle is destroyed whatever
  // the result.
  int rc = d->appending ? 0 : Flush(d);
  const bool temporary = d->temporary;
  // Copied before the erase, because the erase destroys d and the table reference it holds.
  const std::filesystem::path path = d->t->Path();
  auto& v = c4->tables;
  v.erase(std::remove_if(v.begin(), v.end(), [d](const auto& p) { return p.get() == d; }), v.end());
  if (temporary) {
    std::error_code ec;
    for (const char* ext : {".dbf", ".fpt", ".lvx"}) {
      std::filesystem::path f = path;
      std::filesystem::remove(f.replace_extension(ext), ec);
    }
  }
  return rc;  // a change refused for a duplicate key is reported, not dropped unseen
}

// The pointer stays valid while the handle is open.
const char* d4fileName(DATA4* d) { return d ? d->fileName.c_str() : ""; }

// ---- tags ----

INDEX4* d4index(DATA4* d, const char* name) {
  // Only the table's unnamed index is known; any non-empty name gives null.
  if (!d || (name && *name)) return nullptr;
  return d->index.get();
}

// All defs are copied before any info is made, since growing defs could move the strings the infos
// point into. The list ends with a null-named entry, and the returned array is the free-list key.
TAG4INFO* i4tagInfo(INDEX4* i) {
  if (!i) return nullptr;
  auto list = std::make_unique<TagInfoList>();
  for (const auto& t : i->d->tags) list->defs.push_back(t->tag->Def());
  for (const TagDef& def : list->defs)
    list->infos.push_back(TAG4INFO{def.name.c_str(), def.expression.c_str(), def.filter.c_str(),
                                   static_cast<int16_t>(def.unique),
                                   static_cast<uint16_t>(def.descending ? r4descending : 0)});
  list->infos.push_back(TAG4INFO{nullptr, nullptr, nullptr, 0, 0});
  TAG4INFO* out = list->infos.data();
  Keep(out, std::move(list));
  return out;
}

// The pending change is written under the old tags before they are replaced. MakeTags leaves no
// tag selected, so the order afterwards is by record number.
INDEX4* i4create(DATA4* d, const char* name, const TAG4INFO* tags) {
  if (!d || (name && *name)) return nullptr;
  if (BeforeMove(d) != 0) return nullptr;
  if (int err = d->t->ReplaceTags(DefsOf(d->c4, tags))) {
    FailWrite(d, err);
    return nullptr;
  }
  MakeTags(d);
  return d->index.get();
}

// Always answers 0 for a valid index.
int i4reindex(INDEX4* i) {
  if (!i) return e4parm;
  i->d->t->Rebuild();
  return 0;
}

// Matches case-insensitively, since tag names are stored upper-cased; a miss leaves e4tagName
// pending.
TAG4* d4tag(DATA4* d, const char* name) {
  if (!d) return nullptr;
  std::string n = Upper(name);
  for (const auto& t : d->tags)
    if (t->tag->Def().name == n) return t.get();
  Fail(d->c4, e4tagName);
  return nullptr;
}

TAG4* d4tagDefault(DATA4* d) { return d && !d->tags.empty() ? d->tags.front().get() : nullptr; }

// Selecting does not move the cursor; the next skip locates the current record in the new order.
int d4tagSelectP(DATA4* d, TAG4* tag) {
  if (!d) return e4parm;
  d->selected = tag;
  return 0;
}

// ---- expressions ----

EXPR4* expr4parseLow(DATA4* d, const char* text, TAG4*) {
  // Parses against the table's layout; the expression is owned by the free list until
  // u4freeDefault.
  if (!d || !text) return nullptr;
  int err = 0;
  auto e = KeyExpr::Parse(text, d->L(), err);
  if (!e) {
    Fail(d->c4, err);
    return nullptr;
  }
  auto x = std::make_unique<EXPR4>();
  x->d = d;
  x->e = std::move(e);
  EXPR4* out = x.get();
  Keep(out, std::move(x));
  return out;
}

// Evaluated over the current record as Cur gives it, so unwritten changes in the buffer count.
const char* expr4str(EXPR4* e) {
  if (!e) return "";
  e->e->Render(e->d->L(), e->d->Cur(), e->buf);
  return e->buf.c_str();
}

int expr4len(EXPR4* e) { return e ? static_cast<int>(e->e->Length()) : 0; }
int expr4typeCB(EXPR4* e) { return e ? e->e->Type() : 0; }

int expr4double2(EXPR4* e, double* value) {
  if (!e || !value) return e4parm;
  *value = e->e->Value(e->d->L(), e->d->Cur());
  return 0;
}

// doomed is declared before the lock, so the lock is released first and the object is destroyed
// after. A second free of the same pointer finds nothing and does nothing.
void u4freeDefault(const void* p) {
  if (!p) return;
  std::unique_ptr<Freeable> doomed;
  std::lock_guard lock(FreeMutex());
  auto it = FreeList().find(p);
  if (it != FreeList().end()) {
    doomed = std::move(it->second);
    FreeList().erase(it);
  }
}

// ---- navigation ----

namespace {
// The first or the last record, in the selected tag's order when there is one.
int MoveToEnd(DATA4* d, bool last) {
  // With no records, or an empty tag, the cursor goes to the end with both eof and bof set and
  // returns r4eof. With a tag the ends are the tag's first and last entries; without one they are
  // records 1 and RecCount(), deleted records included.
  if (!d) return e4parm;
  if (int rc = BeforeMove(d)) return rc;
  d->eof = d->bof = false;
  const TagIndex* tag = Selected(d);
  if (tag ? tag->entries.empty() : d->t->RecCount() == 0) {
    PlaceAtEof(d);
    d->bof = true;
    return r4eof;
  }
  if (tag)
    LoadAt(d, *tag, last ? tag->entries.last() : tag->entries.begin());
  else
    Load(d, last ? d->t->RecCount() : 1);
  return 0;
}
}  // namespace

int d4top(DATA4* d) { return MoveToEnd(d, false); }
int d4bottom(DATA4* d) { return MoveToEnd(d, true); }

// n == 0 only reports whether the cursor is at the end, after any flush.
int d4skip(DATA4* d, long n) {
  if (!d) return e4parm;
  if (int rc = BeforeMove(d)) return rc;
  const uint32_t count = d->t->RecCount();
  // True at the end position (count + 1) or when there are no records.
  const bool atEnd = d->recNo < 1 || d->recNo > count;
  if (n == 0) return atEnd ? r4eof : 0;
  if (const TagIndex* tag = Selected(d)) {
    const auto& set = tag->entries;
    if (set.empty()) {
      PlaceAtEof(d);
      d->bof = true;
      return n > 0 ? r4eof : r4bof;
    }
    KeyList::const_iterator it;
    bool exact = false;
    // From the end, forward gives r4eof, while backward starts past the last entry, so n = -1
    // lands on the last entry.
    if (atEnd) {
      if (n > 0) return r4eof;
      it = set.end();
    } else {
      it = Locate(d, *tag, exact);
    }
    // Forward: an exact position steps off its own entry first, while an inexact one already
    // points at the next entry, which counts as the first step. From entry e5 with n = 3: e6, then
    // e7, then e8.
    if (n > 0) {
      if (exact) ++it;
      for (long i = 1; i < n && it != set.end(); ++i) ++it;
      if (it == set.end()) {
        PlaceAtEof(d);
        return r4eof;
      }
      LoadAt(d, *tag, it);
      return 0;
    }
    // Backward: reaching the first entry with steps still left stops there with bof and r4bof.
    // From the second entry with n = -2, the first step reaches the first entry and the second
    // step reports r4bof.
    for (long i = 0; i < -n; ++i) {
      if (it == set.begin()) {
        LoadAt(d, *tag, set.begin());
        d->bof = true;
        return r4bof;
      }
      --it;
    }
    LoadAt(d, *tag, it);
    return 0;
  }
  if (count == 0) {
    PlaceAtEof(d);
    d->bof = true;
    return n > 0 ? r4eof : r4bof;
  }
  // Computed in 64 bits so recNo + n cannot wrap in uint32. With count 10, recNo 8 and n 5, the
  // target is 13, which gives r4eof; from the end with n = -1 it is 10, the last record.
  int64_t target = (atEnd ? int64_t{count} + 1 : int64_t{d->recNo}) + n;
  if (target > count) {
    PlaceAtEof(d);
    return r4eof;
  }
  if (target < 1) {
    Load(d, 1);
    d->bof = true;
    return r4bof;
  }
  Load(d, static_cast<uint32_t>(target));
  return 0;
}

namespace {

bool StartsWith(std::string_view key, std::string_view prefix) {
  return key.size() >= prefix.size() && std::memcmp(key.data(), prefix.data(), prefix.size()) == 0;
}

// lower_bound with record 0 lands on the first entry whose key is not before the given one. With
// keys "AB" and "AC", seeking "A" lands on "AB" with r4success, and seeking "AA" lands on "AB"
// with r4after.
int SeekStored(DATA4* d, const TagIndex& tag, std::string_view stored) {
  auto it = tag.entries.lower_bound(TagIndex::Probe{stored, 0});
  if (it == tag.entries.end()) {
    PlaceAtEof(d);
    return r4eof;
  }
  LoadAt(d, tag, it);
  return StartsWith(it->key, stored) ? r4success : r4after;
}

}  // namespace

int d4seekN(DATA4* d, const char* key, int len) {
  // A missing key or negative length gives e4parm, and no selected tag gives e4tagName.
  if (!d || !key || len < 0) return e4parm;
  if (int rc = BeforeMove(d)) return rc;
  const TagIndex* tag = Selected(d);
  if (!tag) return Fail(d->c4, e4tagName);
  d->eof = d->bof = false;
  // A key longer than the tag's key length is cut to it. With a key length of 6, "ABCDEFGH" seeks
  // "ABCDEF".
  const std::string_view given(key, std::min(static_cast<size_t>(len), tag->KeyLength()));
  // Only a descending tag stores its keys in another form than given.
  if (!tag->Def().descending) return SeekStored(d, *tag, given);
  return SeekStored(d, *tag, tag->StoredForm(given));
}

// A null key gives length 0, which d4seekN then refuses as e4parm.
int d4seek(DATA4* d, const char* key) { return d4seekN(d, key, key ? static_cast<int>(std::strlen(key)) : 0); }

// Only when the current record stands exactly on an entry matching the prefix does the cursor step
// to the next entry. After that step the cursor stays there even when the prefix no longer
// matches, and the answer is r4after. Otherwise it behaves as a fresh seek.
int d4seekNext(DATA4* d, const char* key) {
  if (!d || !key) return e4parm;
  if (int rc = BeforeMove(d)) return rc;
  const TagIndex* tag = Selected(d);
  if (!tag) return Fail(d->c4, e4tagName);
  std::string stored = tag->StoredForm(key);
  if (d->recNo >= 1 && d->recNo <= d->t->RecCount()) {
    bool exact = false;
    auto it = Locate(d, *tag, exact);
    if (exact && StartsWith(it->key, stored)) {
      ++it;
      if (it == tag->entries.end()) {
        PlaceAtEof(d);
        return r4eof;
      }
      LoadAt(d, *tag, it);
      return StartsWith(it->key, stored) ? r4success : r4after;
    }
  }
  d->eof = d->bof = false;
  return SeekStored(d, *tag, stored);
}

int d4goLow(DATA4* d, long rec, int) {
  if (!d) return e4parm;
  if (int rc = BeforeMove(d)) return rc;
  // A number out of range leaves e4read pending, answers r4entry and leaves the cursor where it
  // was. The cast comes after the < 1 check, so the comparison is unsigned.
  if (rec < 1 || static_cast<uint64_t>(rec) > d->t->RecCount()) {
    Fail(d->c4, e4read);
    return r4entry;
  }
  Load(d, static_cast<uint32_t>(rec));
  return 0;
}

// A '*' in the first byte marks a deleted record. The check reads Cur, so an unwritten d4delete
// already counts.
int d4deleted(DATA4* d) { return d && d->Cur()[0] == '*' ? 1 : 0; }
int d4eof(DATA4* d) { return d && d->eof ? 1 : 0; }
int d4bof(DATA4* d) { return d && d->bof ? 1 : 0; }
long d4recNoLow(DATA4* d) { return !d ? -1 : d->appending ? 0 : static_cast<long>(d->recNo); }
long d4recCountDo(DATA4* d) { return d ? static_cast<long>(d->t->RecCount()) : -1; }
unsigned long long d4version(DATA4* d) { return d ? d->t->Version() : 0; }
unsigned d4recWidthLow(DATA4* d) { return d ? d->L().recLen : 0; }
int d4numFields(DATA4* d) { return d ? static_cast<int>(d->fields.size()) : 0; }

// ---- records ----

int d4appendStart(DATA4* d, int useMemoEntries) {
  // The pending change is written first, so it is both in the table and in the copy. At the end
  // position the copy is the blank record PlaceAtEof made.
  if (!d) return e4parm;
  if (int rc = BeforeMove(d)) return rc;
  d->Own();  // the new record starts as a copy of the current one
  for (size_t i : d->memoFields) {
    FIELD4* f = d->fields[i].get();
    // With useMemoEntries, the old record's memo texts are carried over and marked dirty when
    // non-empty, so d4append writes them to new blocks.
    if (useMemoEntries) {
      LoadMemo(f);
      f->memoDirty = !f->memo.empty();
    } else {
      f->memo.clear();
      f->memoDirty = false;
    }
    f->memoLoaded = true;
    // The new record must never share a memo block with the old one.
    SetMemoBlock(d->rec.data(), d->L().fields[i], 0);
  }
  // Flush ignores the handle while appending is set; only d4append or BeforeMove ends it.
  d->appending = true;
  d->changed = false;
  return 0;
}

void d4blank(DATA4* d) {
  if (!d) return;
  BlankRecord(d->L(), d->rec.data());
  d->buffered = true;
  for (size_t i : d->memoFields) {
    d->fields[i]->memo.clear();
    d->fields[i]->memoLoaded = true;
    // On an existing record the emptied memo must replace the stored one at the next flush. In an
    // append an empty memo needs nothing written.
    d->fields[i]->memoDirty = !d->appending;
  }
  d->changed = true;
}

int d4append(DATA4* d) {
  if (!d) return e4parm;
  // Without d4appendStart first, this fails with e4info.
  if (!d->appending) return Fail(d->c4, e4info);
  // Record 0 stands for a record not yet in the table, checked against all of them.
  if (int u = d->t->CheckUnique(0, d->rec.data())) return UniqueResult(d, u);
  if (int err = WriteMemos(d)) return FailWrite(d, err);
  uint32_t rec = 0;
  if (int err = d->t->Append(d->rec.data(), rec)) return err > 0 ? UniqueResult(d, err) : FailWrite(d, err);
  // On success the cursor stands on the new record, whose contents the buffer already holds. On
  // failure the append stays pending, so the caller can change the buffer and call again.
  d->appending = false;
  d->changed = false;
  d->recNo = rec;
  d->eof = d->bof = false;
  for (size_t i : d->memoFields) d->fields[i]->memoLoaded = true;  // the buffer holds what was written
  return 0;
}

int d4flush(DATA4* d) { return d ? Flush(d) : e4parm; }

// A flag > 0 copies the record, so the flush writes the handle's buffer. A flag of 0 cancels the
// write, though the buffer still shows the edits until the next move. The old state is returned in
// every case.
int d4changed(DATA4* d, int flag) {
  if (!d) return e4parm;
  int old = d->changed ? 1 : 0;
  if (flag > 0) d->Own();  // a flush writes the handle's copy
  if (flag >= 0) d->changed = flag != 0;
  return old;
}

// Drops a pending append and unwritten edits by rereading the table's record; eof and bof are
// kept. Outside the records it goes to the end.
int d4refreshRecord(DATA4* d) {
  if (!d) return e4parm;
  d->appending = false;
  if (d->recNo >= 1 && d->recNo <= d->t->RecCount()) {
    bool eof = d->eof, bof = d->bof;
    Load(d, d->recNo);
    d->eof = eof;
    d->bof = bof;
  } else {
    PlaceAtEof(d);
  }
  return 0;
}

// An already deleted record is left alone. The mark lives in the buffer until the next flush or
// move.
void d4delete(DATA4* d) {
  if (!d || d->Cur()[0] == '*') return;
  d->Own()[0] = '*';
  d->changed = true;
}

// Locks always succeed for a valid handle.
int d4lockInternal(DATA4* d, long, int, int) { return d ? 0 : e4parm; }
int d4unlock(DATA4* d) { return d ? 0 : e4parm; }

// ---- fields ----

FIELD4* d4field(DATA4* d, const char* name) {
  int j = d4fieldNumber(d, name);
  return j > 0 ? d->fields[static_cast<size_t>(j - 1)].get() : nullptr;
}

FIELD4* d4fieldJ(DATA4* d, int j) {
  if (!d || j < 1 || static_cast<size_t>(j) > d->fields.size()) {
    if (d) Fail(d->c4, e4parm);
    return nullptr;
  }
  return d->fields[static_cast<size_t>(j - 1)].get();
}

// Both sides are upper-cased, so a stored name in any case matches. The answer counts fields from
// 1.
int d4fieldNumber(DATA4* d, const char* name) {
  if (!d) return e4parm;
  std::string n = Upper(name);
  const auto& fields = d->L().fields;
  for (size_t i = 0; i < fields.size(); ++i)
    if (Upper(fields[i].name.c_str()) == n) return static_cast<int>(i + 1);
  return Fail(d->c4, e4fieldName);
}

const char* f4name(FIELD4* f) { return f ? FD(f).name.c_str() : ""; }
int f4type(FIELD4* f) { return f ? FD(f).type : 0; }
unsigned f4len(FIELD4* f) { return f ? FD(f).len : 0; }
int f4decimals(FIELD4* f) { return f ? FD(f).dec : 0; }
int f4null(FIELD4* f) { return f && FieldIsNull(f->d->L(), f->d->Cur(), FD(f)) ? 1 : 0; }

// Memo fields return their memo text. Other fields are formatted into f->text, which the next
// f4str on this field overwrites.
const char* f4str(FIELD4* f) {
  if (!f) return "";
  if (FD(f).IsMemo()) return f4memoStr(f);
  f->text = FieldText(f->d->Cur(), FD(f));
  return f->text.c_str();
}

long f4long(FIELD4* f) { return f ? static_cast<long>(FieldLong(f->d->Cur(), FD(f))) : 0; }
int f4int(FIELD4* f) { return static_cast<int>(f4long(f)); }

int f4double2(FIELD4* f, double* value) {
  if (!f || !value) return e4parm;
  *value = FieldDouble(f->d->Cur(), FD(f));
  return 0;
}

int f4true(FIELD4* f) { return f && FieldTrue(f->d->Cur(), FD(f)) ? 1 : 0; }

// f4str and f4memoStr hand off to each other only on the opposite IsMemo answer, so neither can
// loop.
const char* f4memoStr(FIELD4* f) {
  if (!f) return "";
  if (!FD(f).IsMemo()) return f4str(f);
  LoadMemo(f);
  return f->memo.c_str();
}

// A non-memo field answers its declared width.
unsigned f4memoLen(FIELD4* f) {
  if (!f) return 0;
  if (!FD(f).IsMemo()) return FD(f).len;
  LoadMemo(f);
  return static_cast<unsigned>(f->memo.size());
}

// Memo fields go to f4memoAssignN. A null text assigns an empty one, and the null flag is cleared.
// The value stays in the buffer until a flush.
void f4assignN(FIELD4* f, const char* text, unsigned len) {
  if (!f) return;
  if (FD(f).IsMemo()) {
    f4memoAssignN(f, text, len);
    return;
  }
  AssignText(f->d->Own(), FD(f), std::string_view(text ? text : "", text ? len : 0));
  SetFieldNull(f->d->L(), f->d->Own(), FD(f), false);
  Changed(f);
}

void f4assign(FIELD4* f, const char* text) {
  f4assignN(f, text, text ? static_cast<unsigned>(std::strlen(text)) : 0);
}

// Memo fields are left untouched.
void f4assignLong(FIELD4* f, long value) {
  if (!f || FD(f).IsMemo()) return;
  AssignLong(f->d->Own(), FD(f), value);
  SetFieldNull(f->d->L(), f->d->Own(), FD(f), false);
  Changed(f);
}

void f4assignInt(FIELD4* f, int value) { f4assignLong(f, value); }

void f4assignDouble(FIELD4* f, double value) {
  if (!f || FD(f).IsMemo()) return;
  AssignDouble(f->d->Own(), FD(f), value);
  SetFieldNull(f->d->L(), f->d->Own(), FD(f), false);
  Changed(f);
}

// The emptied memo is marked dirty so that WriteMemos writes it at the next flush or append.
void f4assignNull(FIELD4* f) {
  if (!f) return;
  const Field& fd = FD(f);
  BlankField(f->d->Own(), fd);
  if (fd.IsMemo()) {
    f->memo.clear();
    f->memoLoaded = true;
    f->memoDirty = true;
  }
  SetFieldNull(f->d->L(), f->d->Own(), fd, true);
  Changed(f);
}

// Non-memo fields go to f4assignN and answer 0. The text waits in the FIELD4 until WriteMemos
// stores it; Own makes sure the handle holds its own copy, where the block number is then stored.
int f4memoAssignN(FIELD4* f, const char* text, unsigned len) {
  if (!f) return e4parm;
  if (!FD(f).IsMemo()) {
    f4assignN(f, text, len);
    return 0;
  }
  f->memo.assign(text ? text : "", text ? len : 0);
  f->memoLoaded = true;
  f->memoDirty = true;
  SetFieldNull(f->d->L(), f->d->Own(), FD(f), false);
  Changed(f);
  return 0;
}

int f4memoAssign(FIELD4* f, const char* text) {
  return f4memoAssignN(f, text, text ? static_cast<unsigned>(std::strlen(text)) : 0);
}

}  // namespace folium::db
