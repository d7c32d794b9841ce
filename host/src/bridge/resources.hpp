// Native objects the host keeps on the page's behalf (HTTP requests and responses, status-bar icons, pending
// updates), named by resource ids from a counter that only grows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "bridge/errors.hpp"

namespace kestrova::bridge {

class Resource {
 public:
  virtual ~Resource() = default;
  // Called when the page closes the handle; the object is dropped right after.
  virtual void close() {}
};

class ResourceTable {
 public:
  std::uint32_t add(std::shared_ptr<Resource> resource);

  // The object under `rid` if it is of type T; throws "The resource id {rid} is invalid." otherwise.
  template <class T>
  std::shared_ptr<T> get(std::uint32_t rid) const {
    auto found = std::dynamic_pointer_cast<T>(find(rid));
    if (!found) throw CommandError(text::invalid_resource(rid));
    return found;
  }

  // Removes and returns the object under `rid` if it is of type T; throws like get() otherwise.
  template <class T>
  std::shared_ptr<T> take(std::uint32_t rid) {
    std::scoped_lock guard(lock_);
    auto it = objects_.find(rid);
    auto found = it == objects_.end() ? nullptr : std::dynamic_pointer_cast<T>(it->second);
    if (!found) throw CommandError(text::invalid_resource(rid));
    objects_.erase(it);
    return found;
  }

  // Removes the object and closes it; throws for an unknown rid.
  void close(std::uint32_t rid);
  void close_all();
  std::size_t size() const;

 private:
  std::shared_ptr<Resource> find(std::uint32_t rid) const;

  mutable std::mutex lock_;
  std::uint32_t next_ = 0;
  std::map<std::uint32_t, std::shared_ptr<Resource>> objects_;
};

}  // namespace kestrova::bridge
