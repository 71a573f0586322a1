local function body(x, y, z, vx, vy, vz, mass)
  return {x = x, y = y, z = z, vx = vx, vy = vy, vz = vz, mass = mass}
end
local pi = 3.141592653589793
local solar = 4.0 * pi * pi
local dpy = 365.24
local bodies = {
  body(0.0, 0.0, 0.0, 0.0, 0.0, 0.0, solar),
  body(4.84143144246472090e+00, -1.16032004402742839e+00, -1.03622044471123109e-01,
       1.66007664274403694e-03 * dpy, 7.69901118419740425e-03 * dpy, -6.90460016972063023e-05 * dpy,
       9.54791938424326609e-04 * solar),
  body(8.34336671824457987e+00, 4.12479856412430479e+00, -4.03523417114321381e-01,
       -2.76742510726862411e-03 * dpy, 4.99852801234917238e-03 * dpy, 2.30417297573763929e-05 * dpy,
       2.85885980666130812e-04 * solar),
  body(1.28943695621391310e+01, -1.51111514016986312e+01, -2.23307578892655734e-01,
       2.96460137564761618e-03 * dpy, 2.37847173959480950e-03 * dpy, -2.96589568540237556e-05 * dpy,
       4.36624404335156298e-05 * solar),
  body(1.53796971148509165e+01, -2.59193146099879641e+01, 1.79258772950371181e-01,
       2.68067772490389322e-03 * dpy, 1.62824170038242295e-03 * dpy, -9.51592254519715870e-05 * dpy,
       5.15138902046611451e-05 * solar),
}
local count = #bodies
local px, py, pz = 0.0, 0.0, 0.0
for _, b in ipairs(bodies) do
  px = px + (b.vx * b.mass); py = py + (b.vy * b.mass); pz = pz + (b.vz * b.mass)
end
local sun = bodies[1]
sun.vx = 0.0 - (px / solar); sun.vy = 0.0 - (py / solar); sun.vz = 0.0 - (pz / solar)
local function energy()
  local e = 0.0
  for i = 1, count do
    local b = bodies[i]
    e = e + (0.5 * b.mass * ((b.vx * b.vx) + (b.vy * b.vy) + (b.vz * b.vz)))
    for k = 1, count - i do
      local c = bodies[i + k]
      local dx, dy, dz = b.x - c.x, b.y - c.y, b.z - c.z
      e = e - (b.mass * c.mass / math.sqrt((dx * dx) + (dy * dy) + (dz * dz)))
    end
  end
  return e
end
local function advance(dt)
  for i = 1, count do
    local b = bodies[i]
    for k = 1, count - i do
      local c = bodies[i + k]
      local dx, dy, dz = b.x - c.x, b.y - c.y, b.z - c.z
      local d2 = (dx * dx) + (dy * dy) + (dz * dz)
      local mag = dt / (d2 * math.sqrt(d2))
      b.vx = b.vx - (dx * c.mass * mag); b.vy = b.vy - (dy * c.mass * mag); b.vz = b.vz - (dz * c.mass * mag)
      c.vx = c.vx + (dx * b.mass * mag); c.vy = c.vy + (dy * b.mass * mag); c.vz = c.vz + (dz * b.mass * mag)
    end
  end
  for _, b in ipairs(bodies) do
    b.x = b.x + (dt * b.vx); b.y = b.y + (dt * b.vy); b.z = b.z + (dt * b.vz)
  end
end
local function trunc(x) if x >= 0 then return math.floor(x) else return math.ceil(x) end end
print(trunc(energy() * 1000000000.0))
for _ = 1, 20000 do advance(0.01) end
print(trunc(energy() * 1000000000.0))
