/*
 * One file-local pointer holds the published record, so every World in the process shares it.
 */
#include "game/production/production_notice.hpp"

namespace vorn {
namespace {

HudProductionNotice* g_notice = nullptr;

}  // namespace

HudProductionNotice* hud_production_notice() { return g_notice; }
void set_hud_production_notice(HudProductionNotice* notice) { g_notice = notice; }

}  // namespace vorn
