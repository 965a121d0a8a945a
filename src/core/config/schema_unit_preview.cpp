// Preview pictures of the unit-kind sections. Until the unit sprite settings exist, no section has one.
#include <cstdint>

namespace vorn {

const std::int32_t* config_unit_section_preview(const char*) { return nullptr; }

}  // namespace vorn
