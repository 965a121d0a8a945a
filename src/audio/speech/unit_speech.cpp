/*
 * Chooses what the local team's units say, puts one line at a time on the radio and keeps the
 * speaker's portrait moving afterwards. unit_voice_event fills the radio's pending record, which
 * either starts at once or waits on an idle radio; start_unit_voice_line moves it into the current
 * UnitSpeechEvent and plays its sound. The two passes read that current record: one adds silent
 * phrases or hands the radio to the selection, the other raises rest chatter. State, caller and
 * used-line masks are shared through UnitRadio in the registry context, and the speaker group has
 * to be resolved after the caller is set.
 */
#include "audio/speech/unit_speech.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "audio/speech/speech_audio.hpp"
#include "audio/speech/speech_reads.hpp"
#include "audio/speech/unit_radio.hpp"
#include "ecs/registry.hpp"
#include "world/commands/player_command_sink.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/order_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kOwnSelectSite = 0x41ddd;
constexpr std::uint32_t kHandOverSite = 0x3fff4;
constexpr std::uint32_t kRestChatterSite = 0x3fd53;

// Portrait phrase by ROB number. Several samples share one phrase: ROB61 to ROB73 all use phrase
// 1. Entry 0 is −1 because the samples start at ROB01.
constexpr std::array<std::int8_t, 74> kRobPhrase = {
    -1, 0,  0,  1,  2,  3,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 24, 25, 26, 27, 26, 28, 29, 51, 48, 49, 30, 30, 30, 50, 52, 53, 54, 55, 56, 57, 30, 30, 58,
    59, 60, 61, 62, 30, 30, 30, 30, 15, 15, 15, 1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1,  1};

// Portrait phrase length in ticks, by phrase number. It is separate from the sound's length: ROB61
// sounds for 90 ticks, while its phrase 1 lasts 48.
constexpr std::array<std::uint8_t, 64> kPhraseTicks = {
    44, 48,  65, 55,  58, 63, 63,  60, 60, 60, 51, 47, 31, 44, 34, 31,  42,  38,  42,  45,  60,  35,
    67, 92,  70, 69,  67, 73, 131, 56, 65, 60, 80, 90, 90, 90, 90, 110, 110, 110, 110, 180, 100, 100,
    70, 100, 42, 101, 48, 59, 48,  52, 52, 53, 46, 76, 44, 68, 60, 63,  57,  65,  63,  0};

// Sound length in ticks, by ROB number. The speaker pass starts no further phrase until this time
// has run out.
constexpr std::array<std::uint8_t, 74> kRobSampleTicks = {
    0,  43, 41, 48, 64, 55, 56, 58,  63, 63, 59, 60, 60, 51, 47, 31, 44, 35, 32, 42, 37, 42, 46, 60, 34,
    66, 92, 94, 71, 65, 68, 60, 130, 55, 52, 48, 58, 59, 64, 65, 47, 49, 53, 45, 77, 45, 68, 56, 60, 59,
    63, 57, 65, 63, 68, 58, 61, 92,  81, 77, 65, 90, 73, 90, 63, 69, 78, 54, 60, 66, 56, 62, 56, 55};

// Equal to kPhraseTicks[36], so the two values have to change together.
constexpr std::int32_t kRestChatterPhrase = 36;
constexpr std::int32_t kRestChatterTicks = 90;

// Pool entries: category × 256 + ROB number.
constexpr std::int32_t line(std::int32_t category, std::int32_t rob) { return category * 256 + rob; }

// ROB01 to ROB06. order_line subtracts 1 to get the WAV number, so entries must stay at 1 or
// above.
constexpr std::array<std::int32_t, 6> kSelectPool = {line(1, 1), line(1, 2), line(1, 3),
                                                     line(1, 4), line(1, 5), line(1, 6)};
// Indexed by robot kind. The last two are not in rising order (pyro has ROB12, laser ROB11), so
// the number can't be computed as 7 + kind.
constexpr std::array<std::int32_t, 6> kOwnSelectRob = {7, 8, 9, 10, 12, 11};
// The order of entries matters: bit i of the matching mask in UnitRadio stands for entry i. The
// masks have 16 bits, which limits the size of a pool.
constexpr std::array<std::int32_t, 8> kAcknowledgePool = {line(2, 13), line(2, 14), line(2, 15), line(2, 16),
                                                          line(2, 17), line(2, 18), line(2, 19), line(2, 20)};
constexpr std::array<std::int32_t, 3> kAttackPool = {line(3, 22), line(3, 23), line(3, 24)};
// Cannons draw from category 2 even for an attack order, in step with the override branch of
// order_line, which also keeps them out of kSpeechAttack.
constexpr std::array<std::int32_t, 6> kCannonAttackPool = {line(2, 15), line(2, 17), line(2, 18),
                                                           line(2, 19), line(2, 20), line(2, 21)};
constexpr std::array<std::int32_t, 5> kReportPool = {line(4, 25), line(4, 27), line(4, 28), line(4, 30), line(4, 31)};
// The category travels with each entry, so one pool can mix them: here ROB28 stays in category 4
// between two lines of category 5.
constexpr std::array<std::int32_t, 3> kEngagedPool = {line(5, 26), line(4, 28), line(5, 32)};
constexpr std::array<std::int32_t, 6> kCheerPool = {line(10, 61), line(10, 62), line(10, 63),
                                                    line(10, 64), line(10, 65), line(10, 66)};
constexpr std::array<std::int32_t, 7> kWipeoutPool = {line(11, 67), line(11, 68), line(11, 69), line(11, 70),
                                                      line(11, 71), line(11, 72), line(11, 73)};
constexpr std::array<std::int32_t, 7> kLossPool = {line(7, 40), line(7, 41), line(7, 42), line(7, 43),
                                                   line(7, 44), line(7, 45), line(7, 46)};
constexpr std::array<std::int32_t, 4> kDoubtPool = {line(6, 33), line(6, 34), line(6, 35), line(6, 36)};

// Needs 0 to 99, since each digit is written straight into its place: 7 gives "ROB07".
std::string rob_name(std::int32_t rob) {
  std::string name = "ROB00";
  name[3] = static_cast<char>('0' + rob / 10);
  name[4] = static_cast<char>('0' + rob % 10);
  return name;
}

// "prefix" + two digits + ".wav".
std::string numbered_file(const char* prefix, std::int32_t number) {
  std::string name = prefix;
  // Only the last two digits are kept, and a negative number would give characters that are not
  // digits.
  name += static_cast<char>('0' + number / 10 % 10);
  name += static_cast<char>('0' + number % 10);
  return name + ".wav";
}

// The ROB number of a name "ROB" + exactly two digits with n ≤ 73, else −1.
std::int32_t rob_number(const std::string& sample) {
  // The match is exact and case-sensitive. Any other name, such as a configured override, gives −1
  // and is then spoken without a phrase or known length.
  if (sample.size() != 5 || sample.compare(0, 3, "ROB") != 0) return -1;
  const char a = sample[3];
  const char b = sample[4];
  if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
  const std::int32_t n = (a - '0') * 10 + (b - '0');
  return n <= 73 ? n : -1;
}

struct ChosenLine {
  std::string sample;
  std::string file;
  // The defaults form a silent line: rest chatter keeps them, and the empty sample name means no
  // sound is played.
  std::int32_t category = kSpeechSilent;
};

// Splits a pool entry: line(4, 25) is 1049, whose low byte is 25 and whose upper part is category
// 4. The file name is only a first value; order_line replaces it for its pool lines.
ChosenLine rob_line(std::int32_t entry) {
  const std::string name = rob_name(entry & 0xFF);
  return ChosenLine{name, name, entry >> 8};
}

// A unit without an owner counts as team 0, which unit_voice_kind also treats as unable to speak.
std::uint8_t team_of(const Registry& r, Entity e) {
  const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
  return owner != nullptr ? owner->team : std::uint8_t{0};
}

// The validity test has to come first, because the caller kept in the radio may have been
// destroyed since the line began.
bool is_local_speaker(const Registry& r, Entity e) {
  return r.valid(e) && !r.all_of<Dying>(e) && unit_voice_kind(r, e) != 0 && team_of(r, e) == local_team_or_default(r);
}

// The squad leader when the unit is a member whose leader may speak, else the unit.
Entity leader_if_speaking(const Registry& r, Entity unit) {
  if (const Minion* minion = r.try_get<Minion>(unit)) {
    if (r.valid(minion->leader) && unit_voice_kind(r, minion->leader) != 0) return minion->leader;
  }
  return unit;
}

// The negative guard matters because the comparison is unsigned: a length of −1 would otherwise
// hold for ever. A length of 0, as in silent lines, never counts as playing.
bool current_sample_playing(const Registry& r, std::uint64_t now) {
  const UnitSpeechEvent* current = r.ctx().find<UnitSpeechEvent>();
  return current != nullptr && dos_ticks_between(r, now, current->started_ms) <
                                   static_cast<std::uint64_t>(std::max(current->sample_ticks, 0));
}

// Activity rule of the silent chatter: the portrait only chatters for a unit at rest.
bool chatter_active(const Registry& r, Entity e) {
  const DosInfantry* infantry = r.try_get<DosInfantry>(e);
  const DosGunState* gun = r.try_get<DosGunState>(e);
  const Waypoint* waypoint = r.try_get<Waypoint>(e);
  const CombatTarget* target = r.try_get<CombatTarget>(e);
  // Only values below 2 mean rest. The order of the tests decides: infantry reports its own
  // action, a gun always gets 4, and a waypoint counts before a target.
  std::int32_t activity = 1;
  if (infantry != nullptr) {
    activity = speech::infantry_action(*infantry);
  } else if (gun != nullptr) {
    activity = 4;
  } else if (waypoint != nullptr && speech::waypoint_active(*waypoint) != 0) {
    activity = 9;
  } else if (target != nullptr && speech::target_active(*target) != 0) {
    activity = 5;
  }
  if (activity < 2) return true;
  // A busy robot stops here. Vehicles and cannons get a second chance, because only bit 0 of their
  // combined state bytes makes them busy; a gun with target and gun states of 2 and 4 still
  // chatters.
  if (!r.all_of<Vehicle>(e) && !r.all_of<Cannon>(e)) return false;
  std::uint8_t busy = target != nullptr ? speech::target_state(*target) : std::uint8_t{0};
  if (gun != nullptr) {
    busy |= speech::gun_state(*gun);
  } else if (waypoint != nullptr) {
    busy |= speech::waypoint_active(*waypoint);
  }
  return (busy & 1) == 0;
}

// A silent line spoken by `speaker`: the current line's record with the speaker, no sound and a
// portrait phrase.
UnitSpeechEvent silent_line(const Registry& r, const UnitSpeechEvent& current, Entity speaker, std::int32_t phrase) {
  // Starts from a copy, so fields not set below carry over from the current line. The copy also
  // has to be made before that line is replaced.
  UnitSpeechEvent line = current;
  line.speaker = speaker;
  line.speaker_kind = static_cast<std::uint8_t>(unit_voice_kind(r, speaker) & 0xFF);
  line.speaker_team = team_of(r, speaker);
  line.sample.clear();
  line.file.clear();
  line.phrase = phrase;
  line.category = kSpeechSilent;
  line.phrase_ticks = phrase_ticks(phrase);
  line.sample_ticks = 0;
  return line;
}

// The radio goes to `next`: a short silent phrase hands the portrait over.
void hand_over_speaker(Registry& r, UnitRadio& radio, const UnitSpeechEvent& current, Entity next, std::uint64_t now) {
  DosCosmeticRandom& rng = cosmetic_random(r);
  // The phrase is taken from the generator's state before the draw, so this read must stay ahead
  // of the call that advances it.
  const std::uint16_t s = rng.state_ref != nullptr ? *rng.state_ref : rng.state;
  cosmetic_random_raw(rng, kHandOverSite);
  // Gives 37 to 40: bit 12 xor bit 0 adds 2 and bit 14 adds 1. A state of 0x4001 gives 37 + 2 + 1
  // = 40.
  const std::int32_t phrase = 37 + ((((s >> 12) ^ s) & 1) * 2 + ((s >> 14) & 1));
  // Cleared before the busy test, so a refused hand-over leaves no caller and the next speaker
  // pass comes back to the selection. The random draw is spent either way.
  radio.caller = kNullEntity;
  if (radio.skip_busy_check == 0 && unit_radio_is_busy(r, static_cast<SpeechTime>(now))) return;
  radio.pending = silent_line(r, current, next, phrase);
  radio.caller = next;
  resolve_speaker_group(r, radio);
  start_unit_voice_line(r, radio, now);
  radio.skip_busy_check = 0;
}

}  // namespace

std::int32_t rob_phrase(std::int32_t rob) { return rob >= 0 && rob < 74 ? kRobPhrase[rob] : -1; }

std::int32_t phrase_ticks(std::int32_t phrase) { return phrase >= 0 && phrase < 64 ? kPhraseTicks[phrase] : 0; }

std::int32_t rob_sample_ticks(std::int32_t rob) { return rob >= 0 && rob < 74 ? kRobSampleTicks[rob] : 0; }

// With 3 lines, mask 101 in binary and a draw of 2, entries 2 and 0 are used, so entry 1 is
// returned and the mask becomes 111. The next call finds it full and clears it before choosing.
std::uint32_t speech_pool_pick(std::uint32_t pool_size, std::uint16_t& mask, std::uint32_t drawn) {
  if (pool_size == 0) return 0;
  const auto full = static_cast<std::uint16_t>((1u << pool_size) - 1u);
  if ((mask & full) == full) mask = 0;
  for (std::uint32_t step = 0; step < pool_size; ++step) {
    const std::uint32_t i = (drawn + step) % pool_size;
    if ((mask & (1u << i)) == 0) {
      mask = static_cast<std::uint16_t>(mask | (1u << i));
      return i;
    }
  }
  return drawn % pool_size;
}

std::string_view robot_kind_name(std::int32_t kind) {
  static constexpr std::string_view kNames[6] = {"grunt", "psycho", "sniper", "tough", "pyro", "laser"};
  return kind >= 0 && kind < 6 ? kNames[kind] : std::string_view("?");
}

// The crew is looked up only for vehicles and cannons, so one without a Driver is mute. Health and
// team are checked on the unit itself, not on its crew.
std::int32_t unit_voice_kind(const Registry& r, Entity unit) {
  if (!r.valid(unit) || r.all_of<Dying>(unit)) return 0;
  const OwnerTeam* owner = r.try_get<OwnerTeam>(unit);
  const Health* health = r.try_get<Health>(unit);
  if (owner == nullptr || owner->team == 0 || health == nullptr || health->current <= 0) return 0;
  // Bit 8 separates kind 0 from "cannot speak": a grunt gives 0x100 and a laser 0x105. The event
  // record stores only the low byte.
  if (const Robot* robot = r.try_get<Robot>(unit)) return 0x100 | robot->kind;
  if (r.all_of<Vehicle>(unit) || r.all_of<Cannon>(unit)) {
    const Driver* crew = r.try_get<Driver>(unit);
    return crew != nullptr ? 0x100 | crew->crew_kind : 0;
  }
  return 0;
}

namespace {

// Takes exactly one draw from the cosmetic stream, however many used entries the pick has to step
// over.
ChosenLine pool_line(std::span<const std::int32_t> pool, std::uint16_t& mask, DosCosmeticRandom& rng) {
  const std::uint32_t drawn = cosmetic_random_below(rng, static_cast<std::uint32_t>(pool.size()));
  return rob_line(pool[speech_pool_pick(static_cast<std::uint32_t>(pool.size()), mask, drawn)]);
}

// Lines of the select and order events: a configured override, a robot's own select line, or the pool.
ChosenLine order_line(const Registry& r, Entity unit, std::int32_t event, UnitRadio& radio, DosCosmeticRandom& rng) {
  const bool cannon = r.all_of<Cannon>(unit);
  // The unit's own override wins over the generic one. Both return before any draw, so a
  // configured name leaves the random stream and the pool masks untouched.
  std::string override_name;
  const SpeechAudio& audio = speech_audio();
  const char* event_name = event >= kVoiceOrder ? "acknowledge" : "select";
  if (const Robot* robot = r.try_get<Robot>(unit)) {
    override_name = audio.unit_sound_override(0, robot->kind, event_name);
  } else if (const Vehicle* vehicle = r.try_get<Vehicle>(unit)) {
    override_name = audio.unit_sound_override(1, vehicle->kind, event_name);
  } else if (const Cannon* gun = r.try_get<Cannon>(unit)) {
    override_name = audio.unit_sound_override(2, gun->kind, event_name);
  }
  if (override_name.empty()) override_name = audio.generic_voice_override(event >= kVoiceOrder);
  if (!override_name.empty()) {
    const std::int32_t category = event == kVoiceAttack && !cannon ? kSpeechAttack
                                  : event >= kVoiceOrder           ? kSpeechAcknowledge
                                                                   : kSpeechSelect;
    return ChosenLine{override_name, override_name, category};
  }
  if (event == kVoiceSelect) {
    if (const Robot* robot = r.try_get<Robot>(unit)) {
      // Only a single selection comes here. An even draw takes the robot's own line and leaves
      // select_mask alone; an odd one falls through to the pool, which draws a second time.
      const std::uint16_t drawn = cosmetic_random_raw(rng, kOwnSelectSite);
      if ((drawn & 1) == 0 && robot->kind < kOwnSelectRob.size()) {
        return ChosenLine{rob_name(kOwnSelectRob[robot->kind]),
                          "selected_" + std::string(robot_kind_name(robot->kind)) + ".wav", kSpeechSelect};
      }
    }
  }
  ChosenLine chosen;
  if (event <= kVoiceSelectMany) {
    chosen = pool_line(kSelectPool, radio.select_mask, rng);
    // ROB06 becomes selected_05.wav.
    chosen.file = numbered_file("selected_", rob_number(chosen.sample) - 1);
    return chosen;
  }
  if (event == kVoiceOrder) {
    chosen = pool_line(kAcknowledgePool, radio.acknowledge_mask, rng);
  } else if (cannon) {
    chosen = pool_line(kCannonAttackPool, radio.cannon_attack_mask, rng);
  } else {
    chosen = pool_line(kAttackPool, radio.attack_mask, rng);
  }
  // The acknowledge and attack pools share one file series counted from ROB13: ROB15 gives
  // acknowledge_02.wav and ROB22 gives acknowledge_09.wav.
  chosen.file = numbered_file("acknowledge_", rob_number(chosen.sample) - 13);
  return chosen;
}

}  // namespace

// Works in a fixed order: check the speaker, choose the line, test whether the radio is free, then
// fill the pending record. Choosing comes before the busy test, so even a dropped event may
// advance the random stream.
void unit_voice_event(Registry& r, Entity unit, std::int32_t event, SpeechTime time) {
  if (event < kVoiceSelect || event > kVoiceDoubt) return;
  const std::uint64_t now = speech_time_ms(r, time);
  const std::int32_t kind = unit_voice_kind(r, unit);
  if (kind == 0) return;
  const std::uint8_t team = team_of(r, unit);
  if (team != local_team_or_default(r)) return;
  // The two mission-end events pass the DosMissionEnd gate, cut off whatever is playing and start
  // without waiting.
  const bool closing = event == kVoiceCheer || event == kVoiceWipeout;
  if (!closing && r.ctx().contains<DosMissionEnd>()) return;

  UnitRadio& radio = r.ctx().emplace<UnitRadio>();
  DosCosmeticRandom& rng = cosmetic_random(r);
  ChosenLine chosen;
  switch (event) {
    case kVoiceRestChatter:
      break;
    case kVoiceCheer:
      chosen = pool_line(kCheerPool, radio.ending_mask, rng);
      break;
    case kVoiceWipeout:
      chosen = pool_line(kWipeoutPool, radio.wipeout_mask, rng);
      break;
    case kVoiceBaseDamaged:
      chosen = rob_line(line(kSpeechReport, 39));
      break;
    case kVoiceZoneTaken:
      chosen = rob_line(line(kSpeechZone, 49));
      break;
    case kVoiceGroupLost:
      chosen = pool_line(kLossPool, radio.loss_mask, rng);
      break;
    case kVoiceDoubt:
      chosen = pool_line(kDoubtPool, radio.doubt_mask, rng);
      break;
    case kVoiceReport:
      chosen = pool_line(kReportPool, radio.report_mask, rng);
      break;
    case kVoiceEngaged:
      chosen = pool_line(kEngagedPool, radio.engaged_mask, rng);
      break;
    default:
      chosen = order_line(r, unit, event, radio, rng);
      break;
  }

  // Selections and orders become the caller only once the radio accepts them. Reports take over
  // the caller even when their line is dropped, and rest chatter leaves it alone.
  const bool answer = event <= kVoiceAttack;
  if (answer) {
    radio.caller = kNullEntity;
  } else if (event != kVoiceRestChatter) {
    radio.caller = unit;
  }
  if (!closing) {
    // A dropped event keeps its pool entry used.
    if (radio.skip_busy_check == 0 && unit_radio_is_busy(r, static_cast<SpeechTime>(now))) return;
    if (answer) radio.caller = unit;
  }
  resolve_speaker_group(r, radio);
  radio.skip_busy_check = 0;

  // There is a single pending slot, so a line still waiting here is overwritten by the newer one.
  UnitSpeechEvent& pending = radio.pending;
  pending.speaker = unit;
  pending.speaker_kind = static_cast<std::uint8_t>(kind & 0xFF);
  pending.speaker_team = team;
  pending.sample = std::move(chosen.sample);
  pending.file = std::move(chosen.file);
  pending.category = chosen.category;
  if (event == kVoiceRestChatter) {
    pending.phrase = kRestChatterPhrase;
    pending.phrase_ticks = kRestChatterTicks;
    pending.sample_ticks = 0;  // a silent line; a waiting line's length must not hold the radio
  } else if (const std::int32_t rob = rob_number(pending.sample); rob >= 0) {
    pending.phrase = rob_phrase(rob);
    pending.phrase_ticks = phrase_ticks(pending.phrase);
    pending.sample_ticks = rob_sample_ticks(rob);
  } else {
    pending.phrase = -1;
    pending.phrase_ticks = 0;
    pending.sample_ticks = 0;
  }

  // On an idle radio the line waits, with the time noted. In any other state, including one where
  // an earlier line is still waiting, it goes on the air immediately.
  if (closing || radio.state != kRadioIdle) {
    start_unit_voice_line(r, radio, now);
  } else {
    radio.state = kRadioPending;
    radio.state_since_ms = now;
  }
}

bool unit_radio_is_busy(const Registry& r, SpeechTime time) {
  const UnitRadio* radio = r.ctx().find<UnitRadio>();
  const UnitSpeechEvent* current = r.ctx().find<UnitSpeechEvent>();
  if (radio == nullptr || current == nullptr || radio->state != kRadioPlaying) return false;
  const std::int32_t c = current->category;
  if (c != kSpeechReport && c != kSpeechEngaged && c != kSpeechCheer && c != kSpeechWipeout) return false;
  // Reports and engaged lines hold the radio for the phrase, mission-end lines for the sound. The
  // base-damage line ROB39 has phrase 30 of 65 ticks, so it holds for 65, or 69 with a speech
  // clock.
  std::int64_t hold = c < kSpeechCheer ? current->phrase_ticks : current->sample_ticks;
  if (c < kSpeechCheer && has_speech_clock(r)) hold += 4;
  const std::uint64_t now = speech_time_ms(r, time);
  return static_cast<std::int64_t>(dos_ticks_between(r, now, current->started_ms)) < hold;
}

// Tries a living lead first, then the first living robot, then any living selected unit. It
// doesn't check team or crew, so callers still have to ask unit_voice_kind.
Entity pick_selection_speaker(Registry& r) {
  // Speech follows the local selection, so it makes no storage of its own: a view is walked only
  // over storages the simulation already has.
  if (!has_storages<Selected, OwnerTeam, Health>(r)) return kNullEntity;
  const auto alive = [&](Entity e) { return !r.all_of<Dying>(e) && r.get<Health>(e).current > 0; };
  if (has_storages<SelectedLead>(r)) {
    for (const Entity e : r.view<Selected, SelectedLead, OwnerTeam, Health>()) {
      if (alive(e)) return e;
    }
  }
  if (has_storages<Robot>(r)) {
    for (const Entity e : r.view<Selected, Robot, OwnerTeam, Health>()) {
      if (alive(e)) return e;
    }
  }
  // Unlike the two searches above, this one keeps the last living unit that the view visits.
  Entity last = kNullEntity;
  for (const Entity e : r.view<Selected, OwnerTeam, Health>()) {
    if (alive(e)) last = e;
  }
  return last;
}

// The pending record must be complete before this call; afterwards it is empty and the radio is
// playing, even for a silent line.
void start_unit_voice_line(Registry& r, UnitRadio& radio, std::uint64_t time_ms) {
  UnitSpeechEvent taken = std::move(radio.pending);
  radio.pending = UnitSpeechEvent{};
  radio.state = kRadioPlaying;
  UnitSpeechEvent& current = r.ctx().emplace<UnitSpeechEvent>();
  // Read before the record is overwritten, so that the count goes on from line to line. Silent
  // lines are counted too.
  const std::uint64_t number = current.line_number + 1;
  current = std::move(taken);
  current.line_number = number;
  current.started_ms = time_ms;
  if (!current.sample.empty()) speech_audio().play_voice(current.sample, current.file);
}

void resolve_speaker_group(Registry& r, UnitRadio& radio) {
  if (!r.valid(radio.caller)) {
    Entity lead = kNullEntity;
    if (has_storages<Selected, SelectedLead>(r)) {
      for (const Entity e : r.view<Selected, SelectedLead>()) lead = e;
    }
    // With neither a caller nor a lead, the previous speaker_group stays in place.
    if (lead == kNullEntity) return;
    radio.caller = lead;
  }
  Entity leader = radio.caller;
  // The group number is read from the leader when there is one. A leader without a DosGroupIndex
  // gives −1, which group_rest_voice_pass rejects.
  if (const Minion* minion = r.try_get<Minion>(radio.caller); minion != nullptr && r.valid(minion->leader)) {
    leader = minion->leader;
  }
  const DosGroupIndex* group = r.try_get<DosGroupIndex>(leader);
  radio.speaker_group = group != nullptr ? group->group : -1;
}

void unit_voice_speaker_pass(Registry& r, SpeechTime time) {
  UnitRadio* radio = r.ctx().find<UnitRadio>();
  const UnitSpeechEvent* current_ptr = r.ctx().find<UnitSpeechEvent>();
  if (radio == nullptr || current_ptr == nullptr || radio->state != kRadioPlaying) return;
  const UnitSpeechEvent& current = *current_ptr;  // copied into a new pending line before it is replaced
  const std::uint64_t now = speech_time_ms(r, time);
  Entity next = pick_selection_speaker(r);
  // A selected unit that can't speak, such as a vehicle without crew, counts as no selection at
  // all.
  if (next != kNullEntity && unit_voice_kind(r, next) == 0) next = kNullEntity;

  if (is_local_speaker(r, radio->caller)) {
    if (current_sample_playing(r, now)) return;
    const Entity speaker = leader_if_speaking(r, radio->caller);
    const CombatTarget* target = r.try_get<CombatTarget>(speaker);
    const bool engaged = target != nullptr && speech::target_engaged(*target) != 0;
    // The speaker keeps the radio while it is engaged, is itself the selection's speaker, or
    // nobody else could take over. Otherwise the selection gets it.
    if (engaged || speaker == next || next == kNullEntity) {
      const std::int32_t phrase = radio_chatter_phrase(radio->chatter_countdown, chatter_active(r, speaker), r);
      if (phrase < 0) return;
      // A busy radio costs this phrase but sets the flag, so the next attempt goes through without
      // the test.
      if (radio->skip_busy_check == 0 && unit_radio_is_busy(r, static_cast<SpeechTime>(now))) {
        radio->skip_busy_check = 1;
        return;
      }
      radio->pending = silent_line(r, current, speaker, phrase);
      resolve_speaker_group(r, *radio);
      start_unit_voice_line(r, *radio, now);
      // Later silent phrases skip the busy test until a hand-over or an accepted voice event
      // resets the flag.
      radio->skip_busy_check = 1;
      return;
    }
    hand_over_speaker(r, *radio, current, next, now);
    return;
  }
  radio->caller = kNullEntity;
  if (next != kNullEntity) {
    hand_over_speaker(r, *radio, current, next, now);
    return;
  }
  // Nobody is left to speak: the waiting line is discarded, and group −1 keeps the rest pass from
  // finding a group.
  radio->pending = UnitSpeechEvent{};
  radio->speaker_group = -1;
  radio->state = kRadioCoolDown;
  radio->state_since_ms = now;
}

void group_rest_voice_pass(Registry& r, SpeechTime time) {
  if (r.ctx().contains<DosMissionEnd>()) return;
  UnitRadio* radio = r.ctx().find<UnitRadio>();
  if (radio == nullptr || radio->state == kRadioIdle || radio->state == kRadioCoolDown) return;
  // The range is checked before the narrowing to a byte, where −1 would turn into 255.
  if (radio->speaker_group < 0 || radio->speaker_group >= static_cast<std::int32_t>(kDosGroupCount)) return;
  const auto group = static_cast<std::uint8_t>(radio->speaker_group);

  // The group's leader: the first entity of the view over DosGroupIndex without Minion. The view
  // walks the storage from its last element; the group byte is compared before anything is looked up.
  std::int32_t rest = 0;
  bool leader_found = false;
  if (const Storage<DosGroupIndex>* groups = r.find_storage<DosGroupIndex>()) {
    const Storage<Minion>* members = r.find_storage<Minion>();
    for (std::size_t i = groups->size(); i > 0 && !leader_found; --i) {
      if (groups->components()[i - 1].group != group) continue;
      const Entity e = groups->entities()[i - 1];
      if (members != nullptr && members->contains(e)) continue;
      // Set even when the leader has no timers. Rest then stays 0 and the group table below is not
      // consulted.
      leader_found = true;
      const SquadTimers* timers = r.try_get<SquadTimers>(e);
      if (timers != nullptr && timers->alert > 0.0f) {
        // The small subtraction keeps a float just above a whole number from rounding up. An alert
        // of 2.0 gives 35 and, divided by 14, a rest of 2; 0.7 gives 13 and so 0, which means no
        // chatter.
        rest = static_cast<std::int32_t>(std::ceil(static_cast<double>(timers->alert) * 17.5 - 0.0001)) / 14;
      }
    }
  }
  if (!leader_found) {
    // The group table's rest counter, for a group that has no leader entity any more.
    if (const DosGroupRest* table = r.ctx().find<DosGroupRest>()) rest = speech::group_rest_counter(*table, group) / 14;
  }
  if (rest <= 0 || !is_local_speaker(r, radio->caller)) return;
  const Entity speaker = leader_if_speaking(r, radio->caller);
  const std::uint64_t now = speech_time_ms(r, time);
  if (current_sample_playing(r, now)) return;
  // One chance in 32 per pass. The draw comes after every other test, so passes that can't chatter
  // take nothing from the cosmetic stream.
  if ((cosmetic_random_raw(cosmetic_random(r), kRestChatterSite) & 31) == 0) {
    unit_voice_event(r, speaker, kVoiceRestChatter, static_cast<SpeechTime>(now));
  }
}

}  // namespace vorn
