// Process entry: registers the platform services in their order, installs the host's own command handler and
// runs the shell with the compiled-in context. Exit status 0 on a normal end, 101 after a start-up failure.
#include <iostream>

#include "main/context.hpp"
#include "main/host_command.hpp"
#include "services/core/core_services.hpp"
#include "services/platform_services.hpp"
#include "shell/shell.hpp"

namespace kestrova_desktop_syncer {

void main() {
  using namespace kestrova;
  shell::HostContext context = make_context();
  shell::Builder builder;
  builder.service(services::make_os_service()).service(services::make_process_service());
  for (auto& service : services::make_platform_services(context.config)) builder.service(std::move(service));
  builder.command_handler(handle_host_command);
  builder.run(std::move(context));
}

}  // namespace kestrova_desktop_syncer

int main(int, char**) {
  try {
    kestrova_desktop_syncer::main();
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "error while running the Kestrova desktop shell application: " << error.what() << std::endl;
    return 101;
  }
}
