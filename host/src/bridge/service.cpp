/*
 * Resolves what a handler asks of its request, a channel or a scope record, and keeps the command
 * table that a service fills through on().
 */
#include "bridge/service.hpp"

namespace kestrova::bridge {

Channel Request::channel(std::string_view key) const {
  const Json& value = args.required(key);
  std::optional<std::uint32_t> id;
  if (value.is_string()) id = parse_channel_id(value.get_ref<const std::string&>());
  // Reached for a non-string and for text that yields no id; wrong_type must not return, because
  // the next line dereferences id.
  if (!id) args.wrong_type(key, value, "a channel");
  return Channel(*id, message.page, runtime.channels);
}

const permissions::ScopeSet* Request::scope() const {
  if (!grant || !grant->scope) return nullptr;
  return runtime.permissions.scope(*grant->scope);
}

const Service::Command* Service::find(std::string_view command) const {
  auto it = commands_.find(command);
  return it == commands_.end() ? nullptr : &it->second;
}

void Service::on(std::string command, Handler handler, RunsOn runs_on) {
  // Registering a name again replaces its earlier handler.
  commands_.insert_or_assign(std::move(command), Command{std::move(handler), runs_on});
}

}  // namespace kestrova::bridge
