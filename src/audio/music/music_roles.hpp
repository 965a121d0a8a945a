#pragma once
// Which DOS music track a scene's music role stands for ("loading", "victory", the terrain music
// of a mission ...). A track name T means AUDIO/T.XMI of the DOS install.
#include <string>
#include <string_view>

namespace vorn {

// The track for a role in the given edition (`dos_edition`: 2 is the full game); empty when the
// role names no track, which then plays as a loose music file.
std::string music_track_for_role(std::string_view role, int edition);

}  // namespace vorn
