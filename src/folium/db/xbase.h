#pragma once
// The xBase engine's call surface: the context, table, field, tag and
// expression calls the datasets make, under the names they have always had.
//
// Conventions: navigation calls answer r4success, r4after (a seek missed and
// the cursor stands on the next greater key), r4eof, r4bof or a negative
// error code; a failing call also leaves its error code pending in the
// context (code4errorCode reads and resets it; error4text gives the text,
// the failure's own words where it said more than its code).
// No call shows a dialog or throws. Texts are GBK bytes; file names are
// stored paths (GBK, "\" or "/", found without regard to letter case).
//
// Every open of the same file in this process shares one table object, so a
// write through one handle is seen by the others at once (by one that holds
// an unwritten change of its own, at its next move). Record
// locks are accepted and never enforced (lock enforcement is off). The
// table object holds the records in memory: another process's writes are
// not seen while the file is open here. Calls on one context come from one
// thread.

#include <cstdint>

#include "folium/db/xbase_codes.h"

namespace folium::db {

struct CODE4;
struct DATA4;
struct FIELD4;
struct TAG4;
struct INDEX4;
struct EXPR4;

// d4create's field list ends with an entry whose name is null.
struct FIELD4INFO {
  const char* name;
  int16_t type;
  uint16_t len;
  uint16_t dec;
  uint16_t nulls;  // non-zero (r4null = 190): the field may hold null
};

// Tag lists end with an entry whose name is null.
struct TAG4INFO {
  const char* name;
  const char* expression;
  const char* filter;     // "" or ".NOT. DELETED()"
  int16_t unique;         // 0, r4unique, r4uniqueContinue or e4unique
  uint16_t descending;    // 0 or r4descending
};

inline constexpr int r4null = 190;

// Context. Each setter returns the previous value.
CODE4* code4initP();
int code4initUndo(CODE4* c4);  // closes everything and ends the context
int code4close(CODE4* c4);     // closes every table of the context
int code4safety(CODE4* c4, int value);            // 0: d4create replaces a file
int code4errCreate(CODE4* c4, int value);
int code4errOff(CODE4* c4, int value);
int code4errDefaultUnique(CODE4* c4, int value);  // what a tag's non-zero unique means
int code4compatibility(CODE4* c4, int value);
int code4codePage(CODE4* c4, int value);
int code4unlockAutoSetCB(CODE4* c4, int value);
int code4collatingSequence(CODE4* c4, int value);
int code4singleOpen(CODE4* c4, int value);
int code4accessMode(CODE4* c4, int value);
int code4lockEnforce(CODE4* c4, int value);
int code4autoOpen(CODE4* c4, int value);          // 0: d4open leaves the tags closed
int code4errorCode(CODE4* c4, int newCode);       // the pending code, replaced by newCode
const char* error4text(CODE4* c4, long code);

// Tables. A name without extension gets ".dbf".
DATA4* d4create(CODE4* c4, const char* name, const FIELD4INFO* fields, const TAG4INFO* tags);
DATA4* d4open(CODE4* c4, const char* name);
int d4close(DATA4* d);  // writes a pending change first
const char* d4fileName(DATA4* d);

// Tags and the table's own index.
INDEX4* d4index(DATA4* d, const char* name);   // null name: the table's index, null when no tags
TAG4INFO* i4tagInfo(INDEX4* i);                // freed with u4freeDefault
INDEX4* i4create(DATA4* d, const char* name, const TAG4INFO* tags);  // replaces the tags
int i4reindex(INDEX4* i);
TAG4* d4tag(DATA4* d, const char* name);       // without regard to case; null: e4tagName
TAG4* d4tagDefault(DATA4* d);                  // the first tag, or null
int d4tagSelectP(DATA4* d, TAG4* tag);         // null: record-number order

// Expressions over the current record of `d`.
EXPR4* expr4parseLow(DATA4* d, const char* text, TAG4* tag);  // freed with u4freeDefault
const char* expr4str(EXPR4* e);
int expr4len(EXPR4* e);
int expr4typeCB(EXPR4* e);
int expr4double2(EXPR4* e, double* value);
void u4freeDefault(const void* p);

// Navigation. d4seek matches a key prefix at its first record in tag order;
// d4seekNext goes on to the next record with the same prefix.
int d4top(DATA4* d);
int d4bottom(DATA4* d);
int d4skip(DATA4* d, long n);
int d4seek(DATA4* d, const char* key);
int d4seekN(DATA4* d, const char* key, int len);
int d4seekNext(DATA4* d, const char* key);
int d4goLow(DATA4* d, long rec, int readRecord);
int d4deleted(DATA4* d);
int d4eof(DATA4* d);
int d4bof(DATA4* d);
long d4recNoLow(DATA4* d);      // 0 while an append is pending, count + 1 at the end
long d4recCountDo(DATA4* d);    // every physical record, deleted ones included
unsigned long long d4version(DATA4* d);  // moves on with every change of the records or tags, through any handle
unsigned d4recWidthLow(DATA4* d);
int d4numFields(DATA4* d);

// Records. Changes stay in the handle's buffer until d4append / d4flush or a
// move, which writes them first. A duplicate key of a unique tag is refused
// by d4append / d4flush with the tag's unique code and nothing is written.
int d4appendStart(DATA4* d, int useMemoEntries);
void d4blank(DATA4* d);
int d4append(DATA4* d);
int d4flush(DATA4* d);
int d4changed(DATA4* d, int flag);  // flag < 0 only asks
int d4refreshRecord(DATA4* d);
void d4delete(DATA4* d);
int d4lockInternal(DATA4* d, long rec, int doUnlock, int lockType);
int d4unlock(DATA4* d);

// Fields.
FIELD4* d4field(DATA4* d, const char* name);  // without regard to case; null: e4fieldName
FIELD4* d4fieldJ(DATA4* d, int j);            // from 1
int d4fieldNumber(DATA4* d, const char* name);
const char* f4name(FIELD4* f);
int f4type(FIELD4* f);
unsigned f4len(FIELD4* f);
int f4decimals(FIELD4* f);
int f4null(FIELD4* f);
const char* f4str(FIELD4* f);  // width bytes for character fields, a text for binary numbers
long f4long(FIELD4* f);
int f4int(FIELD4* f);
int f4double2(FIELD4* f, double* value);
int f4true(FIELD4* f);
const char* f4memoStr(FIELD4* f);  // a damaged memo reads empty and leaves e4memo pending
unsigned f4memoLen(FIELD4* f);
void f4assign(FIELD4* f, const char* text);
void f4assignN(FIELD4* f, const char* text, unsigned len);
void f4assignInt(FIELD4* f, int value);
void f4assignLong(FIELD4* f, long value);
void f4assignDouble(FIELD4* f, double value);
void f4assignNull(FIELD4* f);
int f4memoAssign(FIELD4* f, const char* text);
int f4memoAssignN(FIELD4* f, const char* text, unsigned len);

// The short names the datasets use for some of the calls above.
inline CODE4* code4init() { return code4initP(); }
inline int d4go(DATA4* d, long rec) { return d4goLow(d, rec, 1); }
inline int d4lock(DATA4* d, long rec) { return d4lockInternal(d, rec, 1, 1); }
inline long d4recNo(DATA4* d) { return d4recNoLow(d); }
inline long d4recCount(DATA4* d) { return d4recCountDo(d); }
inline unsigned d4recWidth(DATA4* d) { return d4recWidthLow(d); }
inline int d4tagSelect(DATA4* d, TAG4* t) { return d4tagSelectP(d, t); }
inline EXPR4* expr4parse(DATA4* d, const char* text) { return expr4parseLow(d, text, nullptr); }
inline int expr4type(EXPR4* e) { return expr4typeCB(e); }
inline double expr4double(EXPR4* e) { double v = 0; expr4double2(e, &v); return v; }
inline double f4double(FIELD4* f) { double v = 0; f4double2(f, &v); return v; }
inline void u4free(const void* p) { u4freeDefault(p); }

}  // namespace folium::db
