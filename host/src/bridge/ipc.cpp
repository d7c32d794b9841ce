/*
 * Turns JSON into text, looks up call headers and delivers a call's single answer through state
 * shared by the Responder's copies.
 */
#include "bridge/ipc.hpp"

namespace kestrova::bridge {

std::string to_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Responder::Responder(Sink sink) : state_(std::make_shared<State>()) { state_->sink = std::move(sink); }

void Responder::answer(Response response) const {
  Sink sink;
  {
    std::scoped_lock guard(state_->lock);
    if (state_->done) return;
    state_->done = true;
    // Taken out under the lock but run after it is released, so a sink may itself call answered()
    // without deadlocking.
    sink = std::move(state_->sink);
  }
  if (sink) sink(std::move(response));
}

bool Responder::answered() const {
  std::scoped_lock guard(state_->lock);
  return state_->done;
}

const std::string* Invocation::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (key == name) return &value;
  return nullptr;
}

}  // namespace kestrova::bridge
