local total = 0
for i = 1, 50000 do
  local s = ''
  for j = 1, 20 do
    s = s .. string.char(65 + (i + j) % 26)
  end
  s = s .. tostring(i)
  if string.sub(s, 1, 1) == 'Z' then
    total = total + 1
  end
  total = total + #s
end
print(total)
