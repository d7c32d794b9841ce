// The script-message transport of the command bridge: the "kestrova" message handler of every window's content
// manager. A message is [key, command, arguments' JSON text] and is answered with one string, the reply's kind
// digit followed by its text; one without the start's key is refused. The WebKit reply object is referenced and
// released on the main thread only, whichever thread answers the call, and the reply's value is made in a
// JavaScriptCore context of the host's own: the host keeps nothing of the context a message came in.
#pragma once

#include "shell/calls.hpp"
#include "shell/main_thread.hpp"

typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace kestrova::shell {

class ScriptMessages {
 public:
  explicit ScriptMessages(CallTarget& target) : target_(target) {}
  // Registers the handler on `manager`; this object must outlive it. Main thread only.
  void listen(WebKitUserContentManager* manager);

 private:
  // The replies' context, made on first use. Main thread only.
  const MainThreadRef<JSCContext>& replies();
  static int on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                        void* self);

  CallTarget& target_;
  MainThreadRef<JSCContext> replies_;  // the context the replies' values are made in
  IdleJob ahead_;                      // makes it before the first message needs it
};

}  // namespace kestrova::shell
