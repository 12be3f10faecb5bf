// dialect: Print, variant arithmetic and includes differ from Free Pascal
{ Variants, variant arrays, null, DateTime, Print/PrintLn and includes }
{$I helpers}
{$INCLUDE 'more helpers'}
{$R+}
function Named(const s: string): Integer;
begin
  case s of
    'one': Result := 1;
    'two': Result := 2;
  else
    Result := -1;
  end;
end;

var
  v, w: Variant;
  arr: Variant;
  d: TDateTime;
  i: Integer;
  s: string;
begin
  v := 5;
  w := '7';
  PrintLn(v + w);
  v := 'abc';
  PrintLn(v + 'def');
  v := 2.5;
  PrintLn(v * 2);
  v := True;
  PrintLn(v);
  v := Null;
  PrintLn(VarIsNull(v));
  PrintLn(VarIsEmpty(Unassigned));
  arr := VarArrayOf([1, 'two', 3.5]);
  PrintLn(VarArrayHighBound(arr, 1));
  for i := VarArrayLowBound(arr, 1) to VarArrayHighBound(arr, 1) do Print(VarToStr(arr[i]) + ';');
  PrintLn('');
  w := arr;
  w[0] := 100;
  PrintLn(VarToStr(arr[0]) + ' ' + VarToStr(w[0]));
  d := 45000.5;
  d := d + 1;
  PrintLn(FloatToStr(d));
  i := v2i('42');
  PrintLn(i + 1);
  PrintLn(Shout('hi'));
  s := '中文俓倉字';
  PrintLn(s + ' ' + IntToStr(Length(s)));
  { 注释里的中文：俓倉 } (* 乗亇 *) // 刓}
  PrintLn(Char(321));
  PrintLn(IntToStr(Named('two')) + ' ' + IntToStr(Named('three')));
  Print('no line end');
  PrintLn('');
end.
