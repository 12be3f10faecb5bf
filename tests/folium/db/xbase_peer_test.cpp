// Peers no one here wrote: Debian's dbfread reads what we write, and a
// Visual FoxPro table written by python-dbf reads correctly here.

#include <gtest/gtest.h>

#include <filesystem>

#include "folium/db/xbase.h"
#include "platform/process/process.h"
#include "xbase_test_util.h"

namespace folium::db::test {
namespace {

// The absolute interpreter path is tried first, then python3 from the search path. The probe
// imports both modules, so a missing one yields an empty result and the tests skip.
std::string Python() {
  for (const char* p : {"/usr/bin/python3", "python3"}) {
    auto r = platform::RunProgram(p, {"-c", "import dbfread, dbf"});
    if (r.Succeeded()) return p;
  }
  return {};
}

// The script is passed with -c, so arg becomes sys.argv[1]. A failure or a run past 60 seconds is
// recorded, but the output is still returned.
std::string RunPython(const std::string& python, const std::string& script, const std::string& arg) {
  platform::RunOptions o;
  o.timeout = std::chrono::seconds(60);
  auto r = platform::RunProgram(python, {"-c", script, arg}, o);
  EXPECT_TRUE(r.Succeeded()) << r.output;
  return r.output;
}

// Every value as plain text: strings as GBK hex, so the comparison does not
// depend on the terminal; _NullFlags decoded into the names of null fields.
constexpr const char* kReadScript = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[1], encoding='gbk')
names = [f.name for f in t.fields if f.type != '0']
nullname = [f.name for f in t.fields if f.type == '0'][0]
for r in t:
    out = []
    for n in names:
        v = r[n]
        if isinstance(v, bytes): v = 'bytes:' + v.hex()
        elif isinstance(v, str): v = 'gbk:' + v.encode('gbk').hex()
        elif hasattr(v, 'isoformat'): v = v.isoformat()
        out.append('%s=%s' % (n, v))
    flags = int.from_bytes(r[nullname], 'little')
    out.append('null=' + ','.join(n for i, n in enumerate(names) if flags >> i & 1))
    print(' '.join(out))
)PY";

// This gives two lowercase hex digits per byte, the same form Python's bytes.hex() prints, so the
// expected text can be built from these strings.
std::string Hex(const std::string& s) {
  static const char k[] = "0123456789abcdef";
  std::string h;
  for (unsigned char c : s) {
    h.push_back(k[c >> 4]);
    h.push_back(k[c & 15]);
  }
  return h;
}

TEST_F(XbaseTest, DbfreadReadsEveryFieldWeWrote) {
  std::string python = Python();
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread and dbf is not installed";
  // Every field is declared r4null, which gives the table the null-flags field that the read
  // script decodes. The all-null entry ends the list.
  constexpr FIELD4INFO fields[] = {
      {"NAME", 'C', 8, 0, r4null}, {"AMT", 'B', 8, 2, r4null}, {"CNT", 'I', 4, 0, r4null},
      {"DAY", 'D', 8, 0, r4null},  {"OK", 'L', 1, 0, r4null},  {"NOTE", 'M', 4, 0, r4null},
      {"BLOB", 'X', 4, 0, r4null}, {nullptr, 0, 0, 0, 0}};
  // These non-ASCII strings check that text round-trips through GBK.
  const std::string name = "税款";
  const std::string note = "申报表备注";
  const std::string blob("\x00\x01\xFE\xFF", 4);
  DATA4* d = d4create(c4_, Path("peer.dbf").c_str(), fields, nullptr);
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d4appendStart(d, 0), 0);
  d4blank(d);
  Set(d, "NAME", name);
  f4assignDouble(d4field(d, "AMT"), 1234.5);
  f4assignInt(d4field(d, "CNT"), -7);
  Set(d, "DAY", "20261213");
  Set(d, "OK", "T");
  f4memoAssign(d4field(d, "NOTE"), note.c_str());
  f4memoAssignN(d4field(d, "BLOB"), blob.data(), 4);
  ASSERT_EQ(d4append(d), 0);
  ASSERT_EQ(d4appendStart(d, 0), 0);
  // After d4blank only NAME is set, so dbfread shows NAME as hex 78 and lists every other field as
  // null.
  d4blank(d);  // every field null
  Set(d, "NAME", "x");
  ASSERT_EQ(d4append(d), 0);
  ASSERT_EQ(d4close(d), 0);

  std::string out = RunPython(python, kReadScript, Path("peer.dbf"));
  // The first row has no nulls, so its null list is empty and the line ends right after "null=".
  std::string expected = "NAME=gbk:" + Hex(name) + " AMT=1234.5 CNT=-7 DAY=2026-12-13 OK=True NOTE=gbk:" +
                         Hex(note) + " BLOB=bytes:0001feff null=\n" +
                         "NAME=gbk:78 AMT=0.0 CNT=0 DAY=None OK=None NOTE=None BLOB=None "
                         "null=AMT,CNT,DAY,OK,NOTE,BLOB\n";
  EXPECT_EQ(out, expected);

  // python-dbf, which keeps nulls apart, agrees.
  constexpr const char* kDbfScript = R"PY(
import sys, dbf
t = dbf.Table(sys.argv[1])
t.open()
for r in t:
    print(','.join(n for n in t.field_names if r[n] is dbf.Null), bytes(r['blob'] or b'').hex(), r['amt'])
)PY";
  // Each line gives the null field names, the blob as hex and AMT. The first row has no null
  // names, so its line begins with a space.
  EXPECT_EQ(RunPython(python, kDbfScript, Path("peer.dbf")),
            " 0001feff 1234.5\namt,cnt,day,ok,note,blob  \n");
}

TEST_F(XbaseTest, ReadsAVisualFoxProTableWrittenByPythonDbf) {
  std::string python = Python();
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread and dbf is not installed";
  constexpr const char* kWrite = R"PY(
import sys, datetime, dbf
t = dbf.Table(sys.argv[1], 'name C(10) null; amt B null; cnt I null; dt D null; flag L null; note M null',
              dbf_type='vfp', codepage='cp936')
t.open(mode=dbf.READ_WRITE)
t.append(('\u7532\u4e59', 1.5, 7, datetime.date(2024, 3, 5), True, 'memo text'))
t.append((dbf.Null, dbf.Null, dbf.Null, dbf.Null, dbf.Null, dbf.Null))
t.append(('\u4e19', -2.25, 0, datetime.date(1999, 12, 31), False, ''))
t.close()
)PY";
  // The table has three rows, the second with every field null.
  RunPython(python, kWrite, Path("vfp.dbf"));
  // Say it has a structural .cdx: we never read it, and our first write
  // clears the flag so that no reader trusts the then stale .cdx.
  std::string bytes = ReadFile(dir_ / "vfp.dbf");
  // This sets bit 0 of header byte 28 and keeps the other bits. A .cdx that no index reader could
  // parse is placed beside the table.
  bytes[28] = static_cast<char>(bytes[28] | 0x01);
  WriteFile(dir_ / "vfp.dbf", bytes);
  WriteFile(dir_ / "vfp.cdx", "not an index of ours");
  DATA4* d = d4open(c4_, Path("vfp.dbf").c_str());
  // On failure, the message shows the text for the context's last error code.
  ASSERT_NE(d, nullptr) << error4text(c4_, code4errorCode(c4_, 0));
  ASSERT_EQ(d4recCount(d), 3);
  struct Row {
    const char* name;
    double amt;
    long cnt;
    const char* day;
    bool flag;
    const char* note;
    bool nulls;
  };
  const Row rows[] = {{"甲乙", 1.5, 7, "20240305", true, "memo text", false},
                      {"", 0, 0, "", false, "", true},
                      {"丙", -2.25, 0, "19991231", false, "", false}};
  for (long rec = 1; rec <= 3; ++rec) {
    SCOPED_TRACE(rec);
    const Row& r = rows[rec - 1];
    ASSERT_EQ(d4go(d, rec), 0);
    for (const char* f : {"NAME", "AMT", "CNT", "DT", "FLAG", "NOTE"})
      EXPECT_EQ(f4null(d4field(d, f)), r.nulls ? 1 : 0) << f;
    if (r.nulls) continue;
    std::string n = Str(d, "NAME");
    // NAME is padded with spaces, so trailing spaces are trimmed before comparing.
    EXPECT_EQ(n.substr(0, n.find_last_not_of(' ') + 1), r.name);
    EXPECT_EQ(f4double(d4field(d, "AMT")), r.amt);
    EXPECT_EQ(f4long(d4field(d, "CNT")), r.cnt);
    EXPECT_EQ(Str(d, "DT"), r.day);
    EXPECT_EQ(f4true(d4field(d, "FLAG")) != 0, r.flag);
    EXPECT_STREQ(f4memoStr(d4field(d, "NOTE")), r.note);
  }
  // And writes back into it so that the peer still reads it.
  ASSERT_EQ(d4go(d, 2), 0);
  // Row 2 is all null. After the flush, only NAME holds a value, so dbfread still lists every
  // other field of that row as null.
  Set(d, "NAME", "丁");
  ASSERT_EQ(d4flush(d), 0);
  ASSERT_EQ(d4close(d), 0);
  EXPECT_EQ(ReadFile(dir_ / "vfp.dbf")[28] & 0x01, 0);
  EXPECT_EQ(ReadFile(dir_ / "vfp.cdx"), "not an index of ours");
  std::string out = RunPython(python, kReadScript, Path("vfp.dbf"));
  // The search uses find because dbfread prints all three rows.
  EXPECT_NE(out.find("NAME=gbk:" + Hex("丁") + " AMT=0.0 CNT=0 DT=None FLAG=None NOTE=None null=AMT,CNT,DT,FLAG,NOTE\n"),
            std::string::npos)
      << out;
}

TEST_F(XbaseTest, ReadsTheOtherVisualFoxProTypes) {
  std::string python = Python();
  if (python.empty()) GTEST_SKIP() << "python3 with dbfread and dbf is not installed";
  constexpr const char* kWrite = R"PY(
import sys, datetime, dbf
t = dbf.Table(sys.argv[1], 'num N(8,2) null; flt F(10,3) null; cur Y null; ts T null; gen G null; bc C(4) binary null',
              dbf_type='vfp')
t.open(mode=dbf.READ_WRITE)
t.append((12.5, -0.125, 3.1416, datetime.datetime(2026, 12, 13, 8, 30, 15), b'\x01\x02', b'ab\x00d'))
t.append((dbf.Null,) * 6)
t.close()
)PY";
  RunPython(python, kWrite, Path("types.dbf"));
  DATA4* d = d4open(c4_, Path("types.dbf").c_str());
  ASSERT_NE(d, nullptr) << error4text(c4_, code4errorCode(c4_, 0));
  struct Expect {
    const char* field;
    char type;
    double value;
    const char* text;  // f4str, or the memo for G
  };
  // A value of 0 skips the numeric check, which applies to TS, GEN and BC. The text column is what
  // f4str returns.
  const Expect fields[] = {{"NUM", 'N', 12.5, "   12.50"},
                           {"FLT", 'F', -0.125, "    -0.125"},
                           {"CUR", 'Y', 3.1416, "3.1416"},
                           {"TS", 'T', 0, "20261213083015"},
                           {"GEN", 'G', 0, "\x01\x02"},
                           {"BC", 'Z', 0, "ab"}};
  ASSERT_EQ(d4go(d, 1), 0);
  for (const Expect& e : fields) {
    SCOPED_TRACE(e.field);
    FIELD4* f = d4field(d, e.field);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f4type(f), e.type);
    EXPECT_EQ(f4null(f), 0);
    if (e.value != 0) {
      EXPECT_DOUBLE_EQ(f4double(f), e.value);
    }
    // EXPECT_STREQ stops at the first NUL, so BC is compared only as "ab". The next line checks
    // all four bytes.
    EXPECT_STREQ(f4str(f), e.text);
  }
  EXPECT_EQ(std::string(f4str(d4field(d, "BC")), 4), std::string("ab\0d", 4));
  ASSERT_EQ(d4go(d, 2), 0);
  // The second row was appended with every field null.
  for (const Expect& e : fields) EXPECT_EQ(f4null(d4field(d, e.field)), 1) << e.field;
}

}  // namespace
}  // namespace folium::db::test
