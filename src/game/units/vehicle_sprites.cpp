/*
 * Picks frames in stages: configured bases come first, and where they are negative some kinds fall
 * back to raw records of the full game's bank or to a row of the DOS object kind table. The frame
 * resolvers return -1 when they find no picture. The sprite functions build on them and add the
 * team colour, and the texture functions at the end look the choice up once a native bank is
 * loaded. Pixel offsets are worked out separately, from tables indexed by the same kind of facing
 * slot, so pictures and offsets line up only when a caller passes both the same facings. Nothing
 * is cached between calls.
 */
#include "game/units/vehicle_sprites.hpp"

#include "core/config/settings.hpp"
#include "core/config/settings_anim.hpp"
#include "core/config/settings_units.hpp"
#include "dos/files/install.hpp"
#include "dos/tables/unit_frame_table.hpp"

namespace vorn {
namespace {

// The numeric order matters: values index the strip rows, the wreck and align settings and, less
// kHeavy, kTableRows. Range tests such as kHeavy to kCrane and kJeep to kMedium rely on it too.
enum Kind : int { kJeep, kLight, kMedium, kHeavy, kApc, kMissile, kCrane };

constexpr std::int32_t kRaw = 0x100000;  // indices from here name raw records of the full bank

struct Offset {
  int x, y;
};
using Table8 = std::array<Offset, 8>;

// The medium and light hulls have four entries, not eight, because opposite facings share one hull
// picture; they are indexed with the tank slot masked by 3.
constexpr std::array<Offset, 4> kMediumHull{{{0, 0}, {-2, -7}, {-2, 0}, {0, -7}}};
constexpr std::array<Offset, 4> kLightHull{{{-1, 0}, {-4, 0}, {-5, 0}, {-5, 0}}};
constexpr Table8 kMediumTurret{{{0, 0}, {-2, 0}, {-3, -3}, {-2, -3}, {0, -3}, {0, -3}, {0, -3}, {-1, 0}}};
constexpr Table8 kLightTurret{{{-9, 1}, {-9, 0}, {-9, 0}, {-9, 0}, {-9, 3}, {-10, 2}, {-9, 2}, {-10, 2}}};
constexpr Table8 kLightLid{{{9, 4}, {8, 3}, {8, 2}, {8, 2}, {9, 3}, {9, 2}, {9, 2}, {10, 3}}};
constexpr Table8 kMediumCrewOpen{{{7, -12}, {11, -10}, {12, -6}, {10, -6}, {7, -6}, {5, -6}, {1, -6}, {3, -10}}};
constexpr Table8 kLightCrewOpen{{{7, 0}, {8, -3}, {9, 1}, {8, 1}, {5, 3}, {5, 2}, {1, 2}, {3, 0}}};
constexpr Table8 kLightCrewClosed{{{5, 2}, {4, 2}, {4, 2}, {4, 2}, {4, 3}, {4, 2}, {5, 2}, {5, 2}}};
constexpr Table8 kJeepMount{{{2, 8}, {-5, 11}, {-10, 6}, {-6, 0}, {0, 0}, {12, 0}, {14, 5}, {10, 11}}};
constexpr Table8 kJeepTurret{{{0, 0}, {3, 0}, {5, -1}, {2, 4}, {-1, 6}, {-3, 4}, {-5, -1}, {-3, 0}}};
constexpr Table8 kHeavyTurret{{{-7, 0}, {-6, 0}, {-2, 2}, {-6, 1}, {-7, 2}, {-8, 1}, {-12, 2}, {-8, 0}}};
constexpr Table8 kHeavyLid{{{15, 6}, {13, 9}, {8, 8}, {8, 5}, {8, 3}, {9, 0}, {14, 2}, {15, 3}}};
constexpr Table8 kHeavyCrewOpen{{{11, 0}, {11, 6}, {8, 8}, {7, 4}, {6, 4}, {5, 1}, {8, 2}, {11, 0}}};
constexpr Table8 kHeavyCrewClosed{{{11, 4}, {8, 8}, {4, 7}, {4, 6}, {3, 3}, {4, 0}, {10, 2}, {11, 4}}};
constexpr Table8 kApcPiece{{{14, 6}, {8, 12}, {2, 8}, {1, 7}, {4, 4}, {8, 2}, {15, 4}, {16, 6}}};
constexpr Table8 kMissileHull{{{1, 2}, {2, 0}, {0, -2}, {0, 0}, {-1, 2}, {1, 0}, {0, -2}, {0, 0}}};
constexpr Table8 kMissileTurret{{{2, -2}, {2, -2}, {4, 0}, {1, -3}, {2, 1}, {1, -2}, {3, -3}, {1, -4}}};
constexpr Table8 kMissileMount{{{5, 1}, {3, 3}, {-1, -3}, {2, -1}, {2, 0}, {6, -2}, {8, -3}, {6, 3}}};
constexpr Table8 kCraneBody{{{-7, -6}, {-5, -5}, {0, -3}, {-3, -1}, {-6, -2}, {-10, -1}, {-12, -3}, {-8, -5}}};
constexpr Table8 kCraneArm{{{17, 4}, {27, 6}, {25, 14}, {22, 22}, {13, 23}, {2, 20}, {2, 16}, {10, 4}}};
// Gunner offsets from the lid position for kinds without a tank hatch, indexed by the negated raw
// turret facing and not by a turret slot.
constexpr std::array<int, 8> kGunnerX{3, -1, -3, -7, -10, -7, -4, 0};
constexpr std::array<int, 8> kGunnerY{0, -4, -6, -4, 0, 1, 1, 1};

// Rows of the object kind table that hold the heavy, APC, missile launcher and crane.
constexpr std::array<int, 4> kTableRows{26, 31, 24, 35};

bool is_kind(int kind) { return kind >= 0 && kind < kVehicleKindCount; }
bool full_game() { return dos_edition() == kDosInstallFull; }

// Strip rows of a kind outside 0..6 are the jeep's.
const AnimClip& strip(int kind, VehiclePart part) {
  return cfg::unit_anim.units[kFirstVehicleRow + (is_kind(kind) ? kind : 0)][part];
}

// A negative result, from the setting or from the default case, means no configured art and sends
// the callers to their fallbacks.
std::int32_t chassis_base(int kind) {
  const UnitSpriteSettings& u = cfg::units;
  switch (kind) {
    case kJeep: return u.jeep_chassis;
    case kLight: return u.light_chassis;
    case kMedium: return u.medium_chassis;
    case kHeavy: return u.heavy_chassis;
    case kApc: return u.apc_chassis;
    case kMissile: return u.missile_chassis;
    case kCrane: return u.crane_chassis;
    default: return -1;
  }
}

// The crane has no turret setting, so it gets -1 here and can only take its frame from a strip row
// or the raw bank.
std::int32_t turret_base(int kind) {
  const UnitSpriteSettings& u = cfg::units;
  switch (kind) {
    case kJeep: return 3524;  // the jeep's gun is not configurable
    case kLight: return u.light_turret;
    case kMedium: return u.medium_turret;
    case kHeavy: return u.heavy_turret;
    case kApc: return u.apc_turret;
    case kMissile: return u.missile_turret;
    default: return -1;
  }
}

// The three slot helpers differ only in their configured offset and turning direction. Their
// results index eight-entry tables without a mask, so facing_slot has to stay within 0..7.
int jeep_slot(int facing) { return facing_slot(facing, cfg::facing.jeep.offset, cfg::facing.jeep.cw); }
int tank_slot(int facing) { return facing_slot(facing, cfg::facing.tank.offset, cfg::facing.tank.cw); }
int turret_slot(int facing) { return facing_slot(facing, cfg::facing.turret.offset, cfg::facing.turret.cw); }

// A frame counter within a strip of m frames; counters are never negative in play, but a wrapped
// one must not step outside the strip.
int wrap(int n, int m) {
  // The C++ remainder keeps the sign of n: for n = -1 and m = 3 it is -1, which becomes 2. m must
  // not be zero; the callers pass a positive count or a fixed default.
  const int r = n % m;
  return r < 0 ? r + m : r;
}

int colour_set_of_team(int team) { return team >= 1 && team <= 4 ? team - 1 : 0; }

// Lid and crew share their rules: only tanks with turret art, drawn in the team colours or grey.
bool has_hatch(int kind, int team, int turret_facing) {
  // A turret frame from the raw bank also counts as turret art, so a heavy without configured art
  // has a hatch in the full game. Team 0, the husk, has none.
  return (kind == kLight || kind == kMedium || kind == kHeavy) && team != 0 &&
         resolve_vehicle_turret_frame(kind, turret_facing, 0) >= 0;
}

SpriteChoice hatch_sprite(std::int32_t index, int team) {
  // Teams outside 1..4 take colour set 0 with the flag for grey.
  if (team >= 1 && team <= 4) return SpriteChoice{index, team - 1, false};
  return SpriteChoice{index, 0, true};
}

}  // namespace

std::int32_t resolve_vehicle_chassis_frame(int kind, int facing, int frame) {
  const AnimClip& row = strip(kind, kPartChassis);
  std::int32_t base = chassis_base(kind);
  // A strip row with its own base wins over the unit setting.
  if (row.base >= 0) base = row.base;
  if (base >= 0) {
    const int m = row.frames > 0 ? row.frames : (kind == kJeep ? 2 : 3);
    // The jeep has eight directions. Tanks fold to four, so slots 2 and 6 give the same frames.
    const int slot = kind == kJeep ? jeep_slot(facing) : tank_slot(facing) & 3;
    // Frames of one direction lie together. A light tank with base 100, 3 frames, slot 6 and frame
    // 4 gives 1 + 100 + 3 * 2 = 107. A strip without directions adds nothing for the facing.
    return wrap(frame, m) + base + (row.dir != 0 ? m * slot : 0);
  }
  if (kind < kHeavy || kind > kCrane || !full_game()) return -1;
  // The slot may be negative or above 7 here; the masks below bring it into range. With offset 0,
  // facing 3 and no clockwise turn, s is -3, and -3 & 7 is 5.
  const int s = cfg::facing.tank.cw ? cfg::facing.tank.offset + facing : cfg::facing.tank.offset - facing;
  const int p = wrap(frame, 3);
  switch (kind) {
    // The heavy has four directions of three frames, the other raw hulls eight. An APC with p = 2
    // and direction 3 gets record 5655 + 2 + 9 = 5666.
    case kHeavy: return kRaw + 5305 + p + 3 * (s & 3);
    case kApc: return kRaw + 5655 + p + 3 * (s & 7);
    case kMissile: return kRaw + 1845 + p + 3 * (s & 7);
    default: return kRaw + 5794 + p + 3 * (s & 7);
  }
}

std::int32_t resolve_vehicle_turret_frame(int kind, int turret_facing, int frame) {
  const AnimClip& row = strip(kind, kPartTurret);
  std::int32_t base = turret_base(kind);
  if (row.base >= 0) base = row.base;
  const int t = turret_slot(turret_facing);
  if (base >= 0) {
    const int m = row.frames > 0 ? row.frames : (kind == kJeep ? 2 : 1);
    // Only the jeep's gun animates; tank turrets always show frame 0 of their facing.
    return wrap(kind == kJeep ? frame : 0, m) + base + (row.dir != 0 ? m * t : 0);
  }
  if (!full_game()) return -1;
  // Raw turrets have one record per facing. The APC has no case here, as its turret piece comes
  // from vehicle_extra_sprites.
  switch (kind) {
    case kHeavy: return kRaw + 5329 + t;
    case kMissile: return kRaw + 1869 + t;
    case kCrane: return kRaw + 5818 + t;
    default: return -1;
  }
}

std::int32_t vehicle_dos_table_frame(int kind) {
  // The range test must come before the lookup, since kind - kHeavy indexes the four table rows:
  // an APC gives 4 - 3 = 1, which is row 31.
  if (kind < kHeavy || kind > kCrane || dos_unit_frame_table.empty()) return -1;
  const auto row = dos_unit_frame_row(kTableRows[static_cast<std::size_t>(kind - kHeavy)]);
  if (!row || row->sprite == kNoUnitFrameSprite) return -1;
  return row->sprite;
}

SpriteChoice vehicle_part_sprite(int kind, int team, int facing, int frame) {
  if (team == 0) {
    std::int32_t husk = -1;
    // The base is tested before the slot is added; otherwise an unset -1 plus slot 3 would pass as
    // frame 2. Only the jeep's husk turns with the facing.
    if (kind == kJeep && cfg::units.jeep_husk >= 0) husk = cfg::units.jeep_husk + jeep_slot(facing);
    if (kind == kLight) husk = cfg::units.light_husk;
    if (kind == kMedium) husk = cfg::units.medium_husk;
    // This helps only the heavy, APC, missile launcher and crane; the other kinds still get -1.
    if (husk < 0) husk = vehicle_dos_table_frame(kind);
    return SpriteChoice{husk, 0, false};
  }
  if (team < 1 || team > 4) return {};
  std::int32_t index = resolve_vehicle_chassis_frame(kind, facing, frame);
  if (index < 0) index = vehicle_dos_table_frame(kind);
  return SpriteChoice{index, team - 1, false};
}

SpriteChoice vehicle_lid_sprite(int kind, int team, int turret_facing, int lid_frame) {
  if (!has_hatch(kind, team, turret_facing)) return {};
  const AnimClip& row = strip(kind, kPartLid);
  const std::int32_t base = row.base >= 0 ? row.base : cfg::units.lid_base;
  if (base < 0) return {};
  const int h = row.frames > 0 ? row.frames : 3;
  // The lid stops at its last frame instead of looping: with 3 frames, a counter of 5 shows frame
  // 2 and a negative one frame 0.
  const int frame = lid_frame < 0 ? 0 : (lid_frame > h - 1 ? h - 1 : lid_frame);
  return hatch_sprite(base + frame + (row.dir != 0 ? h * turret_slot(turret_facing) : 0), team);
}

SpriteChoice vehicle_crew_sprite(int kind, int team, int turret_facing, int crew_frame) {
  if (!has_hatch(kind, team, turret_facing)) return {};
  const AnimClip& row = strip(kind, kPartCrew);
  const std::int32_t base = row.base >= 0 ? row.base : cfg::units.crew_base;
  if (base < 0) return {};
  const int h = row.frames > 0 ? row.frames : 2;
  // Unlike the lid, the crew animation repeats: with 2 frames, counter 5 shows frame 1. A negative
  // counter shows frame 0.
  return hatch_sprite(base + (row.dir != 0 ? h * turret_slot(turret_facing) : 0) + (crew_frame >= 0 ? crew_frame % h : 0),
                      team);
}

SpriteChoice vehicle_wreck_sprite(int kind, int team) {
  // The kind is checked first because it indexes the wreck setting.
  if (!is_kind(kind) || cfg::units.wreck[kind] < 0) return {};
  return SpriteChoice{cfg::units.wreck[kind], colour_set_of_team(team), false};
}

int vehicle_extra_sprites(int kind, int team, int chassis_facing, int turret_facing,
                          std::array<VehicleExtraSprite, 2>& out, int body_facing, int arm_frame) {
  if ((kind != kApc && kind != kCrane) || team < 1 || team > 4 || !full_game()) return 0;
  // Once a chassis is configured, by setting or by strip row, the extra pieces are left out; they
  // accompany only the raw-bank hull.
  if (chassis_base(kind) >= 0 || strip(kind, kPartChassis).base >= 0) return 0;
  const int set = team - 1;
  const int h = tank_slot(chassis_facing);
  if (kind == kApc) {
    // The raw turret facing picks the picture, while the hull slot picks where it sits. At hull
    // slot 0 the piece lies at 14 - 6 = 8 across and 6 - 6 = 0 down.
    out[0] = VehicleExtraSprite{SpriteChoice{kRaw + 5679 + (turret_facing & 7), set, false},
                                static_cast<float>(kApcPiece[h].x - 6), static_cast<float>(kApcPiece[h].y - 6), 0};
    return 1;
  }
  // The crane's body can turn apart from its hull; a negative body_facing makes it follow the hull
  // slot. Both offset tables use this body direction.
  const int m = body_facing >= 0 ? body_facing & 7 : h;
  const SpriteChoice body{kRaw + 5818 + m, set, false};
  // The arm counter wraps at 64 frames, and a negative one shows the first.
  const SpriteChoice arm{kRaw + 5826 + (arm_frame >= 0 ? arm_frame & 63 : 0), set, false};
  const Offset b = kCraneBody[m];
  const Offset a = kCraneArm[m];
  // Facing away from the viewer the arm lies in front of the body.
  if (h >= 3 && h <= 5) {
    out[0] = VehicleExtraSprite{arm, static_cast<float>(b.x + a.x - 6), static_cast<float>(b.y + a.y - 6), 1};
    out[1] = VehicleExtraSprite{body, static_cast<float>(b.x), static_cast<float>(b.y - 9), 0};
  } else {
    out[0] = VehicleExtraSprite{body, static_cast<float>(b.x), static_cast<float>(b.y - 9), 0};
    out[1] = VehicleExtraSprite{arm, static_cast<float>(b.x + a.x), static_cast<float>(b.y + a.y - 9), 0};
  }
  return 2;
}

// Adds a fixed shift per kind to the table entry for the facing, then the configured nudges. An
// unknown kind keeps zero table offsets and gets no nudges, though its crew still takes the gunner
// offset.
VehiclePartOffsets resolve_vehicle_frames(int kind, int chassis_facing, int turret_facing, int hatch_state) {
  const int t = turret_slot(turret_facing);
  const int h = tank_slot(chassis_facing);
  const int j = jeep_slot(chassis_facing);
  const int j4 = h & 3;
  // Hatch states below 3 use the closed crew offsets.
  const bool open = hatch_state >= 3;

  Offset chassis{0, 0}, turret{0, 0}, lid{0, 0}, crew{0, 0};
  auto plus = [](Offset a, Offset b) { return Offset{a.x + b.x, a.y + b.y}; };
  switch (kind) {
    case kJeep:
      chassis = {-6, -6};
      // The gun sits on a mount that moves with the hull, so both slots count. With both at 2 the
      // sum is (-10, 6) + (5, -1) + (0, -9) = (-5, -4).
      turret = plus(plus(kJeepMount[j], kJeepTurret[t]), {0, -9});
      break;
    case kLight:
      chassis = plus(kLightHull[j4], {-6, -6});
      turret = plus(kLightTurret[t], {0, -9});
      lid = plus(kLightLid[t], {-6, -6});
      crew = plus(open ? kLightCrewOpen[t] : kLightCrewClosed[t], {-6, -6});
      break;
    case kMedium:
      chassis = plus(kMediumHull[j4], {-6, 0});
      turret = plus(kMediumTurret[t], {0, -3});
      lid = {5, -6};
      crew = open ? plus(kMediumCrewOpen[t], {-6, 0}) : Offset{0, -6};
      break;
    case kHeavy:
      chassis = {-6, -6};
      turret = plus(kHeavyTurret[t], {0, -9});
      lid = plus(kHeavyLid[t], {-6, -6});
      crew = plus(open ? kHeavyCrewOpen[t] : kHeavyCrewClosed[t], {-6, -6});
      break;
    case kApc:
    case kCrane:
      chassis = {-6, -6};
      // The crane's turret offset uses the body table with the turret slot.
      if (kind == kCrane) turret = plus(kCraneBody[t], {0, -9});
      break;
    case kMissile:
      chassis = plus(kMissileHull[h], {-6, -8});
      turret = plus(plus(kMissileTurret[t], {-9, -6}), kMissileMount[h]);
      break;
    default:
      break;
  }

  VehiclePartOffsets o;
  o.chassis_x = static_cast<float>(chassis.x);
  o.chassis_y = static_cast<float>(chassis.y);
  o.turret_x = static_cast<float>(turret.x);
  o.turret_y = static_cast<float>(turret.y);
  o.lid_x = static_cast<float>(lid.x);
  o.lid_y = static_cast<float>(lid.y);
  // The nudges follow the raw chassis facing, not a sprite slot.
  const int b = chassis_facing & 7;
  // The kind check keeps an unknown kind from indexing outside the align settings.
  auto nudge_x = [&](VehiclePart part) {
    return is_kind(kind) ? static_cast<float>(cfg::units.align[kind][part].dx[b]) : 0.0f;
  };
  auto nudge_y = [&](VehiclePart part) {
    return is_kind(kind) ? static_cast<float>(cfg::units.align[kind][part].dy[b]) : 0.0f;
  };
  o.chassis_x += nudge_x(kPartChassis);
  o.chassis_y += nudge_y(kPartChassis);
  o.turret_x += nudge_x(kPartTurret);
  o.turret_y += nudge_y(kPartTurret);
  // The barrel has no table offset; the nudge is its whole position.
  o.barrel_x = nudge_x(kPartBarrel);
  o.barrel_y = nudge_y(kPartBarrel);
  // The lid sits on the turret, so it takes the turret's nudge besides its own and moves along
  // when the turret is adjusted.
  o.lid_x += nudge_x(kPartLid) + nudge_x(kPartTurret);
  o.lid_y += nudge_y(kPartLid) + nudge_y(kPartTurret);
  if (kind == kLight || kind == kMedium || kind == kHeavy) {
    // Tank crews have their own table, so they take the turret's nudge but not the lid's. The
    // other branch starts from the finished lid position, which already holds both.
    o.crew_x = static_cast<float>(crew.x) + nudge_x(kPartTurret);
    o.crew_y = static_cast<float>(crew.y) + nudge_y(kPartTurret);
  } else {
    // Facing 2 becomes -2 & 7 = 6, which shifts the gunner by (-4, 1).
    const int g = (-turret_facing) & 7;
    o.crew_x = o.lid_x + static_cast<float>(kGunnerX[g]);
    o.crew_y = o.lid_y + static_cast<float>(kGunnerY[g]);
  }
  o.crew_x += nudge_x(kPartCrew);
  o.crew_y += nudge_y(kPartCrew);
  o.layered = kind >= kJeep && kind <= kMedium ? 1 : 0;
  return o;
}

SDL_Texture* resolve_vehicle_part_texture(DSprites*, int kind, int team, int facing, int frame, int* out_value) {
  // Cleared before the bank check, so the caller gets 0 even when no texture is returned.
  if (out_value != nullptr) *out_value = 0;
  if (!native_sprite_bank_loaded()) return nullptr;
  return native_sprite_texture(vehicle_part_sprite(kind, team, facing, frame));
}

SDL_Texture* resolve_vehicle_lid_texture(DSprites*, int kind, int team, int turret_facing, int lid_frame) {
  if (!native_sprite_bank_loaded()) return nullptr;
  return native_sprite_texture(vehicle_lid_sprite(kind, team, turret_facing, lid_frame));
}

SDL_Texture* resolve_vehicle_crew_texture(DSprites*, int kind, int team, int turret_facing, int crew_frame) {
  if (!native_sprite_bank_loaded()) return nullptr;
  return native_sprite_texture(vehicle_crew_sprite(kind, team, turret_facing, crew_frame));
}

SDL_Texture* resolve_vehicle_wreck_texture(int kind, int team) {
  if (!native_sprite_bank_loaded()) return nullptr;
  return native_sprite_texture(vehicle_wreck_sprite(kind, team));
}

int resolve_vehicle_draw(int kind, int team, int chassis_facing, int turret_facing, std::array<VehicleExtraPart, 2>& out,
                         int body_facing, int arm_frame) {
  if (!native_sprite_bank_loaded()) return 0;
  // The pieces are gathered here first, so that `out` receives only those with a texture.
  std::array<VehicleExtraSprite, 2> sprites{};
  const int count = vehicle_extra_sprites(kind, team, chassis_facing, turret_facing, sprites, body_facing, arm_frame);
  int written = 0;
  for (int i = 0; i < count; ++i) {
    SDL_Texture* texture = native_sprite_texture(sprites[static_cast<std::size_t>(i)].sprite);
    if (texture == nullptr) continue;  // a piece without a picture is left out
    const VehicleExtraSprite& s = sprites[static_cast<std::size_t>(i)];
    // Pieces are packed from the front in drawing order: if the first has no texture, the second
    // goes to out[0]. Entries from the returned count onwards are left as the caller had them.
    out[static_cast<std::size_t>(written++)] = VehicleExtraPart{texture, s.x, s.y, s.above};
  }
  return written;
}

}  // namespace vorn
