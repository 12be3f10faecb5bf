{ Literals, comments, arithmetic and strings }
program basics;
uses SysUtils;
const
  Greeting = 'It''s' + ' ok';
  Big = $FF;
  Half = 0.5;
  Crlf = #65#66;
var
  i, j: Integer;
  s: string;
  f: Extended;
  b: Boolean;
begin
  (* old-style comment *)
  i := 7; // line comment
  j := 3;
  WriteLn(IntToStr(i + j), ' ', IntToStr(i - j), ' ', IntToStr(i * j));
  WriteLn(IntToStr(i div j), ' ', IntToStr(i mod j), ' ', IntToStr(-i div j), ' ', IntToStr(-i mod j));
  WriteLn(FloatToStr(i / j));
  WriteLn(IntToStr(i and j), ' ', IntToStr(i or j), ' ', IntToStr(i xor j), ' ', IntToStr(not i));
  WriteLn(IntToStr(1 shl 10), ' ', IntToStr(1024 shr 3));
  WriteLn(Greeting, ' ', IntToStr(Big), ' ', FloatToStr(Half), ' ', Crlf);
  f := 1.5e3 + 0.25;
  WriteLn(FloatToStr(f));
  WriteLn(FloatToStr(0.1 + 0.2));
  WriteLn(FloatToStr(1 / 3));
  WriteLn(FloatToStr(2.5E-7));
  WriteLn(FloatToStr(12345678901234567.0));
  s := 'abc';
  s := s + 'def';
  WriteLn(s, ' ', IntToStr(Length(s)), ' ', s[2], ' ', Copy(s, 2, 3));
  s[1] := 'X';
  WriteLn(s);
  WriteLn(IntToStr(Ord('A')), ' ', Chr(66), ' ', Char(67));
  b := (i > j) and not (i = j);
  WriteLn(b, ' ', i < j, ' ', 'abc' < 'abd', ' ', 'b' > 'abc');
  i := MaxInt;
  WriteLn(IntToStr(i));
  WriteLn(IntToStr(Pos('cd', 'abcdef')), ' ', UpperCase('MiXed'), ' ', LowerCase('MiXed'), '|', Trim('  t  '), '|');
  WriteLn(IntToStr(Round(2.5)), ' ', IntToStr(Round(3.5)), ' ', IntToStr(Trunc(-2.7)), ' ', FloatToStr(Sqrt(16)));
  WriteLn(IntToStr(Abs(-5)), ' ', FloatToStr(Abs(-2.5)));
end.
