// A platform service: a named set of commands the page can call as "plugin:{service}|{command}".
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "bridge/args.hpp"
#include "bridge/channels.hpp"
#include "bridge/ipc.hpp"
#include "bridge/resources.hpp"
#include "bridge/worker_pool.hpp"
#include "permissions/permission_table.hpp"

namespace kestrova::bridge {

// What the shell keeps for all services: the permission table, the resource table, the channel message store
// and the worker pool. One per application.
struct Runtime {
  explicit Runtime(permissions::PermissionTable table, std::string window_origin)
      : permissions(std::move(table)), origin(std::move(window_origin)) {}

  permissions::PermissionTable permissions;
  std::string origin;  // the window's origin, e.g. "kestrova://localhost"
  ResourceTable resources;
  ChannelStore channels;
  WorkerPool pool;
};

// One admitted call, as a service handler sees it.
class Request {
 public:
  Request(const Invocation& message, std::string_view command, const permissions::CommandGrant* grant,
          Runtime& runtime)
      : message(message), command(command), grant(grant), runtime(runtime), args(message.args, command) {}

  // The channel passed under `key` ("__CHANNEL__:" + id).
  Channel channel(std::string_view key) const;
  // The scope record of the admitting grant, or nullptr.
  const permissions::ScopeSet* scope() const;

  const Invocation& message;
  std::string_view command;
  const permissions::CommandGrant* grant;
  Runtime& runtime;
  Args args;
};

enum class RunsOn { main, worker };

class Service {
 public:
  // Returns the reply; failures are thrown as CommandError.
  using Handler = std::function<Response(Request&)>;
  struct Command {
    Handler handler;
    RunsOn runs_on = RunsOn::main;
  };

  explicit Service(std::string name) : name_(std::move(name)) {}
  virtual ~Service() = default;
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& name() const { return name_; }
  const Command* find(std::string_view command) const;

  // Prepares the service at start-up; an exception ends the start-up.
  virtual void init(Runtime&) {}
  // The host is ending: cut short what the service is doing on the pool (the pool is stopped right after and
  // waits for running commands).
  virtual void shutdown() {}
  // A script the service adds to every page, after the bridge; empty for none.
  virtual std::string_view page_script() const { return {}; }

 protected:
  void on(std::string command, Handler handler, RunsOn runs_on = RunsOn::main);

 private:
  std::string name_;
  std::map<std::string, Command, std::less<>> commands_;
};

}  // namespace kestrova::bridge
