#version 330 core
// Trails: every segment of an artwork's trails becomes a screen-facing ribbon
// of light that is added onto the target.
//
// Each ribbon is the segment blurred by the look's kernels: a bell across it
// and, along it, the matching soft edge at both ends, which adds up to one
// where two segments meet. So the ribbons of a trail add up to the blurred
// trail as a whole: no seams where segments meet, no beads at the corners.
// The vertex stage works out everything a ribbon's fragments share; the
// fragment stage only weighs its distance from the segment. It has no
// branches: a software renderer runs both sides of a branch for every pixel
// anyway, so what a ribbon lacks (a spark, a ring, board squares) is drawn
// with no light instead, and every part is kept as cheap as a pixel allows.
//
// What the picture tells: moves weigh more than rests, trails in front more
// than those behind, light fades with its age (more slowly in long games),
// and a captured piece's trail ends in a ring.
//
// Compiled once per stage with TRAIL_VERTEX or TRAIL_FRAGMENT defined; the
// renderer supplies main(), which calls trailVertex() and trailLight().

layout(std140) uniform TrailFrame {
  vec4 progress;     // target width, height (pixels), drawn up to (plies), plies
  vec4 camera;       // elevation, azimuth (radians), sway, height of the time axis
  vec4 primary;      // white's colour, rgb; a (1) weighs the side's light
  vec4 secondary;    // black's colour, rgb; a (1) weighs the side's light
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

// The most light one ribbon gives, a little below what the target holds, so
// that only trails that cross clip.
const float Full = 0.9;

// Light below half a level of an 8-bit target is not drawn.
const float Threshold = 0.5 / 255.0;

// The flat nib of Calligraphy, held at 40 degrees on the screen, and the
// direction across it.
const vec2 Nib = vec2(0.76604444, 0.64278761);
const vec2 NibAcross = vec2(-0.64278761, 0.76604444);

// Everything a ribbon's fragments share, as the vertex stage works it out.
// Pixels are those of the target (the part of the picture drawn) and
// colours are weighed by the draw's weight. A part the ribbon lacks has no
// light (a zero colour), never an unset value. What the fragments are handed
// is this, folded for them (see handOver()).
#ifdef TRAIL_VERTEX
#define RIBBON
// The segment's start on screen (xy, pixels), its length (z) and 1 / the
// length (w, 0 when it has none).
RIBBON vec4 ribbonStart;
// Its direction on screen (xy); the age exponent at both ends (zw).
RIBBON vec4 ribbonAxis;
// Each light's colour times gain (rgb). a: for the first light the ratio of
// the perspective divisors at the end and the start, for the others
// 1 / deviation (the first light's coordinates come from ribbonFirst).
RIBBON vec4 ribbonLights[3];
// The first light's coordinates (along, across) in its own units
// (deviations, or the nib's): a pixel q from the start is at
// (dot(xy, q), dot(zw, q) + ribbonShape.x), the segment's length there
// ribbonShape.y.
RIBBON vec4 ribbonFirst;
// See ribbonFirst (xy); 1 for rounded caps (z), 1 when the first light is
// the nib's ink (w).
RIBBON vec4 ribbonShape;
// The share of each light that never fades (xyz).
RIBBON vec4 ribbonFloors;
// The round light at the end, the front's spark or a captured trail's ring:
// colour times gain (rgb), radius (a, pixels).
RIBBON vec4 ribbonRound;
// Lights 1 and 2 beside the segment (xy, pixels); 1 / the round light's
// width (z).
RIBBON vec4 ribbonOffsets;
#endif

// What the fragments are handed, packed tight and folded so that each does
// the least: the software renderer pays for every value handed to a
// fragment, about as much as for a step of arithmetic, for every step on
// handed values as for one on its own, and more for every value a fragment
// reads from the frame record, so it reads none.
#ifdef TRAIL_VERTEX
#define HANDED flat out
#else
#define HANDED flat in
#endif
// The segment's start (0.zw): a pixel p is q = p - start from it, and
// dot(xy, q) along it (row 0) and across it (row 1); the length (1.z); 1 /
// the length (1.w, 0 when it has none). The first light's edge coordinate
// (row 2) and its across coordinate (row 3), dot(xy, q) + z, in its units as
// ease() and bell6() take them (q first, so that every part of a tiled
// picture works out its pixels exactly as the whole picture does); the
// round light's 1 / width, so scaled (2.w); the first light's length in
// edge units (3.w). A rounded ribbon's first light is at 1 along, length 1:
// it has no ends.
HANDED vec4 ribbonRows[4];
// The across scale of each light for bell6() (xyz; the first's scales the
// rounded caps' distance only), of the first light's own coordinate (w, 0
// for the nib's ink).
HANDED vec4 ribbonBells;
// Lights 1 and 2: their edge scale (xy), the edge's offset at the start (z)
// and at the end (w); a rounded ribbon's scale is 0 and its offsets 1, 0.
HANDED vec4 ribbonEdges;
// Where a rounded cap begins and ends along (xy, far out without caps);
// lights 1 and 2 beside the segment (zw, pixels).
HANDED vec4 ribbonBeside;
// The fade: 1 - r, r (r: the ratio of the perspective divisors at the end
// and the start), -(the age exponent's rise), -(its value at the start).
HANDED vec4 ribbonFade;
// Each light's fading share over its floor (xyz); 1 when the board square
// is lent (w).
HANDED vec4 ribbonFresh;
// Each light's colour times gain times floor (rgb) and its brightest channel
// (a).
HANDED vec4 ribbonTints[3];
// The round light: colour times gain (rgb), -radius in scaled widths (a).
HANDED vec4 ribbonRing;
// The board square, as lines: a pixel p is dot(n, p) + c pixels inside it,
// plus half a pixel for the soft edge. x, y, z, w of rows 0 ... 2: n.x,
// n.y, c of its four sides.
HANDED vec4 ribbonSquares[3];
// The squares' light (rgb); the most light one ribbon gives (a,
// above 0).
HANDED vec4 ribbonBoard;

// The board and the sparks at the fronts come in over the first ply (or the
// first 5 % of a long game) instead of all at once.
float fadeIn() {
  return smoothstep(0.0, 1.0, frame.progress.z / max(1.0, 0.05 * frame.progress.w));
}

// The soft edge of a blurred end, `x` deviations from it: a cubic, flat
// beyond 1.9 deviations, with edge(x) + edge(-x) = 1.
float edge(float x) { return smoothstep(-1.9, 1.9, x); }

// A bell `a` deviations from its centre, at t = 1 - a^2 / 12: t^6, a close
// and compact stand-in for the Gaussian.
float bell6(float t) {
  t = max(t, 0.0);
  float t3 = t * t * t;
  return t3 * t3;
}

#ifdef TRAIL_VERTEX

layout(location = 0) in vec4 p0;
layout(location = 1) in vec4 p1;

// The same segments, two points each, to see a segment's neighbours.
uniform samplerBuffer trailPoints;

// One strand of light: the segment blurred by a bell of deviation `sigma.x`
// pixels, `offset` pixels beside it, `gain` on its centre line, its colour
// moved `white` of the way to white, `floor` of it kept however old. A nib
// light is blurred by the flat nib instead: `sigma.x` along the nib,
// `sigma.y` across it.
struct Light {
  vec2 sigma;
  float offset;
  float gain;
  float white;
  float floor;
  bool nib;
};

// `colour` moved `share` of the way to a white as bright as it, so that a
// dim colour's hot core stays dim.
vec3 whiter(vec3 colour, float share) {
  return mix(colour, vec3(max(max(colour.r, colour.g), colour.b)), share);
}

int lookIndex() {
  float x = frame.look.x;
  return x >= 0.0 && x < 4.0 ? int(x) : Neon;
}

// One width unit: a thousandth of the target's height, scaled for long games.
float widthUnit() {
  float scale = frame.look.w > 0.0 ? min(frame.look.w, 4.0) : 1.0;
  return max(frame.progress.y, 1.0) * 0.001 * scale;
}

// A strand `sigma` pixels wide, filtered by the pixel's footprint (a box of
// one pixel widens the bell; its light is kept), so a thread thinner than a
// pixel neither vanishes between pixel centres nor flickers as it moves.
Light strand(float sigma, float offset, float gain, float white, float floor) {
  float filtered = sqrt(sigma * sigma + 1.0 / 12.0);
  return Light(vec2(filtered), offset, gain * sigma / filtered, white, floor, false);
}

// The lights of a look, for a width unit in pixels; `weight` is how much the
// segment counts (a move more than a rest, the front more than the back),
// and widens it a little. Every width and gap has a floor in pixels, so the
// looks stay apart in a small preview. Neon: a hot core in two glows; Wire:
// one crisp, bright thread; Twin filament: two fine threads with a dark gap
// between them; Calligraphy: a broad nib's stroke.
void lookLights(int look, float unit, float weight, out Light lights[3]) {
  float wide = mix(0.8, 1.1, weight);
  // Each light's deviation, offset, gain, share of white and floor, picked
  // first so that only three strands are made (a look with fewer has
  // strands of no light).
  vec3 sigma = vec3(1.0), offset = vec3(0.0), gain = vec3(0.0), white = vec3(0.0);
  vec3 floors = vec3(1.0);
  if (look == Wire) {
    sigma.xy = vec2(max(0.75 * unit * wide, 0.62), max(2.4 * unit, 1.3));
    gain.xy = vec2(1.25, 0.09 * weight);
    white.x = 0.12;
    floors.xy = vec2(0.8, 0.15);
  } else if (look == TwinFilament) {
    float fine = max(0.5 * unit * wide, 0.55);
    float apart = max(2.8 * unit * wide, 1.45);
    sigma.xy = vec2(fine);
    offset.xy = vec2(apart, -apart);
    gain.xy = vec2(1.35);
    white.xy = vec2(0.1);
    floors.xy = vec2(0.8);
  } else if (look == Calligraphy) {
    sigma.y = max(5.0 * unit, 2.0);
    gain.y = 0.06 * weight;
    floors.y = 0.15;
  } else {
    sigma = vec3(max(1.25 * unit * wide, 0.8), max(3.2 * unit * wide, 1.6), max(5.5 * unit, 2.6));
    gain = vec3(1.2, 0.44 * weight, 0.15 * weight);
    white.x = 0.06;
    floors = vec3(0.75, 0.25, 0.1);
  }
  for (int i = 0; i < 3; ++i) lights[i] = strand(sigma[i], offset[i], gain[i], white[i], floors[i]);
  if (look == Calligraphy)
    lights[0] = Light(vec2(max(4.4 * unit * wide, 2.4), max(0.6 * unit, 0.62)), 0.0, 1.05, 0.1,
                      0.75, true);
}

// The glow round the front of a growing trail: deviation (x), gain (y).
vec2 lookSpark(int look, float unit) {
  if (look == Wire) return vec2(max(2.2 * unit, 1.2), 0.5);
  if (look == TwinFilament) return vec2(max(3.0 * unit, 1.5), 0.45);
  if (look == Calligraphy) return vec2(max(3.0 * unit, 1.5), 0.4);
  return vec2(max(4.5 * unit, 2.0), 0.55);
}

// The deviation of a light in the screen direction `v`, pixels.
float deviation(Light light, vec2 v) {
  if (!light.nib) return light.sigma.x;
  return length(vec2(dot(v, Nib), dot(v, NibAcross)) * light.sigma);
}

// Light fades with its age behind the front, by half every half-life; a long
// game's half-life is longer, so that most of it does not sit at the floor:
// the exponent at `time`.
float ageExponent(float time) {
  float halfLife = frame.look.y > 0.0 ? frame.look.y : 8.0;
  halfLife *= max(frame.progress.w / 32.0, 1.0);
  return max(frame.progress.z - time, 0.0) / halfLife;
}

// Half the board's side: the sculpture stands on the board's squares.
const float BoardHalf = 4.0;
// Share of the view's shorter fit that what is drawn so far takes.
const float Fill = 0.9;
// Camera distance in radii of the whole sculpture's bounding sphere: a mild
// perspective.
const float Distance = 3.2;
// The framed height never falls below this share of the whole, so the
// camera eases back as the sculpture grows instead of lunging at its start.
const float LeastFramed = 0.27;

vec3 rotate(vec4 q, vec3 v) {
  vec3 t = 2.0 * cross(q.xyz, v);
  return v + q.w * t + cross(q.xyz, t);
}

vec4 unitQuaternion(vec4 q) {
  float length2 = dot(q, q);
  return length2 > 0.0 && length2 < 1e30 ? q * inversesqrt(length2) : vec4(0.0, 0.0, 0.0, 1.0);
}

float axisHeight() { return frame.camera.w > 0.0 ? min(frame.camera.w, 1e4) : 10.0; }

// The fraction of the game drawn.
float drawn() {
  float plies = max(frame.progress.w, 1.0);
  return clamp(frame.progress.z / plies, 0.0, 1.0);
}

// The camera: world to view space (the inspection turn, the azimuth about the
// time axis, the elevation, a slight roll by the sway), its distance from the
// pivot, the pixels per board unit at that depth, and the screen offset that
// centres what is drawn.
struct Camera {
  mat3 view;
  float away;
  float scale;
  vec2 shift;
  float pivot;  // height of the pivot on the time axis, board units
  float ply;    // height of a ply on the time axis, board units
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

// The screen box (lo, hi, in units at the pivot's depth) of the board's box
// up to `top` on the time axis, seen from the camera.
vec4 boxOnScreen(Camera camera, float top) {
  vec2 lo = vec2(1e9), hi = vec2(-1e9);
  for (int i = 0; i < 8; ++i) {
    vec3 corner = vec3((i & 1) != 0 ? BoardHalf : -BoardHalf, (i & 2) != 0 ? top : 0.0,
                       (i & 4) != 0 ? BoardHalf : -BoardHalf);
    vec3 v = camera.view * (corner - vec3(0.0, camera.pivot, 0.0));
    vec2 s = v.xy * camera.away / max(camera.away - v.z, 1e-3);
    lo = min(lo, s);
    hi = max(hi, s);
  }
  return vec4(lo, hi);
}

// What is drawn so far fills the target whatever its aspect, the camera angle
// and the turn: the fit takes the box of the board up to the drawn height (its
// eight corners, each in its own perspective, which never degenerate), and
// centres the box of what is drawn. The framed height eases from a quarter of
// the whole to all of it as the trails grow, so the camera pulls back
// smoothly.
Camera makeCamera() {
  Camera camera;
  camera.view = viewRotation();
  vec2 size = max(frame.progress.xy, vec2(1.0));
  float h = axisHeight();
  float p = drawn();
  float framed = h * sqrt(LeastFramed * LeastFramed + (1.0 - LeastFramed * LeastFramed) * p * p);
  camera.pivot = 0.5 * framed;
  camera.away = Distance * sqrt(0.25 * h * h + 2.0 * BoardHalf * BoardHalf);
  camera.ply = h / max(frame.progress.w, 1.0);
  vec4 fit = boxOnScreen(camera, framed);
  vec4 shown = boxOnScreen(camera, h * p);
  vec2 scales = size / max(fit.zw - fit.xy, vec2(1e-3));
  float zoom = frame.zoom.x > 0.0 ? min(frame.zoom.x, 100.0) : 1.0;
  camera.scale = Fill * min(scales.x, scales.y) * zoom;
  camera.shift = -0.5 * (shown.xy + shown.zw);
  return camera;
}

// A point of the sculpture (board units, time in plies) on screen: pixels
// (xy), its perspective divisor (z) and its depth towards the camera (w, -1
// at the back of the board's box, 1 at its front). One division: what
// depends only on the frame is worked out once a draw, but a division is
// slow for every vertex.
vec4 viewToScreen(vec3 v, Camera camera) {
  float w = max(camera.away - v.z, 0.05 * camera.away) * (1.0 / camera.away);
  vec2 at = v.xy * (1.0 / w) + camera.shift;
  float depth = clamp(v.z * (1.0 / (BoardHalf * 1.4142136)), -1.0, 1.0);
  return vec4(0.5 * frame.progress.xy + at * camera.scale, w, depth);
}

// The same from the point itself.
vec4 toScreen(vec3 p, Camera camera) {
  return viewToScreen(camera.view * vec3(p.x, p.y * camera.ply - camera.pivot, p.z), camera);
}

// How far a light shows from a segment `span` deviations long at brightness
// `gain`, in deviations: where it falls below the threshold. The nib's ink
// ends at 1.25 deviations.
float visible(float gain, float span, bool nib) {
  float peak = gain * (edge(0.5 * span) - edge(-0.5 * span));
  if (peak <= Threshold) return 0.0;
  return nib ? 1.25 : sqrt(12.0 * (1.0 - pow(Threshold / peak, 1.0 / 6.0)));
}

// The first light's coordinates for the fragments: a strand's in its
// deviations, or the nib's units for its ink (along the segment as the nib
// sees it, and across).
void firstLightFrame(Light light, vec2 along, vec2 across, float span) {
  if (!light.nib) {
    float inverse = 1.0 / light.sigma.x;
    ribbonFirst = vec4(along, across) * inverse;
    ribbonShape.xy = vec2(-light.offset * inverse, span * inverse);
    return;
  }
  vec2 toAlong = Nib / light.sigma.x, toAcross = NibAcross / light.sigma.y;
  vec2 segment = vec2(dot(toAlong, along), dot(toAcross, along)) * span;
  float length = sqrt(dot(segment, segment));
  vec2 u = length > 1e-6 ? segment / length : vec2(1.0, 0.0);
  vec2 row0 = u.x * toAlong + u.y * toAcross, row1 = u.x * toAcross - u.y * toAlong;
  ribbonFirst = vec4(row0, row1);
  ribbonShape.xy = vec2(0.0, length);
}

// How far the nib's ink reaches from the segment in pixels (before, beyond,
// across): its stroke is the parallelogram of the first light's frame from
// -1.9 to the length + 1.9 along (where its ends fade) and 1.25 across, whose
// ends are slanted as the nib sees the segment. The first light's frame
// (`ribbonFirst`) is the nib's.
vec3 inkReach(vec2 along, vec2 across) {
  float a = max(abs(dot(ribbonFirst.xy, along)), 1e-6);
  float b = dot(ribbonFirst.xy, across);
  float side = 1.25 / max(abs(dot(ribbonFirst.zw, across)), 1e-6);
  float ends = (1.9 + abs(b) * side) / a;
  return vec3(ends, ends, side);
}

// The ribbon's lights, handed to the fragments, and how far they reach from
// the segment in pixels: before its start (x), beyond its end (y), across it
// (z). `brightness` bounds the fade and the weight; rounded ends need no
// blurred length. A blurred end has no light beyond 1.9 deviations.
vec3 ribbonLightsAndReach(vec2 along, vec2 across, float span, float brightness, float weight,
                          float youth, bool rounded, bool front, vec3 colour) {
  int look = lookIndex();
  float unit = widthUnit();
  Light lights[3];
  lookLights(look, unit, weight, lights);
  vec3 reach = vec3(0.0);
  firstLightFrame(lights[0], along, across, span);
  for (int i = 0; i < 3; ++i) {
    float sigmaAlong = deviation(lights[i], along);
    float sigmaAcross = deviation(lights[i], across);
    float gain = lights[i].gain * weight;
    // Only as far as the light shows at the newest end: an old trail's glows
    // have faded, and so has the reach of its ribbon.
    float fresh = lights[i].floor + (1.0 - lights[i].floor) * youth;
    float r = visible(gain * fresh * brightness, rounded ? 1e3 : span / sigmaAlong, lights[i].nib);
    float ends = (rounded ? r : min(r, 1.9)) * sigmaAlong;
    vec3 mine = vec3(vec2(ends), abs(lights[i].offset) + r * sigmaAcross);
    if (r > 0.0) reach = max(reach, lights[i].nib ? inkReach(along, across) : mine);
    vec3 tint = gain * whiter(colour, lights[i].white);
    ribbonLights[i] = vec4(r > 0.0 ? tint : vec3(0.0), 1.0 / lights[i].sigma.x);
    if (i > 0) ribbonOffsets[i - 1] = lights[i].offset;
    ribbonFloors[i] = lights[i].floor;
  }
  vec2 spark = lookSpark(look, unit);
  ribbonRound = vec4(front ? spark.y * whiter(colour, 0.3) * fadeIn() : vec3(0.0), 0.0);
  ribbonOffsets.zw = vec2(1.0 / spark.x, 0.0);
  if (front) {
    // Round the end, so on a short segment also before its start.
    float sparkReach = visible(spark.y * brightness, 1e3, false) * spark.x;
    reach = max(reach, vec3(sparkReach - span, sparkReach, sparkReach));
  }
  return reach;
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
  // Directions from -90 degrees on in steps of 30, so no vertex works out a
  // sine: a cap of 6 triangles takes every one, of 2 every third.
  const vec2 turns[7] = vec2[7](vec2(0.0, -1.0), vec2(0.5, -0.8660254), vec2(0.8660254, -0.5),
                                vec2(1.0, 0.0), vec2(0.8660254, 0.5), vec2(0.5, 0.8660254),
                                vec2(0.0, 1.0));
  int step = caps == 6 ? 1 : 3;
  // The polygon holds the half disc: 1 / cos of half a slice.
  float radius = caps == 6 ? 1.0352762 : 1.4142136;
  return turns[min((triangle + corner - 1) * step, 6)] * radius;
}

// The board square's corners on screen, in turn round it, and its centre
// on the board.
vec2 squareCorners[4];
vec2 squareCentre;
// Its centre in view space and a step along the board's x and z there, to
// place points of the board near it with a division each.
vec3 squareView;
// The outward unit normal of each side, from corner k to k + 1.
vec2 squareNormals[4];

// The first segment of each piece lights one light square of the board: a
// piece on a light square its own, one on a dark square the light square of
// its file that no piece stands on (the first rank's the fourth, the
// second's the third, and so for the other side), so the 32 pieces light
// every light square once. One square a ribbon keeps the triangle that
// holds it small: a third of a triangle holding two was dark. Its corners
// on screen.
bool boardSquares(vec4 start, Camera camera) {
  int file = int(floor(start.x + 4.0)), rank = int(floor(start.z + 4.0));
  if (start.y != 0.0) return false;
  int lit = rank;
  if ((file + rank) % 2 == 0) {
    bool white = start.w < 16.0;
    if (white ? rank > 1 : rank < 6) return false;
    lit = white ? 3 - rank : 11 - rank;
  }
  squareCentre = start.xz + vec2(0.0, float(lit - rank));
  squareView = camera.view * vec3(squareCentre.x, -camera.pivot, squareCentre.y);
  vec3 x = 0.5 * camera.view[0], z = 0.5 * camera.view[2];
  squareCorners[0] = viewToScreen(squareView - x - z, camera).xy;
  squareCorners[1] = viewToScreen(squareView + x - z, camera).xy;
  squareCorners[2] = viewToScreen(squareView + x + z, camera).xy;
  squareCorners[3] = viewToScreen(squareView - x + z, camera).xy;
  vec2 e0 = squareCorners[1] - squareCorners[0];
  vec2 e1 = squareCorners[2] - squareCorners[1];
  float winding = e0.x * e1.y - e0.y * e1.x < 0.0 ? -1.0 : 1.0;
  for (int k = 0; k < 4; ++k) {
    vec2 e = squareCorners[(k + 1) % 4] - squareCorners[k];
    squareNormals[k] = vec2(e.y, -e.x) * (winding * inversesqrt(max(dot(e, e), 1e-6)));
  }
  return true;
}

// The square's sides for the fragments (either winding), each moved out by
// half a pixel: a pixel's light is how far it lies inside the nearest side,
// up to one. Without a square every pixel lies outside.
void squareSides(bool board) {
  vec3 sides[4];  // along the file, then across it
  for (int k = 0; k < 4; ++k) {
    vec2 from = squareCorners[k], n = -squareNormals[k];
    // In the target's pixels: a part of the picture starts at zoom.yz.
    vec3 side = board ? vec3(n, 0.5 - dot(n, from - frame.zoom.yz)) : vec3(0.0, 0.0, -1.0);
    sides[k % 2 == 0 ? 2 + k / 2 : k / 2] = side;
  }
  ribbonSquares[0] = vec4(sides[0].x, sides[1].x, sides[2].x, sides[3].x);
  ribbonSquares[1] = vec4(sides[0].y, sides[1].y, sides[2].y, sides[3].y);
  ribbonSquares[2] = vec4(sides[0].z, sides[1].z, sides[2].z, sides[3].z);
}

// `extent` (along from, to, across from, to; pixels from `a`) grown to hold
// the board square.
vec4 withSquares(vec4 extent, vec2 a, vec2 along, vec2 across) {
  for (int i = 0; i < 4; ++i) {
    vec2 q = squareCorners[i] - a;
    vec2 f = vec2(dot(q, along), dot(q, across));
    extent = vec4(min(extent.x, f.x - 1.0), max(extent.y, f.x + 1.0), min(extent.z, f.y - 1.0),
                  max(extent.w, f.y + 1.0));
  }
  return extent;
}

// The quad whose sides run along the board square's, each moved out to hold
// the square and a pixel round it and the box from `extent` (as in
// withSquares): on screen the square is seldom lined up with its ribbon, so
// this hugs it where the ribbon's box would not. Its corners in turn and its
// area in pixels, or a huge area when it does not come out a quad.
float squareHull(vec4 extent, vec2 a, vec2 along, vec2 across, out vec2 hull[4]) {
  vec2 box[4] = vec2[4](a + along * extent.x + across * extent.z,
                        a + along * extent.y + across * extent.z,
                        a + along * extent.y + across * extent.w,
                        a + along * extent.x + across * extent.w);
  vec3 sides[4];  // outward normal (xy) and how far out the side lies (z)
  for (int k = 0; k < 4; ++k) {
    vec2 from = squareCorners[k], n = squareNormals[k];
    float far = dot(n, from) + 1.0;
    for (int j = 0; j < 4; ++j) far = max(far, dot(n, box[j]));
    sides[k] = vec3(n, far);
  }
  bool quad = true;
  for (int k = 0; k < 4; ++k) {
    vec3 u = sides[(k + 3) % 4], v = sides[k];
    float det = u.x * v.y - u.y * v.x;
    quad = quad && abs(det) > 1e-3;
    hull[k] = vec2(u.z * v.y - u.y * v.z, u.x * v.z - u.z * v.x) * (1.0 / det);
  }
  // Sides moved far out can cut a corner off: then it is not a quad.
  for (int k = 0; k < 4; ++k) {
    vec3 u = sides[(k + 1) % 4], v = sides[(k + 2) % 4];
    quad = quad && dot(u.xy, hull[k]) <= u.z + 0.01 && dot(v.xy, hull[k]) <= v.z + 0.01;
  }
  vec2 d0 = hull[2] - hull[0], d1 = hull[3] - hull[1];
  return quad ? 0.5 * abs(d0.x * d1.y - d0.y * d1.x) : 1e30;
}

// Corner `i` (0 ... 2) of the right triangle that holds the box from `lo` to
// `hi`: legs twice the box's sides, so its long side passes the far corner.
vec2 holdingCorner(int i, vec2 lo, vec2 hi) {
  vec2 legs = 2.0 * (hi - lo);
  return lo + (i == 1 ? vec2(legs.x, 0.0) : i == 2 ? vec2(0.0, legs.y) : vec2(0.0));
}

// A triangle on the board that holds the square, twice its area, on screen
// and grown by the soft edge's pixel on every side. Its area in pixels, or 0
// when it is too thin to grow.
float squaresTriangle(Camera camera, out vec2 t[3]) {
  // The square's first corner and the points two squares on from it.
  vec2 p[3] = vec2[3](
      squareCorners[0], viewToScreen(squareView + 1.5 * camera.view[0] - 0.5 * camera.view[2], camera).xy,
      viewToScreen(squareView - 0.5 * camera.view[0] + 1.5 * camera.view[2], camera).xy);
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
    t[i] = vec2(u.z * v.y - u.y * v.z, u.x * v.z - u.z * v.x) * (1.0 / det);
  }
  vec2 a = t[1] - t[0], b = t[2] - t[0];
  return 0.5 * abs(a.x * b.y - a.y * b.x);
}

// The start of segment `i`; past either end, one of no piece that began
// long ago.
vec4 segmentStart(int i) {
  bool inside = i >= 0 && 2 * i < textureSize(trailPoints);
  return inside ? texelFetch(trailPoints, 2 * max(i, 0)) : vec4(0.0, -1e30, 0.0, -1.0);
}

// A side's colour as drawn. Two colours that differ mostly in lightness (a
// white and a grey) are pushed further apart, the darker one dimmed and its
// own tint deepened, so that the sides stay apart once the light has faded.
vec3 sideColour(bool white) {
  vec3 mine = white ? frame.primary.rgb : frame.secondary.rgb;
  vec3 other = white ? frame.secondary.rgb : frame.primary.rgb;
  float m = max(max(mine.r, mine.g), mine.b), o = max(max(other.r, other.g), other.b);
  float hue = length(mine / max(m, 1e-3) - other / max(o, 1e-3));
  float luma = dot(mine, vec3(0.2126, 0.7152, 0.0722));
  float otherLuma = dot(other, vec3(0.2126, 0.7152, 0.0722));
  if (luma >= otherLuma) return mine;
  float apart = smoothstep(0.0, 0.5, hue);
  vec3 richer = clamp(luma + (mine - luma) * mix(3.2, 1.0, apart), 0.0, 1.0);
  return richer * mix(0.12, 1.0, apart);
}

// How much a segment counts: a move across the board fully, a piece standing
// still less; and the same again for depth, the back of the board dimmer.
float moveShare(vec4 start, vec4 finish) {
  float rise = (finish.y - start.y) * axisHeight() / max(frame.progress.w, 1.0);
  float travel = length(finish.xz - start.xz);
  return smoothstep(0.15, 0.6, travel / max(travel + rise, 1e-6));
}

// The ribbon's values folded for its fragments: every constant factor and
// offset they would apply, the segment's start, the floors and the rounded
// caps go into the values, so each fragment does the least.
void handOver() {
  const float Twelfth = 0.28867513;  // 1 / sqrt(12): bell6()'s scale
  const float Edge = 1.0 / 3.8;      // edge()'s scale
  vec2 at = ribbonStart.xy, u = ribbonAxis.xy;
  float span = ribbonStart.z;
  bool rounded = ribbonShape.z > 0.0, inked = ribbonShape.w > 0.0;
  ribbonRows[0] = vec4(u, at);
  ribbonRows[1] = vec4(-u.y, u.x, span, ribbonStart.w);
  vec3 along = vec3(ribbonFirst.xy * Edge, 0.5);
  // The nib's ink takes twice its across coordinate (see ink in trailLight()).
  float acrossScale = inked ? 2.0 : Twelfth;
  ribbonRows[2] = vec4(rounded ? vec3(0.0, 0.0, 1.0) : along, ribbonOffsets.z * Twelfth);
  ribbonRows[3] = vec4(vec3(ribbonFirst.zw, ribbonShape.x) * acrossScale,
                       rounded ? 1.0 : ribbonShape.y * Edge);
  vec2 sigmas = vec2(ribbonLights[1].a, ribbonLights[2].a);  // 1 / deviation
  float first2 = inked ? 0.0 : dot(ribbonFirst.xy, ribbonFirst.xy);
  ribbonBells = vec4(vec3(first2, sigmas * sigmas) * (1.0 / 12.0), inked ? 0.0 : 1.0);
  ribbonEdges = rounded ? vec4(0.0, 0.0, 1.0, 0.0) : vec4(sigmas * Edge, 0.5, 0.5);
  ribbonBeside = vec4(rounded ? vec2(0.0, span) : vec2(-1e30, 1e30), ribbonOffsets.xy);
  float r = max(ribbonLights[0].a, 1e-6);
  // A segment of no length is as old as its end. (Light 2^-100 is none, and
  // the fragments' power of two needs its exponent above -126.)
  bool none = ribbonStart.w == 0.0;
  vec2 ages = min(ribbonAxis.zw, 100.0);
  ribbonFade = vec4(1.0 - r, r, none ? 0.0 : ages.x - ages.y, -(none ? ages.y : ages.x));
  vec3 floors = max(ribbonFloors.xyz, 1e-6);
  ribbonFresh = vec4((1.0 - floors) / floors, ribbonFloors.w);
  // (Each tint is a whiter of the ribbon's one colour, so all have their
  // brightest in the same channel: the most of their sum is the sum of their
  // most.)
  for (int i = 0; i < 3; ++i) {
    vec3 tint = ribbonLights[i].rgb * floors[i];
    ribbonTints[i] = vec4(tint, max(max(tint.r, tint.g), tint.b));
  }
  ribbonRing = vec4(ribbonRound.rgb, -ribbonRound.a * ribbonRows[2].w);
  ribbonBoard.a = max(ribbonBoard.a, 1e-30);
}

vec4 trailVertex() {
  float now = frame.progress.z;
  vec4 start = p0, finish = p1;
  // The segments run trail after trail. A segment not begun yet lends its
  // two triangles to the board square of the next trail's first segment,
  // which then draws only its ribbon: the square gets a quad of its own
  // size, not a share of a larger one. Early in a drawing, when the board is
  // large on the screen, most segments have not begun.
  vec4 following = segmentStart(gl_InstanceID + 1);
  bool begun = start.y < now;
  bool lends = !begun && following.y == 0.0 && following.y < now;
  bool lent = start.y == 0.0 && !(segmentStart(gl_InstanceID - 1).y < now);
  if (!begun && !lends) return vec4(2.0, 2.0, 2.0, 1.0);  // nothing to draw
  bool front = finish.y >= now;
  // (The trail ends with this segment when the next is another piece's.)
  bool taken = finish.y <= now && finish.y < frame.progress.w && following.w != start.w;
  if (finish.y > now && begun) finish = mix(start, finish, (now - start.y) / (finish.y - start.y));

  Camera camera = makeCamera();
  vec4 a = toScreen(start.xyz, camera);
  vec4 b = toScreen(finish.xyz, camera);
  vec2 ab = b.xy - a.xy;
  float span = sqrt(dot(ab, ab));
  vec2 along = span > 1e-3 ? ab / span : vec2(1.0, 0.0);
  vec2 across = vec2(-along.y, along.x);

  int caps = frame.look.x == 6.0 ? 6 : frame.look.x == 5.0 ? 2 : 0;
  bool white = start.w < 16.0;
  vec4 side = white ? frame.primary : frame.secondary;
  vec3 colour = sideColour(white);
  float move = moveShare(start, finish);
  float near = 0.5 + 0.25 * (a.w + b.w);  // 0 at the back, 1 at the front
  float weight = mix(0.45, 1.0, move) * mix(0.75, 1.0, near);
  float newest = ageExponent(finish.y);
  float sideWeight = clamp(side.a, 0.0, 1.0);
  float brightness = clamp(frame.look.z, 0.0, 1.0) * sideWeight;
  vec3 reach =
      ribbonLightsAndReach(along, across, span, brightness, weight, exp2(-newest), caps > 0, front,
                           colour);
  bool inked = lookIndex() == Calligraphy;
  // The board's light squares at the foot of the sculpture: a faint, cool
  // blend of the two colours, faded in as the drawing begins and as the
  // board is seen edge-on, where its squares would pile up into one line.
  // Squares too faint to show are not drawn at all.
  float facing = abs((camera.view * vec3(0.0, 1.0, 0.0)).z);
  vec3 tone = mix(0.5 * (frame.primary.rgb + frame.secondary.rgb), vec3(0.55, 0.65, 0.85), 0.6);
  float w = frame.look.z;  // the draw's weight
  vec3 squaresTone = BoardGain * fadeIn() * smoothstep(0.06, 0.3, facing) * tone * w;
  bool board = boardSquares(lends ? following : start, camera) &&
               max(max(squaresTone.r, squaresTone.g), squaresTone.b) > Threshold;
  if (lends && !board) return vec4(2.0, 2.0, 2.0, 1.0);

  // A captured piece's trail ends in a ring, which flashes as it is taken.
  float ring = 0.0;
  if (taken) {
    float unit = widthUnit();
    float since = (now - finish.y) / max(1.5, 0.012 * frame.progress.w);
    float flash = exp2(-2.0 * since);
    ring = max(4.5 * unit, 2.6) * (1.0 + 0.3 * flash);
    // (It takes the place of the spark when the trail ends just now.)
    ribbonRound = vec4(whiter(colour, 0.15 + 0.45 * flash) * (0.75 + 0.6 * flash) *
                           mix(0.7, 1.0, near),
                       ring);
    ribbonOffsets.z = 1.0 / max(0.9, 0.22 * ring);
  }

  int end;
  vec2 corner = ribbonCorner(gl_VertexID, max(caps, 1), end);
  vec2 pixel;
  bool squaresLit = board, squaresOnly = false;
  if (gl_VertexID < 6) {
    // Blurred ends (and a front's glow) reach beyond the segment; rounded
    // ones are the caps' job.
    float before = caps == 0 ? reach.x : 0.0;
    float beyond = caps == 0 || front ? reach.y : 0.0;
    vec4 extent = vec4(-before, span + beyond, -reach.z, reach.z);
    if (taken) {
      float outer = ring + max(1.2, 0.3 * ring) * 3.0;
      extent = vec4(min(extent.x, span - outer), max(extent.y, span + outer),
                    min(extent.z, -outer), max(extent.w, outer));
    }
    bool joined = board && !lent && !lends;
    vec4 joint = joined ? withSquares(extent, a.xy, along, across) : extent;
    vec2 squares[3], hull[4];
    float squaresArea = board && !lent && caps == 0 ? squaresTriangle(camera, squares) : 0.0;
    // A lent square's quad is the square and a pixel round it.
    vec2 inside = 0.25 * (squareCorners[0] + squareCorners[1] + squareCorners[2] + squareCorners[3]);
    float hullArea = lends || joined ? squareHull(lends ? vec4(0.0) : extent,
                                                  lends ? inside : a.xy, along, across, hull)
                                     : 1e30;
    // A long ribbon with the squares far beside it makes a large rectangle of
    // mostly dark pixels. Then each gets a triangle of its own: the first the
    // ribbon's light, the second the squares'. Otherwise the quad that holds
    // both is the smaller of the ribbon's box and one along the square's sides.
    vec2 sides = vec2(extent.y - extent.x, extent.w - extent.z);
    float jointArea = (joint.y - joint.x) * (joint.w - joint.z);
    bool apart = squaresArea > 0.0 && 2.0 * sides.x * sides.y + squaresArea < jointArea;
    bool hugged = !apart && hullArea < jointArea;
    squaresOnly = lends;
    vec2 hullCorner = hull[corner.x == 0.0 ? (corner.y < 0.0 ? 0 : 3) : (corner.y < 0.0 ? 1 : 2)];
    if (lends && hullArea < 1e30) {
      pixel = hullCorner;
    } else if (lends) {  // a square all but edge-on: its triangle, if any
      pixel = squaresArea > 0.0 && gl_VertexID < 3 ? squares[gl_VertexID] : inside;
    } else if (apart && gl_VertexID < 3) {
      vec2 c = holdingCorner(gl_VertexID, extent.xz, extent.yw);
      pixel = a.xy + along * c.x + across * c.y;
      squaresLit = false;
    } else if (apart) {
      pixel = squares[gl_VertexID - 3];
      squaresOnly = true;
    } else if (hugged) {
      pixel = hullCorner;
    } else {
      pixel = a.xy + along * mix(joint.x, joint.y, corner.x) +
              across * mix(joint.z, joint.w, 0.5 + 0.5 * corner.y);
    }
  } else {
    float outward = end == 0 ? -1.0 : 1.0;
    pixel = (end == 0 ? a.xy : b.xy) + (along * outward * corner.x + across * corner.y) * reach.z;
    pixel = lends ? vec2(-1e4) : pixel;
  }

  ribbonBoard = vec4(squaresLit ? squaresTone : vec3(0.0), Full * w);
  squareSides(squaresLit);
  // A lent square is still weighed in the ribbon's limit on light, as when
  // both were drawn together, but its light is left to the lender.
  ribbonFloors.w = board && lent ? 1.0 : 0.0;
  ribbonStart = vec4(a.xy - frame.zoom.yz, span, span > 1e-3 ? 1.0 / span : 0.0);
  ribbonAxis = vec4(along, ageExponent(start.y), newest);
  ribbonShape.zw = vec2(caps > 0 ? 1.0 : 0.0, inked ? 1.0 : 0.0);
  // A lender, or the squares' own triangle, draws no ribbon.
  float lit = squaresOnly ? 0.0 : sideWeight * w;
  for (int i = 0; i < 3; ++i) ribbonLights[i].rgb *= lit;
  ribbonLights[0].a = b.z / a.z;
  ribbonRound.rgb *= lit;
  handOver();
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

// edge() at x = 3.8 (t - 0.5): the cubic on [0, 1], with ease(t) + ease(1 - t)
// = 1.
float ease(float t) {
  t = clamp(t, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

// 2^e for e from -100 to 0: a cubic on the fraction (within 9e-5 of it,
// relative), the whole part put into the exponent's bits; far cheaper than
// exp2() here.
float power2(float e) {
  float whole = floor(e), part = e - whole;
  float m = 1.0 + part * (0.69511679 + part * (0.22764499 + part * 0.07706704));
  return intBitsToFloat(floatBitsToInt(m) + (int(whole) << 23));
}

// Each light is a bell across (at rounded caps: of the distance to the
// segment) times the soft edges at both ends along; the first light may be
// the nib's stroke instead, ink with a crisp, smooth edge across. The
// lights are limited across the ribbon before the ends blend into the next
// segment's, then the round light and the board square are added.
vec4 trailLight() {
  vec2 p = gl_FragCoord.xy;
  vec2 q = p - ribbonRows[0].zw;
  float x = dot(ribbonRows[0].xy, q);
  float y = dot(ribbonRows[1].xy, q);
  float beyond = x - ribbonRows[1].z;
  float capped = x - clamp(x, ribbonBeside.x, ribbonBeside.y);
  float capped2 = capped * capped;
  // 2^-age at the nearest point of the segment, the perspective undone.
  float s = clamp(x * ribbonRows[1].w, 0.0, 1.0);
  float t = s / (ribbonFade.y + s * ribbonFade.x);
  vec3 fresh = ribbonFresh.xyz * power2(t * ribbonFade.z + ribbonFade.w) + 1.0;
  float x0 = dot(ribbonRows[2].xy, q) + ribbonRows[2].z;
  float y0 = dot(ribbonRows[3].xy, q) + ribbonRows[3].z;
  // ease(2.5 - |y0|) is 1 wherever a strand's bell is not 0.
  float ink = ease(2.5 - abs(y0));
  vec2 y12 = y - ribbonBeside.zw;
  vec3 across = vec3(bell6(1.0 - y0 * y0 * ribbonBells.w - capped2 * ribbonBells.x) * ink,
                     bell6(1.0 - (y12.x * y12.x + capped2) * ribbonBells.y),
                     bell6(1.0 - (y12.y * y12.y + capped2) * ribbonBells.z));
  vec2 start = x * ribbonEdges.xy + ribbonEdges.z, end = beyond * ribbonEdges.xy + ribbonEdges.w;
  vec3 along = vec3(ease(x0) - ease(x0 - ribbonRows[3].w), ease(start.x) - ease(end.x),
                    ease(start.y) - ease(end.y));
  vec3 a = fresh * across, b = a * along;
  float most = a.x * ribbonTints[0].a + a.y * ribbonTints[1].a + a.z * ribbonTints[2].a;
  vec3 light = ribbonTints[0].rgb * b.x + ribbonTints[1].rgb * b.y + ribbonTints[2].rgb * b.z;
  float full = ribbonBoard.a;
  light *= full / max(most, full);
  // The front's spark, or the ring round a captured end.
  float round = sqrt(beyond * beyond + y * y) * ribbonRows[2].w + ribbonRing.a;
  light += ribbonRing.rgb * bell6(1.0 - round * round);
  vec4 inside = ribbonSquares[0] * p.x + ribbonSquares[1] * p.y + ribbonSquares[2];
  float square = clamp(min(min(inside.x, inside.y), min(inside.z, inside.w)), 0.0, 1.0);
  light += ribbonBoard.rgb * square;
  float brightest = max(max(light.r, light.g), light.b);
  return vec4(light * (full / max(brightest, full)) - ribbonBoard.rgb * (square * ribbonFresh.w),
              0.0);
}

#endif  // TRAIL_FRAGMENT
