// What the transport of the command bridge (requests on the private scheme) needs of the shell: the key that proves
// a call comes from the injected transport script of a top frame, the description of the window that sent it, and
// the dispatcher. Main thread only.
#pragma once

#include <string>

#include "bridge/ipc.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace kestrova::shell {

class CallTarget {
 public:
  virtual ~CallTarget() = default;
  // Made at start, handed only to the transport script of top frames.
  virtual const std::string& message_key() const = 0;
  // Sets the caller of `call`: the window and page of `view` and the URL the view shows.
  virtual void describe_caller(bridge::Invocation& call, WebKitWebView* view) const = 0;
  virtual void dispatch(bridge::Invocation call, bridge::Responder reply) = 0;
};

}  // namespace kestrova::shell
