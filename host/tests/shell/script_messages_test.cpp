// The script-message transport in a real webview: a call answered later, from a worker thread. WebKit lets go of
// the JavaScriptCore context it delivered a message in; a host that kept that context and made the late answer's
// value in it corrupted JavaScriptCore's string tables, and a later message crashed the host (SIGSEGV in
// WTF::StringImpl::hashSlowCase).
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/gobject.hpp"
#include "shell/messages.hpp"

namespace kestrova::testing {

namespace {

using bridge::Json;

constexpr const char* kKey = "test-message-key";

// A page that sends one call the test answers later, then reports the answer it got.
constexpr const char* kPage = R"(<!doctype html><html><body><script>
const post = (command, args) =>
  window.webkit.messageHandlers.kestrova.postMessage(['test-message-key', command, JSON.stringify(args ?? {})]);
post('later').then((late) => post('done', {late}));
</script></body></html>)";

// Answers every call at once with its command name, except "later", which the test answers itself.
class Target final : public shell::CallTarget {
 public:
  const std::string& message_key() const override { return key_; }
  WebKitWebView* view_of(WebKitUserContentManager* manager) const override {
    return view && webkit_web_view_get_user_content_manager(view) == manager ? view : nullptr;
  }
  void describe_caller(bridge::Invocation&, WebKitWebView*) const override {}
  void dispatch(bridge::Invocation call, bridge::Responder reply) override {
    if (call.command == "later") {
      if (on_later) on_later();
      later.push_back(std::move(reply));
    } else if (call.command == "done") {
      done = std::get<Json>(call.args);
      reply.resolve(Json(nullptr));
    } else {
      reply.resolve(Json(call.command));
    }
  }

  WebKitWebView* view = nullptr;
  std::function<void()> on_later;
  std::vector<bridge::Responder> later;
  std::optional<Json> done;

 private:
  std::string key_ = kKey;
};

// The context WebKit delivered the "later" message in, watched without a reference of its own.
struct WatchedContext {
  GObject* context = nullptr;  // nulled by GLib when the context is finalised
  guint refs_before_host = 0;  // its references as the message reached the handlers
};

gboolean watch_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*, gpointer data) {
  auto* watched = static_cast<WatchedContext*>(data);
  if (watched->context) return FALSE;
  watched->context = G_OBJECT(jsc_value_get_context(message));
  g_object_add_weak_pointer(watched->context, reinterpret_cast<gpointer*>(&watched->context));
  watched->refs_before_host = watched->context->ref_count;
  return FALSE;  // on to the host's handler
}

template <class Predicate>
bool turn_until(Predicate done, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ScriptMessagesInAWebview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "the shell tests need a display (run them under xvfb-run)";
    shell::Ref<WebKitUserContentManager> manager = shell::adopt(webkit_user_content_manager_new());
    // Connected first, so it sees the message before the host's handler does.
    g_signal_connect(manager.get(), "script-message-with-reply-received::kestrova", G_CALLBACK(watch_message),
                     &watched_);
    messages_.listen(manager.get());
    window_ = gtk_offscreen_window_new();
    // Ephemeral: WebKit writes no data or cache of the test anywhere.
    web_context_ = shell::adopt(webkit_web_context_new_ephemeral());
    target_.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context_.get(),
                                                "user-content-manager", manager.get(), nullptr));
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(target_.view));
    gtk_widget_show_all(window_);
    target_.on_later = [this] { refs_in_dispatch_ = watched_.context ? watched_.context->ref_count : 0; };
    webkit_web_view_load_html(target_.view, kPage, "http://localhost/");
  }

  void TearDown() override {
    if (watched_.context) g_object_remove_weak_pointer(watched_.context, reinterpret_cast<gpointer*>(&watched_.context));
    if (window_) gtk_widget_destroy(window_);
    web_context_.reset();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  bool later_arrived() {
    return turn_until([&] { return !target_.later.empty(); }, std::chrono::seconds(60));
  }

  Target target_;
  shell::ScriptMessages messages_{target_};
  WatchedContext watched_;
  guint refs_in_dispatch_ = 0;
  GtkWidget* window_ = nullptr;
  shell::Ref<WebKitWebContext> web_context_;
};

TEST_F(ScriptMessagesInAWebview, ACallAnsweredLaterKeepsNothingOfItsMessagesContextAndItsAnswerArrives) {
  ASSERT_TRUE(later_arrived());
  ASSERT_NE(refs_in_dispatch_, 0u) << "the message's context was not seen";
  // By the time it dispatches the call, the host's handler has taken all it keeps for the answer: nothing of the
  // context, which WebKit may let go of before the answer comes.
  EXPECT_EQ(refs_in_dispatch_, watched_.refs_before_host);

  // Answered from another thread, as the worker pool does.
  std::thread worker([reply = target_.later.front()] { reply.resolve(Json("the late answer")); });
  worker.join();
  ASSERT_TRUE(turn_until([&] { return target_.done.has_value(); }, std::chrono::seconds(60)))
      << "the page did not report the answer";
  EXPECT_EQ((*target_.done)["late"], Json("0\"the late answer\""));
}

}  // namespace

}  // namespace kestrova::testing
