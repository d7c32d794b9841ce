// The child processes of a process, as the kernel lists them under /proc.
#pragma once

#include <string>
#include <vector>

namespace kestrova::platform {

// The ids of the processes whose parent is `parent` (live ones and zombies alike): from the kernel's lists of each
// of its threads' children where it keeps them, otherwise from every "{proc}/{id}/stat".
std::vector<int> children_of(int parent, const std::string& proc = "/proc");

}  // namespace kestrova::platform
