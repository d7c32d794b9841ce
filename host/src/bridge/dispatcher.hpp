// Check and dispatch of one call: the permission table first, then the service (or the host's own command
// handler for bare names), on the main thread or the worker pool.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/ipc.hpp"
#include "bridge/service.hpp"

namespace kestrova::bridge {

// A call handed to the host's own command handler, owned by it.
struct Call {
  Invocation message;
  Responder reply;
  const permissions::CommandGrant* grant = nullptr;  // always absent for the host's own commands
};

// Returns true when it handled (and answered) the call.
using HostCommandHandler = std::function<bool(Call)>;

class Dispatcher {
 public:
  explicit Dispatcher(Runtime& runtime) : runtime_(runtime) {}

  void set_host_handler(HostCommandHandler handler) { host_handler_ = std::move(handler); }
  void add(std::unique_ptr<Service> service);
  Service* find(std::string_view name) const;
  const std::vector<std::unique_ptr<Service>>& services() const { return services_; }

  // Called on the main thread for every call the page sends.
  void dispatch(Invocation call, Responder reply);

  // Ends the services' work: each service cuts short what it is doing, then the pool finishes its running
  // commands and drops the queued ones. Call before the services are destroyed.
  void shutdown();

  // Whether a call comes from a page the host serves itself.
  bool is_local(const Invocation& call) const;

 private:
  Runtime& runtime_;
  HostCommandHandler host_handler_;
  std::vector<std::unique_ptr<Service>> services_;
};

}  // namespace kestrova::bridge
