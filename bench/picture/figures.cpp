// Figures of the picture, each beside its goal: framing, steadiness of the
// size, brightness, the two sides' colours, how far apart the looks are and
// how the game reads. Every artwork is drawn from a fixed seed, so two runs
// on the same collection and shader print the same figures.
//
//   picture_figures [--data DIR] [--shader FILE] [--games N] [--against FILE]
//
// --games N takes every n-th game so that at most N are measured (all by
// default); LUMITRACE_FIGURES="1 3" measures only those figures. --against
// adds to the cost figures the CPU a frame of another shader beside this
// one's, the two drawing by turns, which a busy machine disturbs far less
// than two separate runs.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <epoxy/gl.h>

#include "../cpu_time.hpp"
#include "artwork/artwork.hpp"
#include "base/random.hpp"
#include "collection/archive.hpp"
#include "render/egl_device.hpp"
#include "render/gl.hpp"
#include "render/image.hpp"
#include "support/artwork_access.hpp"

namespace {

using bench::processSeconds;
namespace fs = std::filesystem;

constexpr int Clear[3] = {3, 5, 9};  // the clear colour in the 8-bit target
constexpr int LitMargin = 8;         // a pixel is lit when a channel is this far above it
const char* const Looks[4] = {"Neon", "Wire", "Twin filament", "Calligraphy"};
const char* const Shapes[4] = {"Straight", "Piece-aware", "45° chamfer", "Rounded"};

struct Options {
  fs::path data = LUMITRACE_RESOURCES "/Data";
  fs::path shader = LUMITRACE_RESOURCES "/Trails.glsl";
  std::size_t games = 0;
  fs::path against;
};

// One context and renderer per target size.
struct Target {
  std::unique_ptr<LTREGLDevice> device;
  std::shared_ptr<LTRGL> gl;
};

const Options* options = nullptr;

Target& target(int width, int height) {
  static std::map<std::pair<int, int>, Target> targets;
  Target& t = targets[{width, height}];
  if (!t.device) {
    std::string error;
    t.device = LTREGLDevice::initWithSize(width, height, &error);
    if (t.device) t.gl = LTRGL::initWithDevice(t.device.get(), options->shader);
    if (!t.gl) {
      std::fprintf(stderr, "picture_figures: no renderer at %dx%d: %s\n", width, height,
                   error.c_str());
      std::exit(1);
    }
  }
  return t;
}

LTRImage picture(const std::shared_ptr<LTRArtwork>& artwork, const LTRFrame& frame, int width,
                 int height) {
  Target& t = target(width, height);
  auto commands = t.gl->renderArtwork(artwork, frame, t.device->framebuffer());
  commands->commit();
  return *t.device->readPixels();
}

int value(const std::uint8_t* p) {
  return std::max({p[0] - Clear[0], p[1] - Clear[1], p[2] - Clear[2], 0});
}
bool lit(const std::uint8_t* p) {
  return value(p) > LitMargin;
}

// The lit part of a picture: its box (pixels, inclusive) and size.
struct Box {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  std::int64_t count = 0;
};

Box litBox(const LTRImage& image) {
  Box box;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      if (!lit(image.pixel(x, y))) continue;
      box.left = std::min(box.left, x), box.right = std::max(box.right, x);
      box.top = std::min(box.top, y), box.bottom = std::max(box.bottom, y);
      ++box.count;
    }
  return box;
}

// The games measured: every one, or every n-th for at most `limit`.
struct Game {
  std::uint64_t index;
  std::shared_ptr<const LTRGame> game;
};

std::vector<Game> gamesOf(const LTRArchive& archive, std::size_t limit) {
  std::vector<Game> games;
  std::uint64_t step = limit && archive.count() > limit ? (archive.count() + limit - 1) / limit : 1;
  for (std::uint64_t i = 0; i < archive.count(); i += step)
    if (auto game = archive.gameAt(i)) games.push_back({i, game});
  return games;
}

// What a figure fixes of an artwork; the rest comes from the seed.
struct Fixed {
  int style = -1, shape = -1, palette = -1, shot = -1;
};

std::shared_ptr<LTRArtwork> artworkOf(const Game& g, std::uint64_t purpose, Fixed fixed = {}) {
  ltr::seedRandom(g.index * 1000 + purpose);
  LTRArtwork::Drawn drawn = LTRArtwork::draw(g.game->plies(), ltr::ShowSettings{}, nullptr);
  if (fixed.style >= 0) drawn.style = static_cast<ltr::Look>(fixed.style);
  if (fixed.shape >= 0) drawn.shape = static_cast<ltr::Shape>(fixed.shape);
  if (fixed.palette >= 0) drawn.palette = static_cast<std::uint64_t>(fixed.palette);
  if (fixed.shot >= 0) drawn.shot = static_cast<std::uint64_t>(fixed.shot);
  return LTRArtworkAccess::make(g.game, drawn);
}

void line(const char* figure, const std::string& measured, const char* goal, bool met) {
  std::printf("  %-44s %-34s goal %s%s\n", figure, measured.c_str(), goal, met ? "" : "  (missed)");
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
  char text[160];
  std::snprintf(text, sizeof text, pattern, a, b, c);
  return text;
}

// 1. Framing at moments of the drawing and the hold, every camera.
void framing(const std::vector<Game>& games) {
  const int W = 480, H = 270;
  const double fractions[] = {0.02, 0.05, 0.1, 0.2, 0.35, 0.5, 0.7, 0.85, 1.0};
  int moments = 0, filled = 0, centred = 0, inside = 0;
  double worstFill = 1e9, worstCentre = 0;
  std::string worstWhere;
  for (const Game& g : games) {
    for (int camera = 0; camera < 3; ++camera) {
      auto artwork = artworkOf(g, 1);
      std::vector<double> times;
      for (double f : fractions) times.push_back(f * artwork->duration());
      times.push_back(artwork->duration() + 6);
      for (double t : times) {
        LTRImage image = picture(artwork, artwork->frameAt(t, camera), W, H);
        Box box = litBox(image);
        if (box.count < 30) continue;  // nothing drawn yet
        ++moments;
        double across = (box.right - box.left + 1.0) / W, down = (box.bottom - box.top + 1.0) / H;
        double fill = std::max(down / 0.60, across / 0.45);
        double cx = (box.left + box.right + 1.0) / 2 / W, cy = (box.top + box.bottom + 1.0) / 2 / H;
        double off = std::max(std::abs(cx - 0.5), std::abs(cy - 0.5));
        filled += fill >= 1.0;
        centred += off <= 0.1;
        inside += box.left > 0 && box.top > 0 && box.right < W - 1 && box.bottom < H - 1;
        if (fill < worstFill) {
          worstFill = fill;
          worstWhere = "game " + std::to_string(g.index) + ", camera " + std::to_string(camera) +
                       format(", %.1f s", t);
        }
        worstCentre = std::max(worstCentre, off);
      }
    }
  }
  std::printf("1. Framing (%d moments: %zu games, 3 cameras, 10 moments each, %dx%d)\n", moments,
              games.size(), W, H);
  line("filling 60 % of the height or 45 % of the width",
       format("%.0f of %.0f moments", filled, moments), "all", filled == moments);
  line("  least fill (1 = the goal)", format("%.2f", worstFill) + " (" + worstWhere + ")", ">= 1",
       worstFill >= 1);
  line("centre within the middle fifth",
       format("%.0f of %.0f (worst %.3f off)", centred, moments, worstCentre), "all, <= 0.1",
       centred == moments);
  line("nothing lit on the screen's edge", format("%.0f of %.0f", inside, moments), "all",
       inside == moments);
}

// 2. The lit part's width frame by frame through a Cinematic showing.
void steadiness(const std::vector<Game>& games) {
  const int W = 480, H = 270;
  std::vector<Game> chosen;
  std::vector<Game> sorted = games;
  std::sort(sorted.begin(), sorted.end(),
            [](const Game& a, const Game& b) { return a.game->plies() < b.game->plies(); });
  for (double q : {0.1, 0.5, 0.95})
    chosen.push_back(sorted[static_cast<std::size_t>(q * (sorted.size() - 1))]);
  double worst = 0;
  int frames = 0, clipped = 0;
  std::string where;
  for (const Game& g : chosen) {
    for (int shot = 0; shot < 3; ++shot) {
      auto artwork = artworkOf(g, 2, {.shot = shot});
      int count = static_cast<int>((artwork->duration() + 3) * 30);
      int before = -1;
      LTRImage previous;
      for (int i = 0; i < count; ++i) {
        LTRImage image = picture(artwork, artwork->frameAt(i / 30.0, 0), W, H);
        Box box = litBox(image);
        if (box.count < 30) continue;
        ++frames;
        clipped += box.left == 0 || box.top == 0 || box.right == W - 1 || box.bottom == H - 1;
        int width = box.right - box.left + 1;
        if (before >= 0) {
          double change = std::abs(width - before) / static_cast<double>(W);
          if (change > worst) {
            worst = change;
            if (const char* dump = std::getenv("LUMITRACE_FIGURES_DUMP")) {
              LTRWritePNG(previous, fs::path(dump) / "before.png", nullptr);
              LTRWritePNG(image, fs::path(dump) / "after.png", nullptr);
            }
            where = "game " + std::to_string(g.index) + ", shot " + std::to_string(shot) +
                    format(", %.2f s", i / 30.0);
          }
        }
        before = width;
        previous = std::move(image);
      }
    }
  }
  std::printf("2. Steadiness (%d frames at 30 a second: 3 games, shots 0-2, Cinematic)\n", frames);
  line("largest change of the lit width in a frame",
       format("%.2f %% of the screen", 100 * worst) + " (" + where + ")", "<= 1 %", worst <= 0.01);
  line("frames with light on the edge", format("%.0f", clipped), "0", clipped == 0);
}

// 90th percentile and median of the lit pixels' values.
std::pair<int, int> percentiles(const LTRImage& image) {
  std::vector<int> counts(256, 0);
  std::int64_t n = 0;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (const std::uint8_t* p = image.pixel(x, y); lit(p))
        ++counts[std::max({p[0], p[1], p[2]})], ++n;
  auto at = [&](double q) {
    std::int64_t seen = 0;
    for (int v = 0; v < 256; ++v)
      if ((seen += counts[v]) >= q * n) return v;
    return 255;
  };
  return {at(0.9), at(0.5)};
}

// 3. Brightness of every look's finished picture on every game.
void brightness(const std::vector<Game>& games) {
  std::printf(
      "3. Brightness (finished pictures, 1920x1080, %zu games; value = brightest channel)\n",
      games.size());
  for (int look = 0; look < 4; ++look) {
    int least = 256, leastPlies = 0;
    std::vector<int> medians;
    for (const Game& g : games) {
      auto artwork = artworkOf(g, 3, {.style = look});
      LTRImage image = picture(artwork, artwork->frameAt(artwork->duration(), 0), 1920, 1080);
      auto [p90, median] = percentiles(image);
      medians.push_back(median);
      if (p90 < least) least = p90, leastPlies = static_cast<int>(g.game->plies());
    }
    std::sort(medians.begin(), medians.end());
    line((std::string(Looks[look]) + ": least 90th percentile").c_str(),
         format("%.0f (%.0f plies; median of medians %.0f)", least, leastPlies,
                medians[medians.size() / 2]),
         ">= 110", least >= 110);
  }
}

// CIELAB of an sRGB colour (0 ... 255 a channel), D65.
std::array<double, 3> lab(double r, double g, double b) {
  auto linear = [](double c) {
    c /= 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  double R = linear(r), G = linear(g), B = linear(b);
  double X = (0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.95047;
  double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
  double Z = (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.08883;
  auto f = [](double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116; };
  return {116 * f(Y) - 16, 500 * (f(X) - f(Y)), 200 * (f(Y) - f(Z))};
}

// The mean colour of the trails themselves: of the brightest quarter of the
// lit pixels, so that the dim rims of thin threads do not drag every colour
// towards black.
std::array<double, 3> meanColour(const LTRImage& image) {
  std::vector<const std::uint8_t*> pixels;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (lit(image.pixel(x, y))) pixels.push_back(image.pixel(x, y));
  std::sort(pixels.begin(), pixels.end(),
            [](const std::uint8_t* a, const std::uint8_t* b) { return value(a) > value(b); });
  pixels.resize((pixels.size() + 3) / 4);
  double sum[3] = {0, 0, 0};
  for (const std::uint8_t* p : pixels)
    for (int c = 0; c < 3; ++c) sum[c] += p[c];
  double n = static_cast<double>(std::max<std::size_t>(pixels.size(), 1));
  return {sum[0] / n, sum[1] / n, sum[2] / n};
}

// Lit pixels with a clipped channel, as a share of the lit pixels: in the
// whole picture, where trails cross or fold back on themselves; and where one
// segment is drawn alone (a sample of them, fresh and old), so where no other
// light adds to a strand's own.
std::pair<double, double> clipped(const std::shared_ptr<LTRArtwork>& artwork, int W, int H) {
  LTRFrame frame = artwork->frameAt(artwork->duration(), 2);
  auto count = [](const LTRImage& image, std::int64_t& lit, std::int64_t& full) {
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      const std::uint8_t* p = &image.rgba[i];
      if (!::lit(p)) continue;
      ++lit;
      full += p[0] == 255 || p[1] == 255 || p[2] == 255;
    }
  };
  std::int64_t lit = 0, all = 0, pairLit = 0, alone = 0;
  count(picture(artwork, frame, W, H), lit, all);
  auto segments = artwork->segments();
  std::size_t step = std::max<std::size_t>(1, segments.size() / 120);
  for (std::size_t i = 0; i < segments.size(); i += step) {
    std::vector<LTRTrailSegment> alone1 = {segments[i]};
    count(picture(LTRArtworkAccess::withSegments(*artwork, alone1), frame, W, H), pairLit, alone);
  }
  return {static_cast<double>(all) / std::max<std::int64_t>(lit, 1),
          static_cast<double>(alone) / std::max<std::int64_t>(pairLit, 1)};
}

// One side alone: the other side's colour weighs 0 (its alpha).
LTRImage sideAlone(const std::shared_ptr<LTRArtwork>& artwork, bool white, int W, int H) {
  Target& t = target(W, H);
  t.gl->setAdjustFrame([white](LTRFrame f) {
    (white ? f.secondary : f.primary).w = 0;
    return f;
  });
  LTRImage image = picture(artwork, artwork->frameAt(artwork->duration(), 2), W, H);
  t.gl->setAdjustFrame(nullptr);
  return image;
}

// 4. White's and Black's colours in every look and palette; clipped light.
void palettes(const std::vector<Game>& games) {
  const int W = 960, H = 540;
  std::vector<Game> sorted = games;
  std::sort(sorted.begin(), sorted.end(),
            [](const Game& a, const Game& b) { return a.game->plies() < b.game->plies(); });
  std::vector<Game> chosen = {sorted[sorted.size() / 4], sorted.back()};
  std::printf(
      "4. The sides' colours (mean colour of the brightest quarter of each side's lit\n"
      "   pixels, each side drawn alone, CIE76; %dx%d, games of %llu and %llu plies, Still camera, "
      "finished)\n",
      W, H, static_cast<unsigned long long>(chosen[0].game->plies()),
      static_cast<unsigned long long>(chosen[1].game->plies()));
  double leastAll = 1e9, clippedMost = 0, clippedSideMost = 0;
  for (int look = 0; look < 4; ++look) {
    std::string row;
    double least = 1e9;
    for (int palette = 0; palette < 6; ++palette) {
      for (const Game& g : chosen) {
        auto artwork = artworkOf(g, 4, {.style = look, .palette = palette});
        auto a = meanColour(sideAlone(artwork, true, W, H));
        auto b = meanColour(sideAlone(artwork, false, W, H));
        auto la = lab(a[0], a[1], a[2]), lb = lab(b[0], b[1], b[2]);
        double dE = std::hypot(la[0] - lb[0], la[1] - lb[1], la[2] - lb[2]);
        if (std::getenv("LUMITRACE_FIGURES_COLOURS"))
          std::fprintf(stderr, "look %d palette %d: %.0f %.0f %.0f / %.0f %.0f %.0f\n", look,
                       palette, a[0], a[1], a[2], b[0], b[1], b[2]);
        least = std::min(least, dE);
        if (palette == 0 || palette == 5) {
          auto [all, alone] = clipped(artwork, W, H);
          clippedMost = std::max(clippedMost, all);
          clippedSideMost = std::max(clippedSideMost, alone);
        }
        row += format(g.index == chosen[0].index ? " %.0f" : "/%.0f", dE);
      }
    }
    leastAll = std::min(leastAll, least);
    line((std::string(Looks[look]) + ": least ΔE (palettes 0-5, short/long:" + row + ")").c_str(),
         format("%.1f", least), ">= 40", least >= 40);
  }
  line("lit pixels with a clipped channel, most", format("%.2f %%", 100 * clippedMost),
       "(crossings)", true);
  line("  in segments drawn alone", format("%.2f %%", 100 * clippedSideMost), "<= 1 %",
       clippedSideMost <= 0.01);
}

// Mean difference of two pictures over the pixels lit in either, per channel.
double difference(const LTRImage& a, const LTRImage& b) {
  double sum = 0;
  std::int64_t n = 0;
  for (std::size_t i = 0; i < a.rgba.size(); i += 4) {
    if (!lit(&a.rgba[i]) && !lit(&b.rgba[i])) continue;
    for (int c = 0; c < 3; ++c) sum += std::abs(a.rgba[i + c] - b.rgba[i + c]);
    ++n;
  }
  return n ? sum / (3.0 * n) : 0;
}

// 5. How far apart the four looks are, as a preview and full screen.
void distinct(const std::vector<Game>& games) {
  std::vector<Game> chosen;
  for (std::size_t i = 0; i < games.size(); i += std::max<std::size_t>(1, games.size() / 6))
    chosen.push_back(games[i]);
  std::printf(
      "5. The looks apart (mean difference of the lit pixels, %zu games, finished, Still)\n",
      chosen.size());
  double least[2] = {1e9, 1e9};
  std::string rows[2];
  for (int size = 0; size < 2; ++size) {
    double pair[4][4] = {};
    for (const Game& g : chosen) {
      std::vector<LTRImage> looks;
      for (int look = 0; look < 4; ++look) {
        auto artwork = artworkOf(g, 5, {.style = look});
        LTRFrame frame = artwork->frameAt(artwork->duration(), 2);
        looks.push_back(size == 0 ? picture(artwork, frame, 320, 200)
                                  : picture(artwork, frame, 1920, 1080));
      }
      for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
          pair[i][j] += difference(looks[i], looks[j]) / chosen.size();
    }
    for (int i = 0; i < 4; ++i)
      for (int j = i + 1; j < 4; ++j) {
        least[size] = std::min(least[size], pair[i][j]);
        rows[size] += format(" %.0f", pair[i][j]);
      }
  }
  std::printf(
      "  pairs: Neon-Wire, -Twin, -Calligraphy, Wire-Twin, -Calligraphy, Twin-Calligraphy\n");
  line(("320x200, least pair (" + rows[0] + ")").c_str(), format("%.1f", least[0]), ">= 15",
       least[0] >= 15);
  line(("1920x1080, least pair (" + rows[1] + ")").c_str(), format("%.1f", least[1]), ">= 15",
       least[1] >= 15);
}

// The light of `segments` drawn alone as an artwork's trails.
std::int64_t lightOf(const std::shared_ptr<LTRArtwork>& base, std::vector<LTRTrailSegment> segments,
                     const LTRFrame& frame, int W, int H) {
  auto artwork = LTRArtworkAccess::withSegments(*base, std::move(segments));
  LTRImage image = picture(artwork, frame, W, H);
  std::int64_t sum = 0;
  for (std::size_t i = 0; i < image.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c) sum += std::max(0, image.rgba[i + c] - Clear[c]);
  return sum;
}

// 6. Captures, moves against rests, front against back.
void readability(const std::vector<Game>& games) {
  const int W = 960, H = 540;
  double capture = 0, moves = 0, depth = 0;
  int n = 0;
  for (std::size_t k = 0; k < games.size(); k += std::max<std::size_t>(1, games.size() / 8)) {
    const Game& g = games[k];
    auto artwork = artworkOf(g, 6, {.shape = 0});
    auto segments = artwork->segments();
    float plies = static_cast<float>(g.game->plies());
    LTRFrame frame = artwork->frameAt(artwork->duration(), 2);
    // Chain ends before the game's end are captures; the same segments with a
    // short continuation show the same trail without its mark.
    std::vector<LTRTrailSegment> ends, continued, rests, moving;
    for (std::size_t i = 0; i < segments.size(); ++i) {
      const LTRTrailSegment& s = segments[i];
      bool last = i + 1 == segments.size() || segments[i + 1].p0.w != s.p0.w;
      if (last && s.p1.y < plies) {
        ends.push_back(s);
        continued.push_back(s);
        // Not yet begun at the game's end: never drawn, but the trail goes on.
        LTRTrailSegment on = {s.p1, s.p1};
        on.p0.y = plies, on.p1.y = plies + 1;
        continued.push_back(on);
      }
      bool still = s.p0.x == s.p1.x && s.p0.z == s.p1.z;
      (still ? rests : moving).push_back(s);
    }
    if (ends.empty() || moving.empty()) continue;
    std::int64_t marked = lightOf(artwork, ends, frame, W, H);
    std::int64_t plain = lightOf(artwork, continued, frame, W, H);
    capture += static_cast<double>(marked) / std::max<std::int64_t>(plain, 1);
    // Light per unit of screen length is hard to have; per unit of trail
    // length in board units will do, with time weighed by the height.
    auto length = [&](const std::vector<LTRTrailSegment>& list) {
      double sum = 0, h = LTRArtworkAccess::drawn(*artwork).height / plies;
      for (auto& s : list)
        sum += std::hypot(s.p1.x - s.p0.x, (s.p1.y - s.p0.y) * h, s.p1.z - s.p0.z);
      return sum;
    };
    double restLight = lightOf(artwork, rests, frame, W, H) / length(rests);
    double moveLight = lightOf(artwork, moving, frame, W, H) / length(moving);
    moves += moveLight / restLight;
    // A trail at the board's edge in front of the time axis, then behind it.
    std::vector<LTRTrailSegment> edge;
    for (auto& s : segments)
      if (s.p0.w == 0) edge.push_back(s);  // the a1 rook's trail
    LTRFrame front = frame, back = frame;
    front.camera.y = 3.14159265f, back.camera.y = 0.0f;  // a1 towards the camera, then away
    double f = lightOf(artwork, edge, front, W, H), b = lightOf(artwork, edge, back, W, H);
    depth += f / std::max(b, 1.0);
    ++n;
  }
  std::printf("6. Reading the game (%d games, finished, Still, %dx%d)\n", n, W, H);
  line("light of captured trails' ends, marked / unmarked", format("%.2f", capture / n), "> 1.3",
       capture / n > 1.3);
  line("light per unit of length, moves / rests", format("%.2f", moves / n), "> 1.5",
       moves / n > 1.5);
  line("one trail in front / behind", format("%.2f", depth / n), "> 1.3", depth / n > 1.3);
}

// LUMITRACE_COST_ONLY="13 30" measures the cost of only those looks and
// shapes (look digit, shape digit): a quicker comparison.
bool costWanted(int look, int shape) {
  const char* only = std::getenv("LUMITRACE_COST_ONLY");
  if (!only) return true;
  char pair[3] = {static_cast<char>('0' + look), static_cast<char>('0' + shape), '\0'};
  return std::strstr(only, pair) != nullptr;
}

// The same Cinematic drawing by this shader and the other by turns, 30
// frames each, 7 turns: the least and the median CPU a frame of each.
void againstOther(const Game& longest, Target& t) {
  auto other = LTRGL::initWithDevice(t.device.get(), options->against);
  if (!other) {
    std::fprintf(stderr, "picture_figures: no renderer from %s\n", options->against.c_str());
    std::exit(1);
  }
  std::printf("Cost: CPU ms a frame by turns, least / median, this shader against %s\n",
              options->against.c_str());
  const int Turns = 7, Frames = 30;
  for (int look = 0; look < 4; ++look)
    for (int shape = 0; shape < 4; ++shape) {
      if (!costWanted(look, shape)) continue;
      auto artwork = artworkOf(longest, 7, {.style = look, .shape = shape});
      std::vector<double> ms[2];
      for (int turn = 0; turn < Turns; ++turn)
        for (int s = 0; s < 2; ++s) {
          LTRGL& gl = s == 0 ? *t.gl : *other;
          double before = 0;
          for (int i = -1; i < Frames; ++i) {  // the first frame makes the buffer
            if (i == 0) before = processSeconds();
            double at = artwork->duration() * ((std::max(i, 0) * 3 + turn) % 90) / 89.0;
            gl.renderArtwork(artwork, artwork->frameAt(at, 0), t.device->framebuffer())->commit();
            t.device->makeCurrent();
            glFinish();
          }
          ms[s].push_back(1000 * (processSeconds() - before) / Frames);
        }
      for (auto& v : ms) std::sort(v.begin(), v.end());
      std::printf("  %-14s %-12s %5.1f / %5.1f against %5.1f / %5.1f: %.2f / %.2f\n", Looks[look],
                  Shapes[shape], ms[0].front(), ms[0][Turns / 2], ms[1].front(), ms[1][Turns / 2],
                  ms[0].front() / ms[1].front(), ms[0][Turns / 2] / ms[1][Turns / 2]);
    }
}

// What a frame costs llvmpipe follows the fragments it shades: counted for
// the finished picture of the longest game in every look and shape.
void fragments(const std::vector<Game>& games) {
  const Game* longest = &games.front();
  for (const Game& g : games)
    if (g.game->plies() > longest->game->plies()) longest = &g;
  std::printf("Cost: fragments shaded a frame, 1920x1080, finished, game of %llu plies\n",
              static_cast<unsigned long long>(longest->game->plies()));
  Target& t = target(1920, 1080);
  GLuint query = 0;
  t.device->makeCurrent();
  glGenQueries(1, &query);
  // Draws the artwork at `at` and counts the fragments it shaded.
  auto drawCounted = [&](const std::shared_ptr<LTRArtwork>& artwork, double at) {
    auto commands = t.gl->renderArtwork(artwork, artwork->frameAt(at, 0), t.device->framebuffer());
    t.device->makeCurrent();
    glBeginQuery(GL_SAMPLES_PASSED, query);
    commands->commit();
    t.device->makeCurrent();
    glEndQuery(GL_SAMPLES_PASSED);
    GLuint64 count = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);
    return count;
  };
  for (int look = 0; look < 4; ++look) {
    std::string row;
    for (int shape = 0; shape < 4; ++shape) {
      if (!costWanted(look, shape)) continue;
      auto artwork = artworkOf(*longest, 7, {.style = look, .shape = shape});
      GLuint64 count = drawCounted(artwork, artwork->duration());
      row += std::string(" ") + Shapes[shape] + format(" %.2f M", count / 1e6);
    }
    std::printf("  %-14s%s\n", Looks[look], row.c_str());
  }
  // A Cinematic showing as the saver draws it: 90 frames through the drawing,
  // each committed and finished; the CPU of all the process's threads (set
  // LP_NUM_THREADS and pin the process to see a small machine) and the
  // fragments, both a frame.
  std::printf(
      "Cost: a Cinematic drawing of the same game, 90 frames, CPU ms / M fragments a frame\n");
  const int Frames = 90;
  for (int look = 0; look < 4; ++look) {
    std::string row;
    for (int shape = 0; shape < 4; ++shape) {
      if (!costWanted(look, shape)) continue;
      auto artwork = artworkOf(*longest, 7, {.style = look, .shape = shape});
      GLuint64 shaded = 0;
      double before = 0;
      for (int i = -1; i < Frames; ++i) {  // the first frame makes the buffer
        if (i == 0) before = processSeconds();
        double at = artwork->duration() * std::max(i, 0) / (Frames - 1);
        GLuint64 count = drawCounted(artwork, at);
        if (i >= 0) shaded += count;
      }
      double ms = 1000 * (processSeconds() - before) / Frames;
      row += std::string(" ") + Shapes[shape] + format(" %.1f / %.2f", ms, shaded / 1e6 / Frames);
    }
    std::printf("  %-14s%s\n", Looks[look], row.c_str());
  }
  if (!options->against.empty()) againstOther(*longest, t);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string_view name = argv[i];
    if (name == "--data")
      o.data = argv[i + 1];
    else if (name == "--shader")
      o.shader = argv[i + 1];
    else if (name == "--against")
      o.against = argv[i + 1];
    else if (name == "--games")
      o.games = static_cast<std::size_t>(std::atoi(argv[i + 1]));
    else {
      std::fprintf(stderr, "picture_figures: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  options = &o;
  auto archive = LTRArchive::initWithDirectory(o.data);
  if (!archive) {
    std::fprintf(stderr, "picture_figures: %s: not a game collection\n", o.data.c_str());
    return 1;
  }
  std::vector<Game> games = gamesOf(*archive, o.games);
  std::printf("Collection %s: %llu games, %zu measured; shader %s\n", o.data.c_str(),
              static_cast<unsigned long long>(archive->count()), games.size(), o.shader.c_str());
  const char* figures = std::getenv("LUMITRACE_FIGURES");  // e.g. "1 3"
  auto wanted = [&](char k) { return !figures || std::strchr(figures, k); };
  if (wanted('1')) framing(games);
  if (wanted('2')) steadiness(games);
  if (wanted('3')) brightness(games);
  if (wanted('4')) palettes(games);
  if (wanted('5')) distinct(games);
  if (wanted('6')) readability(games);
  if (wanted('c')) fragments(games);
  std::fflush(stdout);
  std::_Exit(0);  // the GL contexts go with the process
}
