// Files written beside their destination and renamed over it once complete (whole-file writes, installed
// updates). While its writer lives, such a file holds an exclusive lock (flock); one that nobody holds was left
// by a writer that was killed, and is removed the next time its destination is written (or at the next start).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kestrova::platform::staging {

// Takes the writer's lock on a staging file it has just created (open descriptor `fd`). False when a sweep
// removed the file before the lock was taken: the writer then creates another.
bool lock_new(int fd);

// Removes the files of `directory` whose names `is_staging` accepts and that no live writer holds. Best effort:
// anything it cannot open, lock or remove stays.
void remove_abandoned(const std::string& directory, const std::function<bool(std::string_view name)>& is_staging);

}  // namespace kestrova::platform::staging
