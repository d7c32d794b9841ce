/*
 * Keeps shared objects under numeric ids behind one mutex, which each method takes for itself.
 * Closing first unlinks an object under the lock and then calls its close() without it.
 */
#include "bridge/resources.hpp"

#include <vector>

namespace kestrova::bridge {

std::uint32_t ResourceTable::add(std::shared_ptr<Resource> resource) {
  std::scoped_lock guard(lock_);
  const std::uint32_t rid = next_++;
  objects_.emplace(rid, std::move(resource));
  return rid;
}

std::shared_ptr<Resource> ResourceTable::find(std::uint32_t rid) const {
  std::scoped_lock guard(lock_);
  auto it = objects_.find(rid);
  // The caller gets a shared owner, so the object outlives a close() of the same id on another
  // thread.
  return it == objects_.end() ? nullptr : it->second;
}

void ResourceTable::close(std::uint32_t rid) {
  std::shared_ptr<Resource> resource;
  {
    std::scoped_lock guard(lock_);
    auto it = objects_.find(rid);
    if (it == objects_.end()) throw CommandError(text::invalid_resource(rid));
    resource = std::move(it->second);
    objects_.erase(it);
  }
  resource->close();  // outside the lock: closing may call back into the host
}

void ResourceTable::close_all() {
  std::map<std::uint32_t, std::shared_ptr<Resource>> all;
  {
    std::scoped_lock guard(lock_);
    // Empties the table in one step; resources added while these are closing stay in it.
    all.swap(objects_);
  }
  for (auto& [rid, resource] : all) resource->close();
}

std::size_t ResourceTable::size() const {
  std::scoped_lock guard(lock_);
  return objects_.size();
}

}  // namespace kestrova::bridge
