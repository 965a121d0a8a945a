#include "game/effects/fx_list.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/config/death_config.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "ecs/registry.hpp"
#include "game/combat/blast_damage.hpp"
#include "game/combat/blast_terrain.hpp"
#include "game/effects/blast_body_step.hpp"
#include "game/effects/effect_services.hpp"
#include "game/effects/particle_spawners.hpp"
#include "world/components/context_records.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

constexpr std::int32_t kOffMap = 127;
constexpr std::int32_t kSparkSprite = 250;
constexpr std::int32_t kSparkKind = 6;
constexpr std::uint32_t kSplinterCountSite = 0x62772;
constexpr std::uint32_t kSplinterSites[4] = {0x62188, 0x62192, 0x6219F, 0x621B7};
constexpr std::int32_t kRawMask = 0xFFFFF;

bool water_class(std::int32_t c) { return c == 9 || c == 38 || c == 39 || c == 40 || c == 42; }

std::int32_t landing_class(const World& world, std::int32_t x, std::int32_t y) {
  if (x < 0 || y < 0) return kOffMap;
  return dos_map_class(world, x >> 4, y >> 4);
}

int palette_of(std::uint8_t team) { return team >= 2 && team <= 4 ? team - 1 : 0; }

void sparks(World& world, int n, std::int32_t x, std::int32_t y) {
  for (int i = 0; i < n; ++i) spawn_fx_particles(world, x, y, 1, kSparkSprite, kSparkKind, false);
}

struct Landing {
  World& world;
  std::int32_t x;  // the projected battlefield point
  std::int32_t y;
  std::int32_t fallback;

  void blast(std::int32_t damage, bool fireball, bool quiet) const {
    BlastArgs a;
    a.x = x + 16;
    a.y = y + 26;
    a.damage = damage;
    a.fireball = fireball;
    a.fallback_team = static_cast<std::int8_t>(fallback);
    a.items = true;
    a.quiet = quiet;
    blast_damage(world, a);
  }
};

void ground_burst(World& world, std::int32_t x, std::int32_t y, std::uint8_t team) {
  Registry& r = world.registry;
  TerrainFxRow row{};
  terrain_fx_row(row, world.terrain_index);
  const Entity e = r.create();
  r.emplace<Transform>(e, Transform{x, y});
  r.emplace<DeathEffect>(e, DeathEffect{0.0f, 2.0f / 17.5f, 0, 24, 0.0f, 1.0f});
  r.emplace<DeathFxSprite>(e, DeathFxSprite{row[6]});
  r.emplace<OwnerTeam>(e, OwnerTeam{team});
  Sprite sprite;
  if (DSprites* bank = native_sprite_bank()) sprite.texture = bank->texture(row[6], palette_of(team));
  sprite.z = cfg::death.z_debris;
  r.emplace<Sprite>(e, sprite);
}

void splinter(World& world, std::int32_t sx, std::int32_t sy, int k, std::uint32_t e) {
  std::uint32_t d[4];
  for (int i = 0; i < 4; ++i) d[i] = dos_fx_random(world, kSplinterSites[i]);
  const std::uint32_t c = d[0], l = d[1], h = d[2], j = d[3];
  BlastBody b;
  b.base_x = sx + 8;
  b.base_y = sy + 16;
  b.vx = static_cast<std::int32_t>((l & 15) + (h & 7)) - 12;
  b.vy = static_cast<std::int32_t>(((l >> 8) & 15) + ((h >> 8) & 7)) - 12;
  b.vz = -static_cast<std::int32_t>(j & 7) - 4;
  b.gravity_countdown = 1;
  b.life = 200;
  b.frame = static_cast<std::int32_t>(c & 3);
  b.sprite_base = k < static_cast<int>((e & 3) | 4) ? 2492 : 2500;
  b.frame_count = 6;
  b.gravity_period = 2;
  b.frame_delay = 0;
  b.frame_delay_counter = 0;
  b.spin = 0;
  b.angle = 0;
  b.friction = 1;
  b.turning = 0;
  b.kind = 1;
  b.team = 1;
  b.bounce = 0;
  b.pool_slot = -1;
  Registry& r = world.registry;
  const Entity piece = r.create();
  r.emplace<BlastBody>(piece, b);
  r.emplace<Transform>(piece, Transform{sx + 168, sy + 116});
  Sprite sprite;
  if (DSprites* bank = native_sprite_bank()) sprite.texture = bank->texture(b.sprite_base | b.frame, 0);
  sprite.z = cfg::death.z_debris;
  r.emplace<Sprite>(piece, sprite);
}

void linger(BlastBody& b) {
  b.kind = 3;
  b.life = 21;
  b.frame = 0;
  b.sprite_base = 457;
  b.frame_count = 8;
  b.frame_delay = 2;
  b.frame_delay_counter = 2;
  b.spin = 0;
  b.vz = -5;
  b.z = -1;
}

// The pictures the walk has asked the sprite bank for, by sprite and palette: a battle's particles
// show a few dozen pictures over and over, and the bank's own look-up costs several times this one.
// The bank hands out the same texture and width for a sprite every time, so a remembered answer is
// the answer it would give.
class PictureMemo {
 public:
  struct Picture {
    SDL_Texture* texture;
    std::int32_t width;
  };

  explicit PictureMemo(DSprites* bank) : bank_(bank) {}
  DSprites* bank() const { return bank_; }

  const Picture& get(std::int32_t index, int palette) {
    Entry& entry = entries_[static_cast<std::uint32_t>(index ^ (palette << 6)) % kEntries];
    if (entry.index != index || entry.palette != palette) {
      entry.index = index;
      entry.palette = palette;
      entry.picture = Picture{bank_->texture(index, palette), bank_->width(index)};
    }
    return entry.picture;
  }

 private:
  static constexpr std::size_t kEntries = 128;
  struct Entry {
    std::int32_t index = 0;
    int palette = -1;  // no entry
    Picture picture{};
  };
  DSprites* bank_;
  std::array<Entry, kEntries> entries_{};
};

// What the flight of a particle reads besides its own three components. The walk fetches it once
// and again after every landing or removal (a landing may change the World); flight alone changes
// none of it.
struct FlightContext {
  std::int32_t map_width = 0;  // pixels; 0 when the map has no grid
  std::int32_t map_height = 0;
  DSprites* bank = nullptr;
  const FactoryViewport* view = nullptr;
  PictureMemo* pictures = nullptr;  // of `bank` when not null

  FlightContext(const World& world, PictureMemo* memo)
      : bank(native_sprite_bank()), view(world.registry.ctx().find<FactoryViewport>()) {
    if (world.nav_grid.width > 0 && world.nav_grid.height > 0) {
      map_width = 16 * world.nav_grid.width;
      map_height = 16 * world.nav_grid.height;
    }
    if (memo != nullptr && memo->bank() == bank) pictures = memo;
  }

  PictureMemo::Picture picture(std::int32_t index, int palette) const {
    if (pictures != nullptr) return pictures->get(index, palette);
    return PictureMemo::Picture{bank->texture(index, palette), bank->width(index)};
  }
  SDL_Texture* texture(std::int32_t index, int palette) const {
    return pictures != nullptr ? pictures->get(index, palette).texture : bank->texture(index, palette);
  }
};

// The picture and the point of a flying particle drawn at `scale`; it never changes the particle.
// Inlined into the walk, which otherwise reloads its own state after the call on every particle.
[[gnu::always_inline]] inline void place(const FlightContext& fc, Sprite& sprite, Transform& t, const BlastBody& b, ScreenPoint at,
                                         float scale) {
  if (fc.bank != nullptr) {
    const PictureMemo::Picture picture = fc.picture(b.sprite_base + b.frame, palette_of(b.team));
    sprite.texture = picture.texture;
    const auto w = static_cast<float>(picture.width);
    const auto o = static_cast<std::int32_t>(std::trunc(w / 2.0f - scale * w / 2.0f));
    t = Transform{at.x + o, at.y + o};
  } else {
    t = Transform{at.x, at.y};
  }
}

// The drawing of a flying particle: it grows with its height when it turns.
[[gnu::always_inline]] inline void draw(const FlightContext& fc, Sprite& sprite, Transform& t, const BlastBody& b, ScreenPoint at) {
  const float scale = b.turning != 0 ? 1.0f + static_cast<float>(((-b.z) >> 3) & 31) / 16.0f : 1.0f;
  sprite.scale = scale;
  sprite.rotation = static_cast<float>(b.angle) * 360.0f / 256.0f;
  place(fc, sprite, t, b, at, scale);
}

// Kind 6 sparks show only inside the factory view; the view never changes how they move.
void draw_spark(const FlightContext& fc, Sprite& sprite, const BlastBody& b, ScreenPoint at) {
  const FactoryViewport* view = fc.view;
  const bool shown = view == nullptr || (at.x > view->x && at.x < view->x + view->w && at.y > view->y && at.y < view->y + view->h);
  if (!shown) {
    sprite.texture = nullptr;
    sprite.scale = 1.0f;
    sprite.rotation = 0.0f;
    return;
  }
  const std::int32_t height = (-b.z) >> 5;
  const std::int32_t band = (height & 4) != 0 ? 4 : height & 3;
  if (fc.bank != nullptr) sprite.texture = fc.texture(kSparkSprite + b.frame + 4 * band, 0);
}

enum class Flight { kFlies, kLeavesTheMap, kLands };

// The flight part of a particle's tick. Inline: the walk runs it for up to 2,000 particles a pass;
// only the drawing with a sprite bank calls out.
inline Flight fly(const FlightContext& fc, BlastBody& body, Transform& transform, Sprite& sprite, ScreenPoint at) {
  if (body.life <= 0) {
    --body.life;
    return Flight::kLands;
  }
  if (fc.map_width > 0 && (at.x < -32 || at.y < -32 || at.x >= fc.map_width || at.y >= fc.map_height)) {
    return Flight::kLeavesTheMap;
  }
  const std::int32_t kind = body.kind;
  if (kind == 12 || kind == 13) transform = Transform{at.x, at.y};
  if (kind == kSparkKind) draw_spark(fc, sprite, body, at);
  // Every particle steps as visible: what one player looks at must not change the frame and the
  // angle, which picks the fallback team of a landing blast.
  if (!blast_body_step(body, true)) return Flight::kLands;
  if (kind != kSparkKind && kind != 12 && kind != 13) draw(fc, sprite, transform, body, at);
  return Flight::kFlies;
}

// Four particles fly at once on the common road: alive, in the air after the step, on the map,
// on a frame inside their strip and projected without 64-bit numerators. Each gets exactly what
// `fly` gives it: the same integer steps lane by lane, the same double division, and the drawing's
// float operations in the same order (divisions, a product and a sum that never meet as a
// multiply-add); a spark is drawn from its record before the step and a spray placed at its
// projected point, lane by lane, as `fly` does. False, with nothing written, when one of the four
// is off that road; they then take `fly` one by one.
#if defined(__SSE2__)
static_assert(offsetof(BlastBody, base_x) == 0 && offsetof(BlastBody, x) == 8 && offsetof(BlastBody, z) == 16 &&
                  offsetof(BlastBody, gravity_countdown) == 32 && offsetof(BlastBody, frame_count) == 48 &&
                  offsetof(BlastBody, spin) == 64 && offsetof(BlastBody, angle) == 68 && offsetof(BlastBody, friction) == 72 &&
                  offsetof(BlastBody, turning) == 73 && offsetof(BlastBody, kind) == 76,
              "the four-wide flight reads a record's first 80 bytes as twenty 32-bit fields");

// Rows of four records become columns of four fields, and back.
inline void transpose(__m128i (&r)[4]) {
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]);
  const __m128i t1 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i t2 = _mm_unpackhi_epi32(r[0], r[1]);
  const __m128i t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t1);
  r[1] = _mm_unpackhi_epi64(t0, t1);
  r[2] = _mm_unpacklo_epi64(t2, t3);
  r[3] = _mm_unpackhi_epi64(t2, t3);
}

inline __m128i set1(std::int32_t v) { return _mm_set1_epi32(v); }

// The low 32 bits of each product, as the scalar multiply wraps.
inline __m128i mul32(__m128i a, std::int32_t k) {
  const __m128i kk = set1(k);
  const __m128i even = _mm_mul_epu32(a, kk);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), kk);
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)), _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline __m128i pick(__m128i take, __m128i yes, __m128i no) {
  return _mm_or_si128(_mm_and_si128(take, yes), _mm_andnot_si128(take, no));
}

// a <= b as unsigned 32-bit numbers.
inline __m128i unsigned_at_most(__m128i a, __m128i b) {
  const __m128i bias = set1(INT32_MIN);
  return _mm_xor_si128(_mm_cmpgt_epi32(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias)), set1(-1));
}

// Truncated quotients of four numerators by four divisors, through doubles as `dos_fx_project`.
inline __m128i quotients(__m128i numerators, __m128i divisors) {
  const __m128i n_high = _mm_shuffle_epi32(numerators, _MM_SHUFFLE(1, 0, 3, 2));
  const __m128i d_high = _mm_shuffle_epi32(divisors, _MM_SHUFFLE(1, 0, 3, 2));
  const __m128i low = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(numerators), _mm_cvtepi32_pd(divisors)));
  const __m128i high = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(n_high), _mm_cvtepi32_pd(d_high)));
  return _mm_unpacklo_epi64(low, high);
}

inline bool fly_four(const FlightContext& fc, BlastBody* const (&body)[4], Transform* const (&transform)[4], Sprite* const (&sprite)[4]) {
  constexpr int kBlocks = 5;
  __m128i f[4 * kBlocks];
  for (int block = 0; block < kBlocks; ++block) {
    __m128i r[4];
    for (int k = 0; k < 4; ++k) r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(body[k]) + block);
    transpose(r);
    for (int k = 0; k < 4; ++k) f[4 * block + k] = r[k];
  }
  enum : int { kBaseX, kBaseY, kX, kY, kZ, kVx, kVy, kVz, kGravity, kLife, kFrame, kSprite, kCount, kPeriod, kDelay, kDelayCounter, kSpin, kAngle, kFlags, kKind };
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = set1(1);

  // Projection, as dos_fx_project.
  const __m128i b = _mm_sub_epi32(f[kY], set1(471));
  const __m128i c = _mm_add_epi32(f[kZ], set1(256));
  const __m128i depth = _mm_add_epi32(_mm_srai_epi32(mul32(c, 493), 10), _mm_srai_epi32(mul32(b, -898), 10));
  const __m128i lateral = _mm_sub_epi32(_mm_srai_epi32(mul32(b, 493), 10), _mm_srai_epi32(mul32(c, -898), 10));
  const __m128i d = pick(_mm_cmpeq_epi32(_mm_and_si128(depth, set1(-2)), zero), one, depth);
  __m128i common = _mm_and_si128(unsigned_at_most(_mm_add_epi32(f[kX], set1(8388606)), set1(16777214)),
                                 unsigned_at_most(_mm_add_epi32(lateral, set1(8388607)), set1(16777214)));
  const __m128i at_x = _mm_add_epi32(quotients(_mm_slli_epi32(_mm_sub_epi32(f[kX], one), 8), d), _mm_add_epi32(f[kBaseX], set1(160)));
  const __m128i at_y = _mm_add_epi32(quotients(_mm_slli_epi32(lateral, 8), d), _mm_add_epi32(f[kBaseY], set1(100)));

  // The common road.
  common = _mm_and_si128(common, _mm_cmpgt_epi32(f[kLife], zero));
  if (fc.map_width > 0) {
    const __m128i inside = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(at_x, set1(-33)), _mm_cmpgt_epi32(at_y, set1(-33))),
                                         _mm_and_si128(_mm_cmplt_epi32(at_x, set1(fc.map_width)), _mm_cmplt_epi32(at_y, set1(fc.map_height))));
    common = _mm_and_si128(common, inside);
  }
  const __m128i count = f[kCount];
  const __m128i next = _mm_add_epi32(f[kFrame], one);
  common = _mm_and_si128(common, _mm_and_si128(_mm_cmpgt_epi32(count, zero), unsigned_at_most(next, count)));
  const __m128i z = _mm_add_epi32(f[kZ], f[kVz]);
  common = _mm_and_si128(common, _mm_cmplt_epi32(z, one));
  if (_mm_movemask_ps(_mm_castsi128_ps(common)) != 0xF) return false;

  alignas(16) std::int32_t x[4];
  alignas(16) std::int32_t y[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(x), at_x);
  _mm_store_si128(reinterpret_cast<__m128i*>(y), at_y);
  // Sparks and sprays are not drawn after the step: a spark takes its picture from the record
  // before it, and a spray stands at the projected point.
  // Without a view and a sprite bank a spark's drawing changes nothing.
  const bool spark_pictures = fc.view != nullptr || fc.bank != nullptr;
  bool drawn[4];
  for (int k = 0; k < 4; ++k) {
    const std::int32_t kind = body[k]->kind;
    drawn[k] = kind != kSparkKind && kind != 12 && kind != 13;
    if (kind == kSparkKind && spark_pictures) draw_spark(fc, *sprite[k], *body[k], ScreenPoint{x[k], y[k]});
    if (kind == 12 || kind == 13) *transform[k] = Transform{x[k], y[k]};
  }

  // One step, as blast_body_step on a visible particle that stays in the air.
  const __m128i delay = f[kDelayCounter];
  const __m128i flags = f[kFlags];
  const __m128i turning = _mm_and_si128(flags, set1(0xFF00));
  f[kLife] = _mm_sub_epi32(f[kLife], one);
  f[kFrame] = pick(_mm_cmpeq_epi32(delay, zero), pick(_mm_cmpeq_epi32(next, count), zero, next), f[kFrame]);
  f[kAngle] = pick(_mm_cmpeq_epi32(turning, set1(0x100)), _mm_and_si128(_mm_add_epi32(f[kAngle], f[kSpin]), set1(255)), f[kAngle]);
  f[kDelayCounter] = pick(_mm_cmplt_epi32(delay, one), f[kDelay], _mm_sub_epi32(delay, one));
  f[kX] = _mm_add_epi32(f[kX], f[kVx]);
  f[kY] = _mm_add_epi32(f[kY], f[kVy]);
  f[kZ] = z;
  const __m128i tick = _mm_cmplt_epi32(f[kGravity], one);
  f[kGravity] = pick(tick, f[kPeriod], _mm_sub_epi32(f[kGravity], one));
  const __m128i drag = _mm_andnot_si128(_mm_cmpeq_epi32(_mm_and_si128(flags, set1(0xFF)), zero), tick);
  for (const int v : {kVx, kVy}) {
    const __m128i toward_zero = _mm_sub_epi32(_mm_cmpgt_epi32(f[v], zero), _mm_cmpgt_epi32(zero, f[v]));
    f[v] = _mm_add_epi32(f[v], _mm_and_si128(toward_zero, drag));
  }
  f[kVz] = _mm_sub_epi32(f[kVz], tick);
  for (int block = 0; block < kBlocks; ++block) {
    __m128i r[4] = {f[4 * block], f[4 * block + 1], f[4 * block + 2], f[4 * block + 3]};
    transpose(r);
    for (int k = 0; k < 4; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(body[k]) + block, r[k]);
  }

  // The drawing, as `draw`.
  const __m128i height = _mm_and_si128(_mm_srai_epi32(_mm_sub_epi32(zero, z), 3), set1(31));
  const __m128 grown = _mm_add_ps(_mm_set1_ps(1.0f), _mm_div_ps(_mm_cvtepi32_ps(height), _mm_set1_ps(16.0f)));
  const __m128 flat = _mm_castsi128_ps(_mm_cmpeq_epi32(turning, zero));
  alignas(16) float scale[4];
  alignas(16) float rotation[4];
  _mm_store_ps(scale, _mm_or_ps(_mm_andnot_ps(flat, grown), _mm_and_ps(flat, _mm_set1_ps(1.0f))));
  _mm_store_ps(rotation, _mm_div_ps(_mm_mul_ps(_mm_cvtepi32_ps(f[kAngle]), _mm_set1_ps(360.0f)), _mm_set1_ps(256.0f)));
  for (int k = 0; k < 4; ++k) {
    if (!drawn[k]) continue;
    sprite[k]->scale = scale[k];
    sprite[k]->rotation = rotation[k];
    place(fc, *sprite[k], *transform[k], *body[k], ScreenPoint{x[k], y[k]}, scale[k]);
  }
  return true;
}
#else
inline bool fly_four(const FlightContext&, BlastBody* const (&)[4], Transform* const (&)[4], Sprite* const (&)[4]) { return false; }
#endif

// A particle that ended its flight: what its kind does where it lands. Out of line, as few
// particles land in any one pass.
[[gnu::noinline]] bool land_particle(World& world, Entity e, const BlastBody& body, ScreenPoint at);

}  // namespace

bool run_fx_list(World& world, Entity e) {
  Registry& r = world.registry;
  if (!r.valid(e)) return false;
  BlastBody* body = r.try_get<BlastBody>(e);
  Transform* t = r.try_get<Transform>(e);
  Sprite* sprite = r.try_get<Sprite>(e);
  if (body == nullptr || t == nullptr || sprite == nullptr) return false;
  return run_fx_list(world, e, *body, *t, *sprite);
}

bool run_fx_list(World& world, Entity e, BlastBody& body, Transform& transform, Sprite& sprite) {
  const ScreenPoint at = dos_fx_project(body);
  switch (fly(FlightContext(world, nullptr), body, transform, sprite, at)) {
    case Flight::kFlies:
      return true;
    case Flight::kLeavesTheMap:
      world.registry.destroy(e);
      return false;
    case Flight::kLands:
      break;
  }
  return land_particle(world, e, body, at);
}

void run_fx_pool(World& world) {
  Registry& r = world.registry;
  DosFxPool* pool = r.ctx().find<DosFxPool>();
  if (pool == nullptr) return;
  // The three storages are fetched once (a particle has all three, so without one there is none):
  // landings may add components and so move component values, but never the storages themselves.
  // The slot list is read afresh each time, as a landing can grow it.
  Storage<BlastBody>* bodies = r.find_storage<BlastBody>();
  Storage<Transform>* transforms = r.find_storage<Transform>();
  Storage<Sprite>* sprites = r.find_storage<Sprite>();
  if (bodies == nullptr || transforms == nullptr || sprites == nullptr) return;
  // Flight writes the three components through their packed arrays: taking an array raises the
  // storage's write count once, as a look-up per particle would have, and the arrays are taken
  // again after every landing or removal, which may move the values and may have looked at the
  // write counts in between.
  struct Arrays {
    BlastBody* bodies;
    Transform* transforms;
    Sprite* sprites;
  };
  const auto take = [&] {
    return Arrays{bodies->components().data(), transforms->components().data(), sprites->components().data()};
  };
  Arrays a = take();
  // Without a sprite bank there is nothing to remember.
  std::optional<PictureMemo> pictures;
  if (DSprites* bank = native_sprite_bank()) pictures.emplace(bank);
  PictureMemo* const memo = pictures ? &*pictures : nullptr;
  FlightContext fc(world, memo);
  // The next four particles in slot order fly together when all four take the common road: a
  // flight reads and writes only its own particle, so four at once give what one after another
  // gives. Otherwise they go one by one; after a landing or removal, which may change anything, the
  // rest of the four are gathered again.
  std::size_t i = 0;
  while (i < pool->slots.size()) {
    std::size_t slot[4];
    Entity entity[4];
    BlastBody* body[4];
    Transform* transform[4];
    Sprite* sprite[4];
    int n = 0;
    for (; n < 4 && i < pool->slots.size(); ++i) {
      const Entity e = pool->slots[i];
      if (e == kNullEntity) continue;
      if (!bodies->contains(e) || !transforms->contains(e) || !sprites->contains(e)) continue;
      slot[n] = i;
      entity[n] = e;
      body[n] = &a.bodies[bodies->index_of(e)];
      transform[n] = &a.transforms[transforms->index_of(e)];
      sprite[n] = &a.sprites[sprites->index_of(e)];
      ++n;
    }
    if (n == 4 && fly_four(fc, body, transform, sprite)) [[likely]] continue;
    for (int k = 0; k < n; ++k) {
      const ScreenPoint at = dos_fx_project(*body[k]);
      const Flight flight = fly(fc, *body[k], *transform[k], *sprite[k], at);
      if (flight == Flight::kFlies) continue;
      if (flight == Flight::kLeavesTheMap) {
        r.destroy(entity[k]);
      } else {
        land_particle(world, entity[k], *body[k], at);
      }
      a = take();
      fc = FlightContext(world, memo);
      i = slot[k] + 1;
      break;
    }
  }
}

namespace {

bool land_particle(World& world, Entity e, const BlastBody& body, ScreenPoint at) {
  Registry& r = world.registry;
  const std::int32_t sx = at.x - 160;
  const std::int32_t sy = at.y - 100;

  // Landing. The particle's record is copied: the blasts below make particles of their own.
  const BlastBody p = body;
  const std::int32_t k = landing_class(world, at.x, at.y);
  const bool water = water_class(k);
  const int m = std::clamp(world.fx_detail, 0, 3);
  const Landing land{world, at.x, at.y, (p.angle & 3) + 1};
  switch (p.kind) {
    case 0:
      if (water) {
        if (in_sound_viewport(r, at.x, at.y)) play_dos_fx_sound(r, 9);
        land.blast(0, true, true);
      } else {
        ground_burst(world, at.x, at.y, p.team);
      }
      break;
    case 2: {
      if (water) {
        if (in_sound_viewport(r, at.x, at.y) && claim_dos_sound_gate(world, 0, false)) play_dos_fx_sound(r, 8);
        land.blast(16, true, true);
        break;
      }
      const std::int32_t base = p.sprite_base & kRawMask;
      const bool q = base == 3592 || base == 3540;
      if (q && in_sound_viewport(r, at.x, at.y)) play_dos_fx_sound(r, 11);
      land.blast(127, true, q);
      const int n = 4 << m;
      spawn_destroyed_fx(world, ScreenPoint{at.x, at.y}, 1, -1, n);
      sparks(world, n, sx + 8, sy + 16);
      if (!r.valid(e) || !r.all_of<BlastBody>(e)) return false;
      linger(r.get<BlastBody>(e));
      return true;
    }
    case 4:
    case 8: {
      const std::uint32_t count_draw = dos_fx_random(world, kSplinterCountSite);
      if (world.particles_blocked == 0) {
        const int last = static_cast<int>(count_draw & 3) + 2 * m + 5;
        for (int piece = 0; piece <= last; ++piece) {
          if (live_particle_count(r) >= particle_cap(world)) break;
          splinter(world, sx, sy, piece, count_draw);
        }
      }
      break;
    }
    case 5:
      land.blast(50, false, false);
      sparks(world, 2 << m, sx + 6, sy + 20);
      break;
    case 9:
      land.blast(40, true, false);
      if (water) break;
      spawn_debris_burst(world, sx + 162, sy + 96, static_cast<int>(effects_lcg_draw(world) & 3) + 5, 1);
      sparks(world, 8, sx + 8, sy + 16);
      if (!r.valid(e) || !r.all_of<BlastBody>(e)) return false;
      linger(r.get<BlastBody>(e));
      return true;
    case 10:
      land.blast(0, false, false);
      land.blast(0, true, true);
      if (!water) sparks(world, 4 << m, sx + 6, sy + 20);
      break;
    case 11: {
      land.blast(10, false, true);
      const std::int32_t t = static_cast<std::int32_t>((static_cast<std::uint32_t>(8 * at.y) & 0x7FF80u) +
                                                       (static_cast<std::uint32_t>(at.x >> 4) & 0xFFFu));
      if (t < 1 || t > 16384) break;
      if (water) {
        if (r.valid(e)) r.destroy(e);
        land.blast(0, true, false);
        return false;
      }
      const std::uint32_t draw_value = dos_fx_random(world);
      sparks(world, 4 + static_cast<int>(draw_value & 3), sx + 6, sy + 20);
      break;
    }
    case 14:
      spawn_blast_spray(world, sx, sy + 8, 9, 0);
      break;
    case 15:
      spawn_blast_spray(world, sx, sy + 8, 22, 0);
      break;
    default:
      break;
  }
  if (r.valid(e)) r.destroy(e);
  return false;
}

}  // namespace

}  // namespace vorn
