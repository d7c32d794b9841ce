// The script-message transport of the command bridge: the "kestrova" message handler of every window's content
// manager. A message is [key, command, arguments' JSON text] and is answered with one string, the reply's kind
// digit followed by its text; one without the start's key is refused. The reply's JavaScriptCore context and
// WebKit reply object are referenced and released on the main thread only, whichever thread answers the call.
#pragma once

#include "shell/calls.hpp"

namespace kestrova::shell {

class ScriptMessages {
 public:
  explicit ScriptMessages(CallTarget& target) : target_(target) {}
  // Registers the handler on `manager`; this object must outlive it.
  void listen(WebKitUserContentManager* manager);

 private:
  CallTarget& target_;
};

}  // namespace kestrova::shell
