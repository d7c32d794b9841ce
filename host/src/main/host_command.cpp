/*
 * Answers one command by name and leaves the reply untouched for others, so the caller can still
 * answer those. A CommandError raised while reading the arguments becomes the call's rejection.
 */
#include "main/host_command.hpp"

#include <string>

#include "bridge/args.hpp"

namespace kestrova_desktop_syncer {

bool handle_host_command(kestrova::bridge::Call call) {
  if (call.message.command != "greet") return false;
  try {
    const kestrova::bridge::Args args(call.message.args, "greet");
    const std::string name = args.string("name", "a borrowed string");
    call.reply.resolve(kestrova::bridge::Json("Hello, " + name + "! You've been greeted from C++!"));
  } catch (const kestrova::bridge::CommandError& error) {
    call.reply.reject(error.what());
  }
  return true;
}

}  // namespace kestrova_desktop_syncer
