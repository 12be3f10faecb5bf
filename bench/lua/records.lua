local pts = {}
for i = 0, 999 do
  pts[i] = { x = 0, y = 0 }
end
local sum = 0
for k = 1, 2000 do
  for i = 0, 999 do
    pts[i].x = i
    pts[i].y = pts[i].x * 2 + k
    sum = (sum + pts[i].y) % 1000003
  end
end
print(sum)
