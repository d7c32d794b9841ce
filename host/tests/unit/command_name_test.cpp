/*
 * Checks through one table how split_command divides a full command name into service and command,
 * and which names count as service commands at all.
 */
#include <gtest/gtest.h>

#include "bridge/command_name.hpp"

namespace kestrova::bridge {
namespace {

TEST(CommandName, SplitsServiceAndCommand) {
  // The prefix is matched by case, a missing "|" leaves the command empty, and a third part is
  // dropped: "plugin:a|b|c" gives "a" and "b".
  const struct {
    std::string_view full;
    bool is_service;
    std::string_view service, command;
  } rows[] = {
      {"plugin:fs|read_text_file", true, "fs", "read_text_file"},
      {"plugin:window|start_dragging", true, "window", "start_dragging"},
      {"plugin:a|b|c", true, "a", "b"},
      {"plugin:x", true, "x", ""},
      {"plugin:|cmd", true, "", "cmd"},
      {"plugin:x|greet", true, "x", "greet"},
      {"greet", false, "", "greet"},
      {"Plugin:fs|read", false, "", "Plugin:fs|read"},
      {"greet|x", false, "", "greet|x"},
      {"", false, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.full);
    const CommandName name = split_command(row.full);
    EXPECT_EQ(name.is_service, row.is_service);
    EXPECT_EQ(name.service, row.service);
    EXPECT_EQ(name.command, row.command);
  }
}

}  // namespace
}  // namespace kestrova::bridge
