/*
 * Routes each call to the code that answers it. Channel calls go straight to the store and bare
 * names to the host handler; service commands must first resolve to a permission grant and then
 * run on the calling thread or in the pool. Failures on the way are turned into rejections of the
 * same responder.
 */
#include "bridge/dispatcher.hpp"

#include "bridge/command_name.hpp"
#include "bridge/errors.hpp"

namespace kestrova::bridge {

namespace {

void run_handler(const Service::Command& command, Request& request, const Responder& reply) {
  try {
    reply.answer(command.handler(request));
  } catch (const CommandError& error) {
    reply.reject(error.what());
  } catch (const std::exception& error) {
    reply.reject(error.what());
  }
}

}  // namespace

void Dispatcher::add(std::unique_ptr<Service> service) { services_.push_back(std::move(service)); }

Service* Dispatcher::find(std::string_view name) const {
  for (const auto& service : services_)
    if (service->name() == name) return service.get();
  return nullptr;
}

void Dispatcher::shutdown() {
  for (const auto& service : services_) service->shutdown();
  runtime_.pool.stop();
}

bool Dispatcher::is_local(const Invocation& call) const {
  const std::string& origin = runtime_.origin;
  std::string_view url = call.page_url;
  if (!url.starts_with(origin)) return false;
  url.remove_prefix(origin.size());
  // The origin must be followed by the end, a path, a query or a fragment, so a longer host name
  // with the same beginning is not local.
  if (!url.empty() && url.front() != '/' && url.front() != '?' && url.front() != '#') return false;
  // A call that states no origin is judged by its page URL alone.
  return call.origin.empty() || call.origin == origin;
}

void Dispatcher::dispatch(Invocation call, Responder reply) {
  // The bridge's own channel command: exempt from the table, from any page.
  if (call.command == kChannelCommand) return runtime_.channels.answer(call, reply);

  const CommandName name = split_command(call.command);
  if (!name.is_service) {
    // Copied first, because `call` is moved into the handler's argument and the rejection still
    // needs the name.
    const std::string full = call.command;
    const bool handled = host_handler_ && host_handler_(Call{std::move(call), reply, nullptr});
    if (!handled) reply.reject(text::not_found(full));
    return;
  }

  const permissions::Caller caller{is_local(call), call.page_url, call.window_label, call.webview_label};
  const permissions::CommandGrant* grant = runtime_.permissions.resolve(call.command, caller);
  // Permission is settled before the lookup: without a grant, an unknown command is answered as
  // not allowed, not as not found.
  if (!grant) return reply.reject(text::not_allowed(call.command));

  const Service* service = find(name.service);
  const Service::Command* command = service ? service->find(name.command) : nullptr;
  if (!command) return reply.reject(text::not_found(call.command));

  if (command->runs_on == RunsOn::main) {
    Request request(call, name.command, grant, runtime_);
    return run_handler(*command, request, reply);
  }
  auto owned = std::make_shared<Invocation>(std::move(call));
  runtime_.pool.post([this, owned, command, grant, reply] {
    // Split again, since the views in `name` point into the string that was moved from. `command`
    // and `grant` are plain pointers, so their owners must outlive the task.
    const CommandName parts = split_command(owned->command);
    Request request(*owned, parts.command, grant, runtime_);
    run_handler(*command, request, reply);
  });
}

}  // namespace kestrova::bridge
