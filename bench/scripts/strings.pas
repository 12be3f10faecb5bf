var
  i, j, total: Integer;
  s: string;
begin
  total := 0;
  for i := 1 to 50000 do
  begin
    s := '';
    for j := 1 to 20 do
      s := s + Chr(65 + (i + j) mod 26);
    s := s + IntToStr(i);
    if Copy(s, 1, 1) = 'Z' then
      total := total + 1;
    total := total + Length(s);
  end;
  WriteLn(total);
end.
