// Waiting for the keyring within the host's limit. libsecret's calls run asynchronously on a main context of the
// calling worker thread's own; a keyring that does not answer in time fails the call with "credential store
// unavailable: the keyring did not answer within 2 s" instead of letting it wait for the bus's own time-out of
// about 25 s (a keyring that hangs, or one whose process is stopped, keeps its name on the bus and answers nothing).
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

#include "shell/gobject.hpp"

namespace kestrova::services::keyring {

// Begins one asynchronous libsecret call with the cancellable, the callback and the callback's data given.
using Start = std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>;

// Runs `start` to its end, all of it within the limit: for reaching the keyring (the bus, the service, a session
// with it). Returns the call's result for its `_finish` function; throws bridge::CommandError when it is late.
shell::Ref<GAsyncResult> whole_within_limit(const Start& start);

// Watches the messages sent to the keyring on the bus connection libsecret uses, for the calls of one service.
class Watch {
 public:
  Watch();
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Runs `start`, a call on a keyring reached over `connection`, to its end: each message it sends the keyring
  // must be answered within the limit, while the call may take longer as a whole, as when it waits for the user at
  // an unlock prompt (the prompt's end comes as a signal, not as an answer). Throws bridge::CommandError when the
  // keyring leaves a message unanswered for longer.
  shell::Ref<GAsyncResult> each_answer_within_limit(GDBusConnection* connection, const Start& start);

 private:
  class State;
  std::shared_ptr<State> state_;
};

}  // namespace kestrova::services::keyring
