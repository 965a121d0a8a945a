/*
 * Gives decorations their place and picture, then advances the frames of the animated ones. The
 * pass makes two walks that must stay in this order: the first copies the current definition into
 * the components, and the second animates from those copies. Phase, frame and rest delay carry
 * over from pass to pass, while the other animation fields of a decoration are overwritten.
 */
#include "game/effects/decor_anim.hpp"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/config/settings_decor.hpp"
#include "dos/graphics/native_sprite_bank.hpp"
#include "dos/graphics/sprite_texture_cache.hpp"
#include "dos/tables/unit_frame_table.hpp"
#include "ecs/registry.hpp"
#include "world/components/effect_components.hpp"
#include "world/components/structure_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/world.hpp"

namespace vorn {
namespace {

// About 0.114 s, so the eight larva frames take about 0.91 s.
constexpr float kLarvaFrameTime = 8.0f / 70.0f;

// The same index selects the sprite and the offset, so both settings arrays must follow the order
// of DecorKind.
DecorAnimDef configured(DecorKind which, std::int32_t frames, float frame_time, float dwell, float dim) {
  DecorAnimDef d;
  d.sprite_base = cfg::decor.sprite[which];
  d.frames = frames;
  d.frame_time = frame_time;
  d.dx = cfg::decor.offset[which].dx;
  d.dy = cfg::decor.offset[which].dy;
  d.dwell = dwell;
  d.dim = dim;
  return d;
}

// Kinds 52 and 53 lie in this range but are settled by the switch in decor_anim_def before this
// test is reached.
bool is_still_object_kind(int kind) {
  if (kind >= 39 && kind <= 57) return true;
  for (const int k : {11, 12, 18, 19, 20, 60, 61, 62}) {
    if (k == kind) return true;
  }
  return false;
}

// The length of the current frame: the rest delay is added to frame 0. A configuration that would
// make it empty keeps the plain frame time, so the catch-up loop always ends.
float frame_length(const DecorAnim& a) {
  const float length = a.frame == 0 ? a.frame_time + a.hold : a.frame_time;
  return length > 0.0f ? length : a.frame_time;
}

std::uint8_t dimmed(const DecorAnim& a) {
  // Only the resting frame of an entity with a rest delay is dimmed; the others draw at full
  // brightness. A brightness of 0.5 rounds to 128.
  if (a.frame != 0 || a.hold_jitter <= 0.0f || a.brightness >= 0.999f) return 255;
  if (a.brightness < 0.0f) return 0;
  return static_cast<std::uint8_t>(std::lround(a.brightness * 255.0f));
}

}  // namespace

DecorAnimDef decor_anim_def(int kind) {
  const DecorSettings& d = cfg::decor;
  switch (kind) {
    case 10: return configured(kDecorGrenade, 1, 0.0f, 0.0f, 1.0f);
    case 13: return configured(kDecorLarva, 8, kLarvaFrameTime, 0.0f, 1.0f);
    case 14: return configured(kDecorVolcanoHuge, 8, d.volcano_frame_s, d.volcano_dwell, d.volc_dormant_dim);
    case 15: return configured(kDecorVolcanoBig, 8, d.volcano_frame_s, d.volcano_dwell, 1.0f);
    case 16: return configured(kDecorVolcanoSmall, 8, d.volcano_frame_s, d.volcano_dwell, 1.0f);
    case 17: return configured(kDecorHut, 1, 0.0f, 0.0f, 1.0f);
    case 52: return configured(kDecorItem15, 1, 0.0f, 0.0f, 1.0f);
    case 53: return configured(kDecorItem16, 1, 0.0f, 0.0f, 1.0f);
    default: break;
  }
  DecorAnimDef still;
  // The table is consulted only for the listed kinds; with no usable row the base stays -1 and
  // nothing is drawn.
  if (is_still_object_kind(kind) && !dos_unit_frame_table.empty()) {
    const std::optional<DosObjectKindRow> row = dos_unit_frame_row(kind);
    if (row && row->sprite != kNoUnitFrameSprite) still.sprite_base = row->sprite;
  }
  return still;
}

void run_decor_anim_pass(World& world, float elapsed) {
  DSprites* bank = native_sprite_bank();
  if (bank == nullptr) return;
  Registry& r = world.registry;
  auto texture_of = [bank](std::int32_t sprite) { return sprite < 0 ? nullptr : bank->texture(sprite, 0); };

  if (const Storage<Decor>* decors = r.find_storage<Decor>()) {
    // Walks a copy of the entity list, in reverse storage order, so the loop does not depend on
    // the storage staying unchanged.
    const std::vector<Entity> walk(decors->entities().rbegin(), decors->entities().rend());
    for (const Entity e : walk) {
      const Decor* decor = r.try_get<Decor>(e);
      if (decor == nullptr) continue;
      const DecorAnimDef d = decor_anim_def(decor->kind);
      const std::int32_t px = decor->tile_x * 16 + d.dx;
      const std::int32_t py = decor->tile_y * 16 + d.dy;
      // The linked entity sits 16 px right of and below the decoration, and loses its picture when
      // the decoration has none.
      if (r.valid(decor->linked) && r.all_of<Transform, Sprite>(decor->linked)) {
        r.get<Transform>(decor->linked) = Transform{px + 16, py + 16};
        r.get<Sprite>(decor->linked).texture = d.sprite_base < 0 ? nullptr : texture_of(decor->kind == 14 ? 2241 : 2242);
      }
      if (Transform* t = r.try_get<Transform>(e)) *t = Transform{px, py};
      if (DecorAnim* a = r.try_get<DecorAnim>(e)) {
        a->base_frame = d.sprite_base;
        a->frames = static_cast<std::uint8_t>(d.frames);
        a->frame_time = d.frame_time;
        a->hold_base = 0.0f;
        a->hold_jitter = d.dwell;
        a->brightness = d.dim;
      }
      if (Sprite* s = r.try_get<Sprite>(e)) s->texture = texture_of(d.sprite_base);
    }
  }

  for (const Entity e : r.view<DecorAnim, Sprite>()) {
    DecorAnim& a = r.get<DecorAnim>(e);
    Sprite& s = r.get<Sprite>(e);
    // Leaves before the timing, so phase does not build up while there is nothing to draw.
    if (a.base_frame < 0) {
      s.texture = nullptr;
      continue;
    }
    if (a.frames > 1 && a.frame_time > 0.0f) {
      // A negative hold means that no rest has been drawn yet. The draw happens once, and the loop
      // then keeps that value for later rests.
      if (a.hold < 0.0f) {
        const int rv = std::rand();
        // Low bits of 0 and 1 both become 1, so k runs from 1 to 127 and the rest from 0 to
        // 126/127 of the jitter. With a jitter of 12.7 s, k = 64 gives 6.3 s.
        const int k = (rv & 126) == 0 ? 1 : (rv & 127);
        a.hold = a.hold_base + a.hold_jitter * static_cast<float>(k - 1) / 127.0f;
      }
      a.phase += elapsed;
      // One long pass may cross several frames, and the length is taken anew because frame 0 also
      // holds the rest. With frame time 0.1 and hold 2.0, a phase of 2.25 on frame 0 ends on frame
      // 2 with 0.05 left.
      for (float length = frame_length(a); a.phase >= length; length = frame_length(a)) {
        a.phase -= length;
        a.frame = static_cast<std::uint8_t>((a.frame + 1) % a.frames);
      }
    }
    s.texture = texture_of(a.base_frame + a.frame);
    const std::uint8_t level = dimmed(a);
    s.colour[0] = s.colour[1] = s.colour[2] = level;
  }
}

}  // namespace vorn
