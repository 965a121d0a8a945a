/*
 * Runs the unit radio as a state machine in the registry context: idle, pending, playing,
 * cool-down and idle again. The waits are measured from state_since_ms, so a change that starts a
 * wait has to stamp it too. The cheers and the squad reports don't touch the radio's state; they
 * choose a speaker and hand it to unit_voice_event. Squad follow-ups have two countdowns, one in
 * passes and one in seconds, and the presence of the speech clock decides whether the seconds run.
 */
#include "audio/speech/unit_radio.hpp"

#include <algorithm>
#include <array>

#include "audio/speech/speech_reads.hpp"
#include "audio/speech/speech_records.hpp"
#include "audio/speech/unit_speech.hpp"
#include "ecs/registry.hpp"
#include "world/commands/player_command_sink.hpp"
#include "world/components/context_records.hpp"
#include "world/components/mission_records.hpp"
#include "world/components/simulation_components.hpp"
#include "world/components/unit_components.hpp"
#include "world/dos_random.hpp"

namespace vorn {
namespace {

constexpr std::uint32_t kChatterSite = 0x3ffa7;
constexpr std::uint8_t kChatterWait = 51;

// Indexed by bits 8..13 of the new cosmetic state; −1 is no phrase.
constexpr std::array<std::int8_t, 64> kChatterPhrases = {
    31, 32, 37, 38, 39, 40, 41, 42, 43, -1, -1, -1, -1, -1, -1, -1,  //
    31, 37, 38, 42, 43, 39, 40, 31, 31, 37, 38, 42, 43, 39, 40, 31,  //
    31, 37, 38, 42, 43, 39, 40, 31, 31, 37, 38, 42, 43, 39, 40, 31,  //
    31, 37, 38, 42, 43, 39, 40, 31, 31, 37, 38, 42, 43, 39, 40, 31};

// In DOS ticks: 20 are about 286 ms, 16 about 229 ms.
std::uint64_t pending_delay(const Registry& r) { return has_speech_clock(r) ? 20 : 16; }
std::uint64_t cool_down(const Registry& r) { return has_speech_clock(r) ? 21 : 17; }

// A voice kind of 0 means the unit can't speak; a unit without an owner speaks for nobody.
bool speaks_for_local_team(const Registry& r, Entity unit) {
  if (unit_voice_kind(r, unit) == 0) return false;
  const OwnerTeam* owner = r.try_get<OwnerTeam>(unit);
  return owner != nullptr && owner->team == local_team_or_default(r);
}

}  // namespace

// Makes at most one state change per call and never creates the radio, so it does nothing before
// the first voice event.
void unit_radio_update(Registry& r, SpeechTime time) {
  UnitRadio* radio = r.ctx().find<UnitRadio>();
  if (radio == nullptr || radio->state == kRadioIdle) return;
  const std::uint64_t now = speech_time_ms(r, time);
  switch (radio->state) {
    case kRadioCoolDown:
      if (dos_ticks_between(r, now, radio->state_since_ms) >= cool_down(r)) radio->state = kRadioIdle;
      break;
    case kRadioPlaying:
      // A line has ended once its UnitSpeechEvent is gone from the context; this function only
      // watches for that and doesn't remove it.
      if (!r.ctx().contains<UnitSpeechEvent>()) {
        radio->pending = UnitSpeechEvent{};
        radio->state = kRadioCoolDown;
        radio->state_since_ms = now;
      }
      break;
    case kRadioPending:
      if (dos_ticks_between(r, now, radio->state_since_ms) < pending_delay(r)) break;
      if (radio->cut != 0) {
        radio->cut = 0;
        radio->caller = kNullEntity;
        radio->state = kRadioCoolDown;
        radio->state_since_ms = now;
      } else {
        start_unit_voice_line(r, *radio, now);
      }
      break;
    default:
      break;
  }
}

// A cut from idle keeps the radio closed for both waits, 20 + 21 ticks with the speech clock; from
// any other state only the cool-down runs. Once the mission has ended, cuts are ignored so the
// radio is left alone.
void unit_radio_cut(Registry& r, SpeechTime time) {
  UnitRadio* radio = r.ctx().find<UnitRadio>();
  if (radio == nullptr || r.ctx().contains<DosMissionEnd>()) return;
  radio->caller = kNullEntity;
  radio->pending = UnitSpeechEvent{};
  radio->skip_busy_check = 0;
  // Cut while idle: a silent pending period that ends in cool-down.
  radio->cut = radio->state == kRadioIdle ? 1 : 0;
  radio->state = radio->state == kRadioIdle ? kRadioPending : kRadioCoolDown;
  radio->state_since_ms = speech_time_ms(r, time);
}

// The countdown isn't restarted after a phrase, so once it reaches 0 each further active pass
// draws until the speaker goes inactive.
std::int32_t radio_chatter_phrase(std::uint8_t& countdown, bool active, Registry& r) {
  if (!active) {
    countdown = kChatterWait;
    return -1;
  }
  if (countdown > 0) {
    --countdown;
    return -1;
  }
  const std::uint16_t state = cosmetic_random_raw(cosmetic_random(r), kChatterSite);
  const std::uint32_t index = (state >> 8) & 63u;
  // The low four bits give the 1-in-16 chance and bits 8..13 the phrase: state 0x0210 passes and
  // reads entry 2, phrase 37, while 0x0900 passes but finds −1 at entry 9.
  return (state & 15u) == 0 ? kChatterPhrases[index] : -1;
}

void mission_end_voice_pass(Registry& r, SpeechTime time) {
  DosMissionEnd* end = r.ctx().find<DosMissionEnd>();
  if (end == nullptr || end->team != 2 || end->phase < 2 || end->phase > 168 || end->cheer_slot < 0 ||
      end->cheers_left <= 0) {
    return;
  }
  const std::uint64_t now = speech_time_ms(r, time);
  if (const UnitRadio* radio = r.ctx().find<UnitRadio>(); radio != nullptr && radio->state == kRadioPending) return;
  // Waits until the current line's sample has run its length. A negative length is clamped to 0,
  // as the unsigned cast would turn it into a wait without end.
  if (const UnitSpeechEvent* current = r.ctx().find<UnitSpeechEvent>();
      current != nullptr &&
      dos_ticks_between(r, now, current->started_ms) < static_cast<std::uint64_t>(std::max(current->sample_ticks, 0))) {
    return;
  }
  const std::uint8_t team = local_team_or_default(r);
  Entity best = kNullEntity;
  std::int32_t best_slot = 0;
  // Every unit with an actor slot is visited; the smallest slot wins, so the walk's order does not
  // matter. unit_voice_kind leaves out the dying.
  if (const Storage<DosActorSlot>* slots = r.find_storage<DosActorSlot>()) {
    for (std::size_t i = 0; i < slots->size(); ++i) {
      const Entity e = slots->entities()[i];
      const std::int32_t slot = slots->components()[i].slot;
      if (slot < end->cheer_slot || r.all_of<Minion>(e) || unit_voice_kind(r, e) == 0) continue;
      const OwnerTeam* owner = r.try_get<OwnerTeam>(e);
      if (owner == nullptr || owner->team != team) continue;
      if (best == kNullEntity || slot < best_slot || (slot == best_slot && to_integral(e) < to_integral(best))) {
        best = e;
        best_slot = slot;
      }
    }
  }
  // Nobody is left at or above cheer_slot; −1 makes the test at the top end all later calls.
  if (best == kNullEntity) {
    end->cheer_slot = -1;
    return;
  }
  // The next search starts behind this speaker: with units in slots 3 and 7, the first cheer sets
  // 4, the second 8, and the third search finds nobody. The cheer is spent whatever
  // unit_voice_event does with it.
  end->cheer_slot = best_slot + 1;
  end->cheers_left -= 1;
  unit_voice_event(r, best, kVoiceCheer, static_cast<SpeechTime>(now));
}

void radio_report_attacked_offscreen(Registry& r, Entity unit, SpeechTime time) {
  if (!speaks_for_local_team(r, unit)) return;
  const UnitSpeechViewport* view = r.ctx().find<UnitSpeechViewport>();
  const Transform* at = r.try_get<Transform>(unit);
  if (view == nullptr || view->w <= 0 || view->h <= 0 || at == nullptr) return;
  const std::int64_t dx = static_cast<std::int64_t>(at->x) - view->x;
  const std::int64_t dy = static_cast<std::int64_t>(at->y) - view->y;
  // Near the edge still counts as in view: with a view 640 wide, dx from −48 to 672 is inside,
  // both ends included.
  if (dx >= -48 && dx <= view->w + 32 && dy >= -48 && dy <= view->h + 32) return;
  SquadRadioReport* report = r.try_get<SquadRadioReport>(unit);
  if (report == nullptr) report = &r.emplace<SquadRadioReport>(unit);
  // Stays armed after the follow-up too; only squad_radio_report_pass clears it, when the alert is
  // over.
  if (report->armed != 0) return;
  report->seconds_left = static_cast<float>(kSquadReportPasses) / 17.5f;
  report->armed = 1;
  report->passes_left = kSquadReportPasses;
  unit_voice_event(r, unit, kVoiceReport, time);
}

void squad_radio_report_step(Registry& r, Entity unit, SpeechTime time) {
  SquadRadioReport* report = r.valid(unit) ? r.try_get<SquadRadioReport>(unit) : nullptr;
  if (report == nullptr || report->armed == 0 || report->passes_left <= 0) return;
  // Goes on only in the pass that takes the count from 1 to 0, so the follow-up is tried once;
  // later calls stop at the test above.
  if (--report->passes_left > 0) return;
  // Keeps the seconds countdown from giving a second follow-up.
  report->seconds_left = 0.0f;
  const CombatTarget* target = r.try_get<CombatTarget>(unit);
  if (target != nullptr && speech::target_engaged(*target) == 1) unit_voice_event(r, unit, kVoiceEngaged, time);
}

void squad_radio_report_pass(Registry& r, SpeechTime time, float elapsed_seconds) {
  const bool by_passes = has_speech_clock(r);
  Storage<SquadRadioReport>* reports = r.find_storage<SquadRadioReport>();
  if (reports == nullptr) return;
  for (std::size_t i = reports->size(); i > 0; --i) {
    const Entity owner = reports->entities()[i - 1];
    SquadRadioReport& report = reports->components()[i - 1];
    const SquadTimers* timers = r.try_get<SquadTimers>(owner);
    // Tested before the clock check below, so reports are cleared in both kinds of world. An owner
    // without SquadTimers is treated as if its alert had run out.
    if (timers == nullptr || timers->alert <= 0.0f) {
      report = SquadRadioReport{};  // the squad may report again
      continue;
    }
    if (report.armed == 0 || report.seconds_left <= 0.0f || by_passes) continue;
    // Clamped at 0, which the test above skips next time, so this follow-up also comes at most
    // once per report.
    report.seconds_left = std::max(report.seconds_left - elapsed_seconds, 0.0f);
    if (report.seconds_left > 0.0f) continue;
    const CombatTarget* target = r.try_get<CombatTarget>(owner);
    if (target != nullptr && speech::target_active(*target) == 1 && speech::target_engaged(*target) == 1) {
      unit_voice_event(r, owner, kVoiceEngaged, time);
    }
  }
}

}  // namespace vorn
