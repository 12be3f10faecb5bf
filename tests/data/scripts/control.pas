{ Control flow: if, case, loops, break, continue, exit }
program control;
uses SysUtils;
type
  TColor = (Red, Green, Blue);
var
  i, total: Integer;
  c: Char;
  col: TColor;
  s: string;

function Classify(n: Integer): string;
begin
  case n of
    0: Result := 'zero';
    1, 2, 3: Result := 'small';
    4..9: Result := 'medium';
  else
    Result := 'large';
  end;
end;

function FirstOver(limit: Integer): Integer;
var
  k: Integer;
begin
  Result := -1;
  for k := 1 to 100 do
    if k * k > limit then
    begin
      Result := k;
      Exit;
    end;
end;

begin
  total := 0;
  for i := 1 to 10 do
  begin
    if i = 3 then Continue;
    if i = 8 then Break;
    total := total + i;
  end;
  WriteLn(IntToStr(total));
  for i := 3 downto 1 do Write(IntToStr(i), ' ');
  WriteLn;
  i := 0;
  while i < 5 do Inc(i, 2);
  WriteLn(IntToStr(i));
  repeat Dec(i) until i <= 0;
  WriteLn(IntToStr(i));
  WriteLn(Classify(0), ' ', Classify(2), ' ', Classify(7), ' ', Classify(42));
  WriteLn(IntToStr(FirstOver(50)));
  s := '';
  for c := 'a' to 'e' do s := s + c;
  WriteLn(s);
  for col := Red to Blue do Write(IntToStr(Ord(col)));
  WriteLn;
  col := Green;
  case col of
    Red: WriteLn('red');
    Green: WriteLn('green');
  end;
  if col <> Blue then WriteLn('not blue') else WriteLn('blue');
  c := 'x';
  if c in ['a'..'z', '_'] then WriteLn('letter');
  if not (5 in [1, 3, 7..9]) then WriteLn('5 not in set');
  i := 0;
  while True do
  begin
    Inc(i);
    if i >= 4 then Break;
  end;
  WriteLn(IntToStr(i));
end.
