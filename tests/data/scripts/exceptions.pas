{ Exceptions: try/except with handlers, try/finally, raise and re-raise }
program exceptions;
uses SysUtils;
var
  log: string;
  z: Integer;

procedure Fail(const msg: string);
begin
  raise Exception.Create(msg);
end;

function Guarded(n: Integer): string;
begin
  Result := 'start';
  try
    if n = 1 then Fail('one');
    Result := Result + ' ok';
  finally
    Result := Result + ' finally';
  end;
end;

procedure Nested;
begin
  try
    try
      Fail('inner');
    finally
      WriteLn('cleanup');
    end;
  except
    on E: Exception do
    begin
      WriteLn('caught ', E.Message);
      raise;
    end;
  end;
end;

begin
  try
    Fail('boom');
    WriteLn('not reached');
  except
    on E: Exception do WriteLn('caught ', E.Message);
  end;
  WriteLn(Guarded(0));
  try
    WriteLn(Guarded(1));
  except
    WriteLn('guarded failed');
  end;
  try
    Nested;
  except
    on E: Exception do WriteLn('outer ', E.Message);
  end;
  z := 0;
  try
    WriteLn(IntToStr(10 div z));
  except
    on E: Exception do WriteLn(E.Message);
  end;
  log := '';
  try
    try
      log := log + 'a';
    finally
      log := log + 'b';
    end;
  except
    log := log + 'x';
  end;
  WriteLn(log);
end.
