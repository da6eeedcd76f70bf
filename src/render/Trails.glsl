#version 330 core
// Trails: every segment of an artwork's trails becomes a screen-facing ribbon
// of light that is added onto the target.
//
// Each ribbon is the segment blurred by the look's kernels: a Gaussian across
// and, along the segment, the matching Gaussian edge at both ends. Blurring is
// additive, so the ribbons of one trail add up to the blurred trail as a whole:
// no seams where segments meet, no beads at the corners, no gaps outside them.
//
// Compiled once per stage with TRAIL_VERTEX or TRAIL_FRAGMENT defined; the
// renderer supplies main(), which calls trailVertex() and trailLight().

layout(std140) uniform TrailFrame {
  vec4 progress;     // target width, height (pixels), drawn up to (plies), plies
  vec4 camera;       // elevation, azimuth (radians), sway, height of the time axis
  vec4 primary;      // white's colour, rgb
  vec4 secondary;    // black's colour, rgb
  vec4 look;         // look, half-life (plies), weight, width scale
  vec4 orientation;  // a unit quaternion (x, y, z, w) that turns the sculpture
  vec4 zoom;         // zoom factor, 0, 0, 0
} frame;

const int Neon = 0;
const int Wire = 1;
const int TwinFilament = 2;
const int Calligraphy = 3;

// The flat nib of Calligraphy, held at 40 degrees on the screen.
const vec2 Nib = vec2(0.76604444, 0.64278761);

// Everything a ribbon's fragments share; the vertex stage fills it in.
#ifdef TRAIL_VERTEX
#define RIBBON flat out
#else
#define RIBBON flat in
#endif
RIBBON vec4 ribbonEnds;    // start and end of the segment on screen, pixels (xy, zw)
RIBBON vec4 ribbonTimes;   // time at the start and end (plies), perspective w at both
RIBBON vec3 ribbonColour;
RIBBON int ribbonRounded;  // 1: rounded caps instead of blurred ends

int lookIndex() {
  float x = frame.look.x;
  return x >= 0.0 && x < 4.0 ? int(x) : Neon;
}

// One width unit: a thousandth of the target's height, scaled for long games.
float widthUnit() {
  float scale = frame.look.w > 0.0 ? min(frame.look.w, 4.0) : 1.0;
  return max(frame.progress.y, 1.0) * 0.001 * scale;
}

// Gaussian deviations of the look, pixels: core (x), glow (y), strand offset (z).
vec3 lookKernels(int look, float unit) {
  if (look == Wire) return vec3(max(0.55 * unit, 0.5), 3.0 * unit, 0.0);
  if (look == TwinFilament) return vec3(max(0.45 * unit, 0.45), 4.5 * unit, 2.6 * unit);
  if (look == Calligraphy) return vec3(max(0.5 * unit, 0.5), 5.0 * unit, 3.6 * unit);
  return vec3(max(0.9 * unit, 0.6), 7.5 * unit, 0.0);
}

#ifdef TRAIL_VERTEX

layout(location = 0) in vec4 p0;
layout(location = 1) in vec4 p1;

// Half the diagonal of the board between the outermost trails, plus a margin.
const float BoardRadius = 5.2;
// Share of the view's shorter fit that the sculpture takes.
const float Fill = 0.86;

vec3 rotate(vec4 q, vec3 v) {
  vec3 t = 2.0 * cross(q.xyz, v);
  return v + q.w * t + cross(q.xyz, t);
}

vec4 unitQuaternion(vec4 q) {
  float length2 = dot(q, q);
  return length2 > 0.0 && length2 < 1e30 ? q * inversesqrt(length2) : vec4(0.0, 0.0, 0.0, 1.0);
}

float axisHeight() { return frame.camera.w > 0.0 ? min(frame.camera.w, 1e4) : 10.0; }

// World direction to view space: the inspection turn, the camera's azimuth
// about the time axis, its elevation, and a slight roll by the sway.
vec3 toView(vec3 v) {
  v = rotate(unitQuaternion(frame.orientation), v);
  float ca = cos(frame.camera.y), sa = sin(frame.camera.y);
  v = vec3(ca * v.x - sa * v.z, v.y, sa * v.x + ca * v.z);
  float ce = cos(frame.camera.x), se = sin(frame.camera.x);
  v = vec3(v.x, ce * v.y - se * v.z, se * v.y + ce * v.z);
  float roll = 0.25 * frame.camera.z;
  float cr = cos(roll), sr = sin(roll);
  return vec3(cr * v.x - sr * v.y, sr * v.x + cr * v.y, v.z);
}

// A point of the sculpture (board units, time in plies) in view space, the
// sculpture's centre at the origin.
vec3 viewPoint(vec3 p) {
  float plies = max(frame.progress.w, 1.0);
  float h = axisHeight();
  return toView(vec3(p.x, p.y * h / plies - 0.5 * h, p.z));
}

// Camera distance (x) and pixels per board unit at the centre's depth (y):
// the sculpture, a cylinder round the time axis, fits the target whatever its
// aspect, the camera angle and the turn.
vec2 projection() {
  vec2 size = max(frame.progress.xy, vec2(1.0));
  float halfHeight = 0.5 * axisHeight();
  vec3 axis = toView(vec3(0.0, 1.0, 0.0));
  vec3 extent = halfHeight * abs(axis) + BoardRadius * sqrt(max(1.0 - axis * axis, 0.0));
  float away = 3.2 * sqrt(halfHeight * halfHeight + BoardRadius * BoardRadius);
  float nearest = away / (away - extent.z);
  vec2 fit = 0.5 * size / (extent.xy * nearest);
  float zoom = frame.zoom.x > 0.0 ? min(frame.zoom.x, 100.0) : 1.0;
  return vec2(away, Fill * min(fit.x, fit.y) * zoom);
}

// The point on screen (pixels, xy) and its perspective divisor (z).
vec3 toScreen(vec3 p, vec2 camera) {
  vec3 v = viewPoint(p);
  float w = max(camera.x - v.z, 0.05 * camera.x) / camera.x;
  return vec3(0.5 * frame.progress.xy + v.xy * camera.y / w, w);
}

// How far the light reaches from the segment, pixels: along it (x), across (y).
vec2 reach(int look, vec2 along, vec2 across, float unit) {
  vec3 k = lookKernels(look, unit);
  if (look == Calligraphy) {
    vec2 nib = vec2(k.z, k.x);  // broad along the nib, fine across it
    vec2 n = vec2(dot(across, Nib), dot(across, vec2(-Nib.y, Nib.x)));
    vec2 u = vec2(dot(along, Nib), dot(along, vec2(-Nib.y, Nib.x)));
    float core = 3.0 * max(length(n * nib), length(u * nib));
    return vec2(max(core, 3.0 * k.y));
  }
  return vec2(3.0 * k.y, k.z + 3.0 * k.y);
}

// The corner of the ribbon's quad (vertices 0 ... 5) or of a rounded cap
// (6 ... 17: two triangles a cap; 6 ... 41: six), as along, across.
vec2 ribbonCorner(int vertex, int caps, out int end) {
  end = 0;
  if (vertex < 6) {
    const vec2 quad[6] = vec2[6](vec2(0, -1), vec2(1, -1), vec2(1, 1), vec2(0, -1), vec2(1, 1),
                                 vec2(0, 1));
    return quad[vertex];
  }
  int index = vertex - 6;
  int perCap = 3 * caps;
  end = index / perCap;
  int triangle = (index % perCap) / 3;
  int corner = index % 3;
  if (corner == 0) return vec2(float(end), 0.0);
  float slice = 3.14159265 / float(caps);
  float angle = -1.5707963 + slice * float(triangle + corner - 1);
  float radius = 1.0 / cos(0.5 * slice);
  return vec2(float(end) + (end == 0 ? -1.0 : 1.0) * cos(angle) * radius, sin(angle) * radius);
}

vec4 trailVertex() {
  float now = frame.progress.z;
  vec4 start = p0, finish = p1;
  if (start.y >= now) return vec4(2.0, 2.0, 2.0, 1.0);  // not begun: nothing to draw
  if (finish.y > now) finish = mix(start, finish, (now - start.y) / (finish.y - start.y));

  vec2 camera = projection();
  vec3 a = toScreen(start.xyz, camera);
  vec3 b = toScreen(finish.xyz, camera);
  vec2 ab = b.xy - a.xy;
  float span = sqrt(dot(ab, ab));
  vec2 along = span > 1e-3 ? ab / span : vec2(1.0, 0.0);
  vec2 across = vec2(-along.y, along.x);

  int look = lookIndex();
  int caps = frame.look.x == 6.0 ? 6 : frame.look.x == 5.0 ? 2 : 0;
  vec2 extent = reach(look, along, across, widthUnit());
  int end;
  vec2 corner = ribbonCorner(gl_VertexID % (6 + 6 * caps), max(caps, 1), end);
  vec2 pixel;
  if (gl_VertexID % (6 + 6 * caps) < 6) {
    // Blurred ends reach beyond the segment; rounded ones are the caps' job.
    float beyond = caps == 0 ? extent.x : 0.0;
    pixel = mix(a.xy - along * beyond, b.xy + along * beyond, corner.x) + across * corner.y * extent.y;
  } else {
    vec2 centre = end == 0 ? a.xy : b.xy;
    float offset = corner.x - float(end);
    pixel = centre + along * offset * extent.y + across * corner.y * extent.y;
  }

  ribbonEnds = vec4(a.xy, b.xy);
  ribbonTimes = vec4(start.y, finish.y, a.z, b.z);
  ribbonColour = start.w < 16.0 ? frame.primary.rgb : frame.secondary.rgb;
  ribbonRounded = caps > 0 ? 1 : 0;
  return vec4(pixel / max(frame.progress.xy, vec2(1.0)) * 2.0 - 1.0, 0.0, 1.0);
}

#endif  // TRAIL_VERTEX

#ifdef TRAIL_FRAGMENT

// The fragment in the ribbon's own frame, pixels: along from the start (x),
// across (y), and the segment's length (z).
vec3 ribbonFrame(vec2 p, vec2 a, vec2 b) {
  vec2 ab = b - a;
  float span = sqrt(dot(ab, ab));
  vec2 along = span > 1e-3 ? ab / span : vec2(1.0, 0.0);
  vec2 q = p - a;
  return vec3(dot(q, along), along.x * q.y - along.y * q.x, span);
}

// The normal distribution's edge, a logistic close to the Gaussian's.
float edge(float x) { return 1.0 / (1.0 + exp(-1.702 * x)); }

// Light of the segment blurred by a Gaussian of deviation `sigma` pixels,
// 1 on a long segment's centre line. Rounded ribbons take the distance to the
// segment instead, which caps both ends with a half disc.
float line(vec3 f, float sigma, float offset) {
  float across = (f.y - offset) / sigma;
  if (ribbonRounded == 1) {
    float beyond = f.x - clamp(f.x, 0.0, f.z);
    return exp(-0.5 * (across * across + beyond * beyond / (sigma * sigma)));
  }
  return exp(-0.5 * across * across) * (edge(f.x / sigma) - edge((f.x - f.z) / sigma));
}

// The broad nib: a Gaussian that is wide along the nib and fine across it, in
// the nib's fixed screen frame, so the stroke's width follows its direction.
float stroke(vec2 p, vec2 a, vec2 b, float broad, float fine) {
  mat2 nibFrame = mat2(Nib.x / broad, -Nib.y / fine, Nib.y / broad, Nib.x / fine);
  return line(ribbonFrame(nibFrame * p, nibFrame * a, nibFrame * b), 1.0, 0.0);
}

// The time (plies) at the point of the segment nearest to the fragment.
float fragmentTime(vec3 f) {
  float s = f.z > 1e-3 ? clamp(f.x / f.z, 0.0, 1.0) : 1.0;
  // Undo the perspective: screen fraction to fraction along the segment.
  float t = s * ribbonTimes.z / max((1.0 - s) * ribbonTimes.w + s * ribbonTimes.z, 1e-6);
  return mix(ribbonTimes.x, ribbonTimes.y, t);
}

// Light fades with its age behind the front, by half every half-life, towards
// a floor that keeps the whole game visible.
float freshness(float time) {
  float halfLife = frame.look.y > 0.0 ? frame.look.y : 8.0;
  float age = max(frame.progress.z - time, 0.0);
  return 0.3 + 0.7 * exp2(-age / halfLife);
}

vec4 trailLight() {
  vec2 p = gl_FragCoord.xy;
  vec2 a = ribbonEnds.xy, b = ribbonEnds.zw;
  vec3 f = ribbonFrame(p, a, b);
  int look = lookIndex();
  vec3 k = lookKernels(look, widthUnit());
  vec3 c = ribbonColour;
  vec3 light;
  if (look == Wire) {
    light = 1.0 * line(f, k.x, 0.0) * mix(c, vec3(1.0), 0.2) + 0.07 * line(f, k.y, 0.0) * c;
  } else if (look == TwinFilament) {
    float strands = line(f, k.x, k.z) + line(f, k.x, -k.z);
    light = 0.85 * strands * mix(c, vec3(1.0), 0.3) + 0.06 * line(f, k.y, 0.0) * c;
  } else if (look == Calligraphy) {
    light = 0.85 * stroke(p, a, b, k.z, k.x) * c + 0.05 * line(f, k.y, 0.0) * c;
  } else {
    light = 0.9 * line(f, k.x, 0.0) * mix(c, vec3(1.0), 0.55) +
            0.25 * line(f, 2.2 * k.x + 0.5, 0.0) * c + 0.16 * line(f, k.y, 0.0) * c;
  }
  light *= freshness(fragmentTime(f)) * frame.look.z;
  return vec4(light, 0.0);
}

#endif  // TRAIL_FRAGMENT
