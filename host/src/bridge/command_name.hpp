// Command names: "plugin:{service}|{command}" for service commands, bare names for the host's own.
#pragma once

#include <string_view>

namespace kestrova::bridge {

inline constexpr std::string_view kServicePrefix = "plugin:";

struct CommandName {
  bool is_service = false;        // begins with exactly "plugin:"
  std::string_view service;       // between "plugin:" and the first "|"
  std::string_view command;       // after that "|", up to a further "|"; empty when there is no "|"
};

constexpr CommandName split_command(std::string_view full) {
  if (!full.starts_with(kServicePrefix)) return {false, {}, full};
  std::string_view rest = full.substr(kServicePrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return {true, rest, {}};
  std::string_view command = rest.substr(bar + 1);
  return {true, rest.substr(0, bar), command.substr(0, command.find('|'))};
}

}  // namespace kestrova::bridge
