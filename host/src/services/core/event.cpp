// Events between the page and the host: listen, unlisten, emit, emit_to. A listener is a callback of the document
// that registered it; an emitted event reaches every listener of its name as {event, id, payload}, delivered like
// a channel message. A listener ends with its document: once another document takes the page's place (a reload, a
// navigation), the callback is gone, and so is the listener.
#include <map>
#include <mutex>

#include "bridge/wire.hpp"
#include "services/core/core_services.hpp"

namespace kestrova::services {

namespace {

using bridge::Json;
using bridge::Request;

class EventService final : public bridge::Service {
 public:
  EventService() : Service("event") {
    on("listen", [this](Request& r) {
      const std::string event = r.args.string("event");
      const std::uint32_t handler = r.args.u32("handler");
      const std::shared_ptr<bridge::Page>& page = r.message.page;
      std::scoped_lock guard(lock_);
      drop_gone();
      const std::uint32_t id = next_++;
      listeners_[event].insert_or_assign(
          id, Listener{handler, r.message.webview_label, page, page ? page->document() : 0});
      return Json(id);
    });
    on("unlisten", [this](Request& r) {
      const std::string event = r.args.string("event");
      const std::uint32_t id = r.args.u32("eventId");
      std::scoped_lock guard(lock_);
      if (auto it = listeners_.find(event); it != listeners_.end()) it->second.erase(id);
      return Json(nullptr);
    });
    on("emit", [this](Request& r) {
      emit(r.args.string("event"), payload(r), {});
      return Json(nullptr);
    });
    on("emit_to", [this](Request& r) {
      const Json& target = r.args.required("target");
      std::string label;
      if (target.is_string()) label = target.get<std::string>();
      else if (target.is_object() && target.contains("label") && target["label"].is_string())
        label = target["label"].get<std::string>();
      emit(r.args.string("event"), payload(r), label);
      return Json(nullptr);
    });
  }

 private:
  void init(bridge::Runtime& runtime) override { runtime_ = &runtime; }

  struct Listener {
    std::uint32_t handler;
    std::string label;
    std::shared_ptr<bridge::Page> page;
    std::uint64_t document;  // the page's document that registered it

    bool gone() const { return !page || page->document() != document; }
  };

  // Forgets the listeners whose document is no longer shown. Called with the lock held.
  void drop_gone() {
    for (auto it = listeners_.begin(); it != listeners_.end();) {
      std::erase_if(it->second, [](const auto& entry) { return entry.second.gone(); });
      it = it->second.empty() ? listeners_.erase(it) : std::next(it);
    }
  }

  // Copied and written out for every listener: a payload nested too deep for that is refused.
  static Json payload(Request& r) {
    const Json* value = r.args.optional("payload");
    if (value && bridge::nested_deeper_than(*value, bridge::kMaxNesting)) r.args.fail("payload", bridge::too_deep_text());
    return value ? *value : Json(nullptr);
  }

  void emit(const std::string& event, const Json& payload, const std::string& label) {
    std::scoped_lock guard(lock_);
    drop_gone();
    auto it = listeners_.find(event);
    if (it == listeners_.end()) return;
    for (const auto& [id, listener] : it->second) {
      if (!label.empty() && listener.label != label) continue;
      bridge::Channel(listener.handler, listener.page, runtime_->channels)
          .send(Json{{"event", event}, {"id", id}, {"payload", payload}});
    }
  }

  std::mutex lock_;
  bridge::Runtime* runtime_ = nullptr;
  std::uint32_t next_ = 0;
  std::map<std::string, std::map<std::uint32_t, Listener>> listeners_;
};

}  // namespace

std::unique_ptr<bridge::Service> make_event_service() { return std::make_unique<EventService>(); }

}  // namespace kestrova::services
