// Registers the providers of the built-in areas. Their order numbers fix the order of every row
// and section of the schema, and with it the order in which a load applies them.
#include "core/config/config.hpp"

namespace vorn {

void config_provide_hud(ConfigSchemaBuilder& b);
void config_provide_audio(ConfigSchemaBuilder& b);
void config_provide_global_areas(ConfigSchemaBuilder& b);
void config_provide_unit_sprites(ConfigSchemaBuilder& b);
void config_provide_anim_cadence(ConfigSchemaBuilder& b);
void config_provide_decor(ConfigSchemaBuilder& b);

namespace {

const bool kRegistered = [] {
  config_register_provider(10, config_provide_hud);
  config_register_provider(20, config_provide_audio);
  config_register_provider(30, config_provide_global_areas);
  config_register_provider(40, config_provide_unit_sprites);
  config_register_provider(50, config_provide_anim_cadence);
  config_register_provider(80, config_provide_decor);
  return true;
}();

}  // namespace
}  // namespace vorn
