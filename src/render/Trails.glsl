#version 330 core
// Trails: every segment of an artwork's trails becomes a screen-facing ribbon
// of light that is added onto the target.
//
// Each ribbon is the segment blurred by the look's kernels: a bell across it
// and, along it, the matching soft edge at both ends, which adds up to one
// where two segments meet. So the ribbons of a trail add up to the blurred
// trail as a whole: no seams where segments meet, no beads at the corners.
// The vertex stage works out everything a ribbon's fragments share; the
// fragment stage only weighs its distance from the segment.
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
  vec4 zoom;         // zoom factor; a part's corner in the picture (yz), viewport side (w)
} frame;

const int Neon = 0;
const int Wire = 1;
const int TwinFilament = 2;
const int Calligraphy = 3;

// The light of the board's light squares.
const float BoardGain = 0.035;

// Light below half a level of an 8-bit target is not drawn.
const float Threshold = 0.5 / 255.0;

// The flat nib of Calligraphy, held at 40 degrees on the screen, and the
// direction across it.
const vec2 Nib = vec2(0.76604444, 0.64278761);
const vec2 NibAcross = vec2(-0.64278761, 0.76604444);

// Ribbon shapes, bits.
const int Rounded = 1;  // rounded caps instead of blurred ends
const int Front = 2;    // ends at the growing front, which sparks
const int Board = 4;    // lights two squares of the board
const int Inked = 8;    // the first light is the nib's
const int Bare = 16;    // only the board's squares: the ribbon is the other triangle's

// Everything a ribbon's fragments share.
#ifdef TRAIL_VERTEX
#define RIBBON flat out
#else
#define RIBBON flat in
#endif
RIBBON vec4 ribbonStart;       // the segment's start on screen (xy, pixels), length (z), -
RIBBON vec4 ribbonAxis;        // its direction on screen (xy); freshness exponent at both ends (zw)
RIBBON vec4 ribbonTimes;       // perspective divisor at the start (x) and end (y)
RIBBON vec4 ribbonLights[3];   // each light's colour times gain (rgb), 1 / deviation (a)
RIBBON vec4 ribbonOffsets;     // the lights' offsets beside the segment (xyz), 1 / the spark's (w)
RIBBON vec4 ribbonSpark;       // the spark's colour times gain
RIBBON vec4 ribbonNib;         // Inked: the segment's start (xy) and direction (zw) in nib units
RIBBON vec4 ribbonNibFrame;    // Inked: screen pixels to nib units, rows (xy, zw)
RIBBON float ribbonNibLength;  // Inked: the segment's length in nib units
RIBBON int ribbonShape;
RIBBON vec4 ribbonSquares[4];  // Board: the squares' corners on screen, two a vec4

// The soft edge of a blurred end, `x` deviations from it: a cubic, flat
// beyond 1.9 deviations, with edge(x) + edge(-x) = 1.
float edge(float x) { return smoothstep(-1.9, 1.9, x); }

#ifdef TRAIL_VERTEX

layout(location = 0) in vec4 p0;
layout(location = 1) in vec4 p1;

// One strand of light: the segment blurred by a bell of deviation `sigma.x`
// pixels, `offset` pixels beside it, `gain` on its centre line, its colour
// moved `white` of the way to white. A nib light is blurred by the flat nib
// instead: `sigma.x` along the nib, `sigma.y` across it.
struct Light {
  vec2 sigma;
  float offset;
  float gain;
  float white;
  bool nib;
};

int lookIndex() {
  float x = frame.look.x;
  return x >= 0.0 && x < 4.0 ? int(x) : Neon;
}

// One width unit: a thousandth of the target's height, scaled for long games.
float widthUnit() {
  float scale = frame.look.w > 0.0 ? min(frame.look.w, 4.0) : 1.0;
  return max(frame.progress.y, 1.0) * 0.001 * scale;
}

Light strand(float sigma, float offset, float gain, float white) {
  return Light(vec2(sigma), offset, gain, white, false);
}

// The lights of a look, for a width unit in pixels. Neon: a white-hot core in
// two glows, the outer one wide; Wire: one crisp thread; Twin filament: two
// fine threads side by side; Calligraphy: a broad nib's stroke.
void lookLights(int look, float unit, out Light lights[3]) {
  Light none = strand(1.0, 0.0, 0.0, 0.0);
  if (look == Wire) {
    lights[0] = strand(max(0.6 * unit, 0.55), 0.0, 1.0, 0.25);
    lights[1] = strand(2.5 * unit, 0.0, 0.1, 0.0);
    lights[2] = none;
  } else if (look == TwinFilament) {
    float fine = max(0.45 * unit, 0.45);
    lights[0] = strand(fine, 2.6 * unit, 0.9, 0.3);
    lights[1] = strand(fine, -2.6 * unit, 0.9, 0.3);
    lights[2] = strand(4.0 * unit, 0.0, 0.07, 0.0);
  } else if (look == Calligraphy) {
    lights[0] = Light(vec2(4.2 * unit, max(0.55 * unit, 0.55)), 0.0, 0.8, 0.1, true);
    lights[1] = strand(5.0 * unit, 0.0, 0.06, 0.0);
    lights[2] = none;
  } else {
    lights[0] = strand(max(1.1 * unit, 0.7), 0.0, 1.0, 0.6);
    lights[1] = strand(3.3 * unit, 0.0, 0.4, 0.0);
    lights[2] = strand(8.0 * unit, 0.0, 0.16, 0.0);
  }
}

// The glow round the front of a growing trail: deviation (x), gain (y).
vec2 lookSpark(int look, float unit) {
  if (look == Wire) return vec2(2.2 * unit, 0.45);
  if (look == TwinFilament) return vec2(3.0 * unit, 0.4);
  if (look == Calligraphy) return vec2(3.0 * unit, 0.35);
  return vec2(4.5 * unit, 0.5);
}

// The deviation of a light in the screen direction `v`, pixels.
float deviation(Light light, vec2 v) {
  if (!light.nib) return light.sigma.x;
  return length(vec2(dot(v, Nib), dot(v, NibAcross)) * light.sigma);
}

// Light fades with its age behind the front, by half every half-life, towards
// a floor that keeps the whole game visible: the exponent at `time`.
float ageExponent(float time) {
  float halfLife = frame.look.y > 0.0 ? frame.look.y : 8.0;
  return max(frame.progress.z - time, 0.0) / halfLife;
}

float freshness(float exponent) { return 0.3 + 0.7 * exp2(-exponent); }

// Half the diagonal of the board between the outermost trails, plus a margin.
const float BoardRadius = 5.2;
// Share of the view's shorter fit that the sculpture takes.
const float Fill = 0.9;
// Camera distance in radii of the sculpture's bounding sphere: a mild perspective.
const float Distance = 3.2;

vec3 rotate(vec4 q, vec3 v) {
  vec3 t = 2.0 * cross(q.xyz, v);
  return v + q.w * t + cross(q.xyz, t);
}

vec4 unitQuaternion(vec4 q) {
  float length2 = dot(q, q);
  return length2 > 0.0 && length2 < 1e30 ? q * inversesqrt(length2) : vec4(0.0, 0.0, 0.0, 1.0);
}

float axisHeight() { return frame.camera.w > 0.0 ? min(frame.camera.w, 1e4) : 10.0; }

// The camera: world to view space (the inspection turn, the azimuth about the
// time axis, the elevation, a slight roll by the sway), its distance from the
// sculpture's centre and the pixels per board unit at that depth.
struct Camera {
  mat3 view;
  float away;
  float scale;
};

mat3 viewRotation() {
  vec4 q = unitQuaternion(frame.orientation);
  mat3 turn = mat3(rotate(q, vec3(1.0, 0.0, 0.0)), rotate(q, vec3(0.0, 1.0, 0.0)),
                   rotate(q, vec3(0.0, 0.0, 1.0)));
  float ca = cos(frame.camera.y), sa = sin(frame.camera.y);
  mat3 azimuth = mat3(ca, 0.0, sa, 0.0, 1.0, 0.0, -sa, 0.0, ca);
  float ce = cos(frame.camera.x), se = sin(frame.camera.x);
  mat3 elevation = mat3(1.0, 0.0, 0.0, 0.0, ce, se, 0.0, -se, ce);
  float roll = 0.15 * frame.camera.z;
  float cr = cos(roll), sr = sin(roll);
  mat3 sway = mat3(cr, sr, 0.0, -sr, cr, 0.0, 0.0, 0.0, 1.0);
  return sway * elevation * azimuth * turn;
}

// The sculpture, a cylinder round the time axis, fits the target whatever its
// aspect, the camera angle and the turn: the fit takes the outermost points of
// the cylinder's end circles in each screen direction, each in its own
// perspective.
Camera makeCamera() {
  Camera camera;
  camera.view = viewRotation();
  vec2 size = max(frame.progress.xy, vec2(1.0));
  float halfHeight = 0.5 * axisHeight();
  vec3 axis = camera.view[1];
  camera.away = Distance * sqrt(halfHeight * halfHeight + BoardRadius * BoardRadius);
  vec2 reach = vec2(0.0);
  for (int i = 0; i < 4; ++i) {
    vec3 direction = i < 2 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    vec3 outward = direction - dot(direction, axis) * axis;
    float length2 = dot(outward, outward);
    outward = length2 > 1e-8 ? outward * inversesqrt(length2) : vec3(0.0);
    vec3 centre = (i % 2 == 0 ? halfHeight : -halfHeight) * axis;
    for (int side = -1; side <= 1; side += 2) {
      vec3 p = centre + float(side) * BoardRadius * outward;
      reach = max(reach, abs(p.xy) * camera.away / max(camera.away - p.z, 1e-3));
    }
  }
  vec2 fit = 0.5 * size / max(reach, vec2(1e-3));
  float zoom = frame.zoom.x > 0.0 ? min(frame.zoom.x, 100.0) : 1.0;
  camera.scale = Fill * min(fit.x, fit.y) * zoom;
  return camera;
}

// A point of the sculpture (board units, time in plies) on screen: pixels
// (xy) and its perspective divisor (z).
vec3 toScreen(vec3 p, Camera camera) {
  float plies = max(frame.progress.w, 1.0);
  float h = axisHeight();
  vec3 v = camera.view * vec3(p.x, p.y * h / plies - 0.5 * h, p.z);
  float w = max(camera.away - v.z, 0.05 * camera.away) / camera.away;
  return vec3(0.5 * frame.progress.xy + v.xy * camera.scale / w, w);
}

// How far a light shows from a segment `span` deviations long at brightness
// `gain`, in deviations: where it falls below the threshold. The bell is
// (1 - a^2 / 12)^6, a close and compact stand-in for the Gaussian; the nib's
// ink ends at 1.25 deviations.
float visible(float gain, float span, bool nib) {
  float peak = gain * (edge(0.5 * span) - edge(-0.5 * span));
  if (peak <= Threshold) return 0.0;
  return nib ? 1.25 : sqrt(12.0 * (1.0 - pow(Threshold / peak, 1.0 / 6.0)));
}

// The ribbon's lights, handed to the fragments, and how far they reach from
// the segment in pixels: along it (x), across it (y). `brightness` bounds the
// fade and the weight; rounded ends need no blurred length.
vec2 ribbonLightsAndReach(vec2 along, vec2 across, float span, float brightness, bool rounded,
                          bool front, vec3 colour) {
  int look = lookIndex();
  float unit = widthUnit();
  Light lights[3];
  lookLights(look, unit, lights);
  vec2 reach = vec2(0.0);
  for (int i = 0; i < 3; ++i) {
    float sigmaAlong = deviation(lights[i], along);
    float sigmaAcross = deviation(lights[i], across);
    float r = visible(lights[i].gain * brightness, rounded ? 1e3 : span / sigmaAlong, lights[i].nib);
    if (r > 0.0) reach = max(reach, vec2(r * sigmaAlong, abs(lights[i].offset) + r * sigmaAcross));
    vec3 tint = lights[i].gain * mix(colour, vec3(1.0), lights[i].white);
    ribbonLights[i] = vec4(r > 0.0 ? tint : vec3(0.0), 1.0 / lights[i].sigma.x);
    ribbonOffsets[i] = lights[i].offset;
  }
  vec2 spark = lookSpark(look, unit);
  ribbonSpark = vec4(front ? spark.y * mix(colour, vec3(1.0), 0.5) : vec3(0.0), 0.0);
  ribbonOffsets.w = 1.0 / spark.x;
  if (front) reach = max(reach, vec2(visible(spark.y * brightness, 1e3, false) * spark.x));
  if (lights[0].nib) {
    ribbonNibFrame = vec4(Nib / lights[0].sigma.x, NibAcross / lights[0].sigma.y);
  }
  return reach;
}

// The segment from `a` to `b` (pixels) in the nib's units, for Calligraphy.
void nibSegment(vec2 a, vec2 b) {
  mat2 toNib = mat2(ribbonNibFrame.x, ribbonNibFrame.z, ribbonNibFrame.y, ribbonNibFrame.w);
  vec2 na = toNib * a, nb = toNib * b;
  float span = length(nb - na);
  ribbonNib = vec4(na, span > 1e-6 ? (nb - na) / span : vec2(1.0, 0.0));
  ribbonNibLength = span;
}

// The corner of the ribbon's quad (vertices 0 ... 5: along 0 or 1, across -1
// or 1) or of a rounded cap (from 6 on, `caps` triangles a cap): along in
// reaches beyond the end, across in reaches; `end` tells which end.
vec2 ribbonCorner(int vertex, int caps, out int end) {
  end = 0;
  if (vertex < 6) {
    const vec2 quad[6] = vec2[6](vec2(0, -1), vec2(1, -1), vec2(1, 1), vec2(0, -1), vec2(1, 1),
                                 vec2(0, 1));
    return quad[vertex];
  }
  int index = vertex - 6;
  end = index / (3 * caps);
  int triangle = (index % (3 * caps)) / 3;
  int corner = index % 3;
  if (corner == 0) return vec2(0.0);
  float slice = 3.14159265 / float(caps);
  float angle = -1.5707963 + slice * float(triangle + corner - 1);
  float radius = 1.0 / cos(0.5 * slice);  // the polygon holds the half disc
  return vec2(cos(angle), sin(angle)) * radius;
}

// The first segment of each piece on a light square lights two squares of
// the board at its foot: its own and the one two ranks towards the middle, so
// the 32 pieces light every light square once. Their corners on screen.
bool boardSquares(vec4 start, Camera camera) {
  int file = int(floor(start.x + 4.0)), rank = int(floor(start.z + 4.0));
  if (start.y != 0.0 || (file + rank) % 2 == 0) return false;
  float forward = start.w < 16.0 ? 2.0 : -2.0;
  for (int i = 0; i < 2; ++i) {
    vec2 centre = start.xz + vec2(0.0, float(i) * forward);
    vec2 c0 = toScreen(vec3(centre.x - 0.5, 0.0, centre.y - 0.5), camera).xy;
    vec2 c1 = toScreen(vec3(centre.x + 0.5, 0.0, centre.y - 0.5), camera).xy;
    vec2 c2 = toScreen(vec3(centre.x + 0.5, 0.0, centre.y + 0.5), camera).xy;
    vec2 c3 = toScreen(vec3(centre.x - 0.5, 0.0, centre.y + 0.5), camera).xy;
    ribbonSquares[2 * i] = vec4(c0, c1);
    ribbonSquares[2 * i + 1] = vec4(c2, c3);
  }
  return true;
}

// `extent` (along from, to, across from, to; pixels from `a`) grown to hold
// the board squares.
vec4 withSquares(vec4 extent, vec2 a, vec2 along, vec2 across) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 2; ++j) {
      vec2 q = (j == 0 ? ribbonSquares[i].xy : ribbonSquares[i].zw) - a;
      vec2 f = vec2(dot(q, along), dot(q, across));
      extent = vec4(min(extent.x, f.x - 1.0), max(extent.y, f.x + 1.0), min(extent.z, f.y - 1.0),
                    max(extent.w, f.y + 1.0));
    }
  }
  return extent;
}

// Corner `i` (0 ... 2) of the right triangle that holds the box from `lo` to
// `hi`: legs twice the box's sides, so its long side passes the far corner.
vec2 holdingCorner(int i, vec2 lo, vec2 hi) {
  vec2 legs = 2.0 * (hi - lo);
  return lo + (i == 1 ? vec2(legs.x, 0.0) : i == 2 ? vec2(0.0, legs.y) : vec2(0.0));
}

// A triangle on the board that holds both squares (a strip one square wide
// and three long), twice the strip's area, on screen and grown by the soft
// edge's pixel on every side. Its area in pixels, or 0 when it is too thin
// to grow.
float squaresTriangle(vec4 start, Camera camera, out vec2 t[3]) {
  float forward = start.w < 16.0 ? 2.0 : -2.0;
  vec2 lo = vec2(start.x - 0.5, min(start.z, start.z + forward) - 0.5);
  vec2 board[3] = vec2[3](lo, lo + vec2(2.0, 0.0), lo + vec2(0.0, 6.0));
  vec2 p[3];
  for (int i = 0; i < 3; ++i) p[i] = toScreen(vec3(board[i].x, 0.0, board[i].y), camera).xy;
  vec2 centre = (p[0] + p[1] + p[2]) / 3.0;
  vec3 edges[3];  // outward normal (xy) and offset (z) of each side, moved out by a pixel
  for (int i = 0; i < 3; ++i) {
    vec2 e = p[(i + 1) % 3] - p[i];
    float length2 = dot(e, e);
    if (length2 < 1e-6) return 0.0;
    vec2 n = vec2(e.y, -e.x) * inversesqrt(length2);
    if (dot(n, centre - p[i]) > 0.0) n = -n;
    edges[i] = vec3(n, dot(n, p[i]) + 1.0);
  }
  for (int i = 0; i < 3; ++i) {
    vec3 u = edges[(i + 2) % 3], v = edges[i];
    float det = u.x * v.y - u.y * v.x;
    if (abs(det) < 1e-3) return 0.0;
    t[i] = vec2(u.z * v.y - u.y * v.z, u.x * v.z - u.z * v.x) / det;
  }
  vec2 a = t[1] - t[0], b = t[2] - t[0];
  return 0.5 * abs(a.x * b.y - a.y * b.x);
}

vec4 trailVertex() {
  float now = frame.progress.z;
  vec4 start = p0, finish = p1;
  if (!(start.y < now)) return vec4(2.0, 2.0, 2.0, 1.0);  // not begun: nothing to draw
  bool front = finish.y >= now;
  if (finish.y > now) finish = mix(start, finish, (now - start.y) / (finish.y - start.y));

  Camera camera = makeCamera();
  vec3 a = toScreen(start.xyz, camera);
  vec3 b = toScreen(finish.xyz, camera);
  vec2 ab = b.xy - a.xy;
  float span = sqrt(dot(ab, ab));
  vec2 along = span > 1e-3 ? ab / span : vec2(1.0, 0.0);
  vec2 across = vec2(-along.y, along.x);

  int caps = frame.look.x == 6.0 ? 6 : frame.look.x == 5.0 ? 2 : 0;
  vec3 colour = start.w < 16.0 ? frame.primary.rgb : frame.secondary.rgb;
  float newest = ageExponent(finish.y);
  float brightness = freshness(newest) * clamp(frame.look.z, 0.0, 1.0);
  vec2 reach = ribbonLightsAndReach(along, across, span, brightness, caps > 0, front, colour);
  bool inked = lookIndex() == Calligraphy;
  if (inked) nibSegment(a.xy, b.xy);
  bool board = boardSquares(start, camera);

  int end;
  vec2 corner = ribbonCorner(gl_VertexID, max(caps, 1), end);
  vec2 pixel;
  int boardBits = board ? Board : 0;
  if (gl_VertexID < 6) {
    // Blurred ends (and a front's glow) reach beyond the segment; rounded
    // ones are the caps' job.
    float before = caps == 0 ? reach.x : 0.0;
    float beyond = caps == 0 || front ? reach.x : 0.0;
    vec4 extent = vec4(-before, span + beyond, -reach.y, reach.y);
    vec4 joint = board ? withSquares(extent, a.xy, along, across) : extent;
    vec2 squares[3];
    float squaresArea = board && caps == 0 ? squaresTriangle(start, camera, squares) : 0.0;
    // A long ribbon with the squares far beside it makes a large rectangle of
    // mostly dark pixels. Then each gets a triangle of its own: the first the
    // ribbon's light, the second the squares'.
    vec2 sides = vec2(extent.y - extent.x, extent.w - extent.z);
    bool apart = squaresArea > 0.0 &&
                 2.0 * sides.x * sides.y + squaresArea < (joint.y - joint.x) * (joint.w - joint.z);
    if (apart && gl_VertexID < 3) {
      vec2 c = holdingCorner(gl_VertexID, extent.xz, extent.yw);
      pixel = a.xy + along * c.x + across * c.y;
      boardBits = 0;
    } else if (apart) {
      pixel = squares[gl_VertexID - 3];
      boardBits = Board + Bare;
    } else {
      pixel = a.xy + along * mix(joint.x, joint.y, corner.x) +
              across * mix(joint.z, joint.w, 0.5 + 0.5 * corner.y);
    }
  } else {
    float outward = end == 0 ? -1.0 : 1.0;
    pixel = (end == 0 ? a.xy : b.xy) + (along * outward * corner.x + across * corner.y) * reach.y;
  }

  ribbonStart = vec4(a.xy, span, 0.0);
  ribbonAxis = vec4(along, ageExponent(start.y), newest);
  ribbonTimes = vec4(a.z, b.z, 0.0, 0.0);
  ribbonShape = (caps > 0 ? Rounded : 0) + (front ? Front : 0) + boardBits + (inked ? Inked : 0);
  if (frame.zoom.w > 0.0) {
    // A part of a picture, drawn through a viewport of side zoom.w (a power
    // of two) that holds the whole picture in its middle. Corners on a
    // sixteenth of a pixel then reach the rasterizer's grid exactly, and
    // nothing is clipped at the part's edges: every part's pixels are the
    // whole picture's.
    vec2 margin = floor(0.5 * (frame.zoom.w - frame.progress.xy));
    vec2 snapped = floor(pixel * 16.0 + 0.5) / 16.0;
    return vec4((snapped + margin) / (0.5 * frame.zoom.w) - 1.0, 0.0, 1.0);
  }
  return vec4(pixel / max(frame.progress.xy, vec2(1.0)) * 2.0 - 1.0, 0.0, 1.0);
}

#endif  // TRAIL_VERTEX

#ifdef TRAIL_FRAGMENT

// A blurred segment at `g` (along from its start, across, its length; all in
// deviations): 1 on the centre line of a long one. A rounded one takes the
// distance to the segment instead, which caps both ends with a half disc.
float bell(vec3 g) {
  float a2 = g.y * g.y;
  bool rounded = (ribbonShape & Rounded) != 0;
  if (rounded) {
    float beyond = g.x - clamp(g.x, 0.0, g.z);
    a2 += beyond * beyond;
  }
  float t = max(1.0 - a2 * (1.0 / 12.0), 0.0);
  float t3 = t * t * t;
  return rounded ? t3 * t3 : t3 * t3 * (edge(g.x) - edge(g.x - g.z));
}

// The nib's stroke at `g` (in nib units): ink with a crisp, smooth edge.
float ink(vec3 g) {
  float beyond = (ribbonShape & Rounded) != 0 ? g.x - clamp(g.x, 0.0, g.z) : 0.0;
  float profile = 1.0 - smoothstep(0.75, 1.25, length(vec2(g.y, beyond)));
  return (ribbonShape & Rounded) != 0 ? profile : profile * (edge(g.x) - edge(g.x - g.z));
}

// Light `i` of the ribbon for a fragment at `f` (pixels from the start: along,
// across; the segment's length).
vec3 strandLight(int i, vec3 f) {
  vec4 light = ribbonLights[i];
  if (light.r + light.g + light.b <= 0.0) return vec3(0.0);
  return light.rgb * bell(vec3(f.x, f.y - ribbonOffsets[i], f.z) * light.a);
}

vec3 nibLight(vec2 p) {
  mat2 toNib = mat2(ribbonNibFrame.x, ribbonNibFrame.z, ribbonNibFrame.y, ribbonNibFrame.w);
  vec2 q = toNib * p - ribbonNib.xy;
  vec2 u = ribbonNib.zw;
  return ribbonLights[0].rgb * ink(vec3(dot(q, u), u.x * q.y - u.y * q.x, ribbonNibLength));
}

// The freshness of the light at the point of the segment nearest to `f`.
float freshnessAt(vec3 f) {
  float s = f.z > 1e-3 ? clamp(f.x / f.z, 0.0, 1.0) : 1.0;
  // Undo the perspective: screen fraction to fraction along the segment.
  float t = s * ribbonTimes.x / max((1.0 - s) * ribbonTimes.y + s * ribbonTimes.x, 1e-6);
  return 0.3 + 0.7 * exp2(-mix(ribbonAxis.z, ribbonAxis.w, t));
}

// How much of pixel `p` lies inside the convex quad q0 ... q3 (either
// winding), with a one-pixel soft edge.
float coverage(vec2 p, vec2 q0, vec2 q1, vec2 q2, vec2 q3) {
  vec2 e0 = q1 - q0, e1 = q2 - q1, e2 = q3 - q2, e3 = q0 - q3;
  float winding = e0.x * e1.y - e0.y * e1.x < 0.0 ? -1.0 : 1.0;
  vec4 inside = vec4(e0.x * (p.y - q0.y) - e0.y * (p.x - q0.x),
                     e1.x * (p.y - q1.y) - e1.y * (p.x - q1.x),
                     e2.x * (p.y - q2.y) - e2.y * (p.x - q2.x),
                     e3.x * (p.y - q3.y) - e3.y * (p.x - q3.x)) * winding /
                max(vec4(length(e0), length(e1), length(e2), length(e3)), vec4(1e-3));
  float nearest = min(min(inside.x, inside.y), min(inside.z, inside.w));
  return clamp(nearest + 0.5, 0.0, 1.0);
}

// The board's light squares at the foot of the sculpture: a faint, cool
// blend of the two colours.
vec3 boardLight(vec2 p) {
  float cover = 0.0;
  for (int i = 0; i < 2; ++i)
    cover += coverage(p, ribbonSquares[2 * i].xy, ribbonSquares[2 * i].zw,
                      ribbonSquares[2 * i + 1].xy, ribbonSquares[2 * i + 1].zw);
  vec3 tone = mix(0.5 * (frame.primary.rgb + frame.secondary.rgb), vec3(0.55, 0.65, 0.85), 0.6);
  return BoardGain * cover * tone;
}

vec4 trailLight() {
  vec2 p = gl_FragCoord.xy + frame.zoom.yz;  // in the whole picture
  if ((ribbonShape & Bare) != 0) return vec4(boardLight(p) * frame.look.z, 0.0);
  vec2 q = p - ribbonStart.xy;
  vec2 u = ribbonAxis.xy;
  vec3 f = vec3(dot(q, u), u.x * q.y - u.y * q.x, ribbonStart.z);
  vec3 light = (ribbonShape & Inked) != 0 ? nibLight(p) : strandLight(0, f);
  light += strandLight(1, f) + strandLight(2, f);
  if ((ribbonShape & Front) != 0) {
    // Only near the end: the spark is the front's.
    vec2 d = vec2(f.x - f.z, f.y) * ribbonOffsets.w;
    if (dot(d, d) < 12.0) {
      float t = 1.0 - dot(d, d) * (1.0 / 12.0);
      light += ribbonSpark.rgb * (t * t * t) * (t * t * t);
    }
  }
  light *= freshnessAt(f);
  if ((ribbonShape & Board) != 0) light += boardLight(p);
  return vec4(light * frame.look.z, 0.0);
}

#endif  // TRAIL_FRAGMENT
