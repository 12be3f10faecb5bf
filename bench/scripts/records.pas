type
  TPoint = record
    X, Y: Integer;
  end;
var
  pts: array of TPoint;
  i, k, sum: Integer;
begin
  SetLength(pts, 1000);
  sum := 0;
  for k := 1 to 2000 do
    for i := 0 to 999 do
    begin
      pts[i].X := i;
      pts[i].Y := pts[i].X * 2 + k;
      sum := (sum + pts[i].Y) mod 1000003;
    end;
  WriteLn(sum);
end.
