{ Library routines that the runtime and Free Pascal both have }
program stdlib;
uses SysUtils, StrUtils, Math, DateUtils, Variants;
var
  s: string;
  i: Integer;
  y, m, d: Word;
  dt: TDateTime;
  v: Variant;
begin
  WriteLn(IntToStr(-42), ' ', StrToInt('123') + 1, ' ', StrToIntDef('q1', 7), ' ', IntToHex(255, 4));
  if TryStrToInt('99', i) then WriteLn('try ', i);
  WriteLn(TryStrToInt('9q', i));
  WriteLn(FloatToStr(1 / 3), ' ', FloatToStr(2.5), ' ', FloatToStr(1E20), ' ', FloatToStr(StrToFloat('0.125')));
  WriteLn(Format('[%d|%5d|%-5s|%s|%.2f|%x|%8.3f]', [42, 7, 'ab', 'xyz', 3.14159, 255, -2.5]));
  WriteLn(FormatFloat('0.00', 2.345), ' ', FormatFloat('#,##0.0', 1234567.89));
  s := 'Hello, World';
  WriteLn(Copy(s, 1, 5), '|', Copy(s, 8, 100), '|', Copy(s, 0, 2), '|', Pos('World', s), ' ', Pos('x', s));
  WriteLn(PosEx('o', s, 6), ' ', LeftStr(s, 3), ' ', RightStr(s, 3), ' ', MidStr(s, 4, 4));
  Delete(s, 6, 7);
  WriteLn(s);
  Insert(' there', s, 6);
  WriteLn(s, ' ', Length(s));
  WriteLn(UpperCase('abcXYZ'), ' ', LowerCase('ABCxyz'), ' [', Trim('  a b  '), '] [', TrimLeft('  a '), '] [', TrimRight(' a  '), ']');
  WriteLn(StringOfChar('*', 5), ' ', QuotedStr('it''s'), ' ', SameText('abc', 'ABC'), ' ', CompareStr('a', 'b') < 0);
  WriteLn(AnsiReplaceStr('a-b-c', '-', '+'), ' ', LastDelimiter('\/', 'c:\dir/file.txt'), ' ', BoolToStr(True, True));
  WriteLn(Round(2.5), ' ', Round(3.5), ' ', Round(-2.5), ' ', Trunc(-7.9), ' ', Ceil(1.2), ' ', Floor(-1.2));
  WriteLn(FloatToStr(Int(5.75)), ' ', FloatToStr(Frac(5.75)), ' ', FloatToStr(Sqrt(2)), ' ', FloatToStr(Power(2, 10)));
  WriteLn(Odd(7), ' ', Max(3, 9), ' ', Min(3, 9), ' ', Abs(-4), ' ', Ord('A'), ' ', Chr(66));
  dt := EncodeDate(2024, 2, 28);
  WriteLn(FormatDateTime('yyyy-mm-dd', dt + 1), ' ', FormatDateTime('yyyy/m/d hh:nn', IncMonth(dt, 12) + EncodeTime(13, 5, 0, 0)));
  DecodeDate(dt + 2, y, m, d);
  WriteLn(y, '-', m, '-', d, ' ', DayOfWeek(dt), ' ', IsLeapYear(2024), ' ', IsLeapYear(1900));
  v := Null;
  WriteLn(VarIsNull(v), ' ', VarIsEmpty(Unassigned), ' ', VarType(v));
  v := 'text';
  WriteLn(VarToStr(v), ' ', VarType(v) = varString, ' ', VarIsStr(v));
  v := VarArrayCreate([1, 3], varVariant);
  v[2] := 'mid';
  WriteLn(VarArrayLowBound(v, 1), ' ', VarArrayHighBound(v, 1), ' ', VarToStr(v[2]), ' ', VarIsArray(v));
end.
