#pragma once
// Selecting the groups of one DOS selection list for the local player.
#include <cstddef>

namespace vorn {

class Registry;

// Removes every Selected and SelectedLead tag.
void clear_selection(Registry& registry);
// Clears the selection, selects the leaders of the list's member groups that
// belong to the local team, then the list's lead group's leader, which also gets SelectedLead.
// Nothing is selected without the selection lists or for a list number past them.
void select_group_list(Registry& registry, std::size_t list);

}  // namespace vorn
