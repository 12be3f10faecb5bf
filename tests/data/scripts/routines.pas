{ Routines: const/var parameters, defaults, forward, recursion, records and arrays }
program routines;
uses SysUtils;
type
  TPoint = record
    X, Y: Integer;
  end;
  TRect = record
    TopLeft, BottomRight: TPoint;
    Name: string;
  end;
  TList5 = array[1..5] of Integer;
  TInts = array of Integer;

var
  p, q: TPoint;
  r: TRect;
  a, b: TList5;
  d: TInts;
  i, n: Integer;
  grid: array[0..2, 0..2] of Integer;
  counter: Integer = 100;

function IsOdd(n: Integer): Boolean; forward;

function IsEven(n: Integer): Boolean;
begin
  if n = 0 then Result := True else Result := IsOdd(n - 1);
end;

function IsOdd(n: Integer): Boolean;
begin
  if n = 0 then Result := False else Result := IsEven(n - 1);
end;

function Fib(n: Integer): Integer;
begin
  if n < 2 then Fib := n else Fib := Fib(n - 1) + Fib(n - 2);
end;

procedure Swap(var x, y: Integer);
var
  t: Integer;
begin
  t := x;
  x := y;
  y := t;
end;

function Add(a: Integer; b: Integer = 10; c: Integer = 100): Integer;
begin
  Result := a + b + c;
end;

function MakePoint(x, y: Integer): TPoint;
begin
  Result.X := x;
  Result.Y := y;
end;

procedure Move(var pt: TPoint; dx: Integer);
begin
  pt.X := pt.X + dx;
end;

procedure Spoil(pt: TPoint);
begin
  pt.X := -1;
  WriteLn('inside ', IntToStr(pt.X));
end;

function Sum(const xs: TList5): Integer;
var
  k: Integer;
begin
  Result := 0;
  for k := Low(xs) to High(xs) do Result := Result + xs[k];
end;

procedure Bump;
begin
  counter := counter + 1;
end;

begin
  WriteLn(IsEven(10), ' ', IsOdd(7), ' ', IsEven(3));
  WriteLn(IntToStr(Fib(20)));
  i := 1;
  n := 2;
  Swap(i, n);
  WriteLn(IntToStr(i), ' ', IntToStr(n));
  WriteLn(IntToStr(Add(1)), ' ', IntToStr(Add(1, 2)), ' ', IntToStr(Add(1, 2, 3)));
  p := MakePoint(3, 4);
  q := p;
  q.X := 30;
  WriteLn(IntToStr(p.X), ' ', IntToStr(q.X), ' ', IntToStr(p.Y));
  Move(p, 5);
  WriteLn(IntToStr(p.X));
  Spoil(p);
  WriteLn(IntToStr(p.X));
  r.TopLeft := p;
  r.BottomRight.Y := 9;
  r.Name := 'box';
  Move(r.TopLeft, 1);
  WriteLn(IntToStr(r.TopLeft.X), ' ', IntToStr(r.BottomRight.Y), ' ', r.Name, ' ', IntToStr(p.X));
  for i := 1 to 5 do a[i] := i * i;
  b := a;
  b[1] := 100;
  WriteLn(IntToStr(Sum(a)), ' ', IntToStr(Sum(b)), ' ', IntToStr(Length(a)));
  SetLength(d, 3);
  for i := 0 to High(d) do d[i] := i + 10;
  SetLength(d, 4);
  WriteLn(IntToStr(Length(d)), ' ', IntToStr(d[0] + d[1] + d[2] + d[3]));
  for i := 0 to 2 do
    for n := 0 to 2 do
      grid[i, n] := i * 3 + n;
  WriteLn(IntToStr(grid[2, 1]), ' ', IntToStr(grid[1][2]));
  Bump;
  Bump;
  WriteLn(IntToStr(counter));
end.
