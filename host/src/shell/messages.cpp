#include "shell/messages.hpp"

#include <webkit2/webkit2.h>

#include <optional>
#include <string>

#include "bridge/errors.hpp"
#include "bridge/wire.hpp"
#include "shell/gobject.hpp"
#include "shell/main_thread.hpp"

namespace kestrova::shell {

namespace {

// Item `index` of a message array when it is a string.
std::optional<std::string> string_at(JSCValue* message, unsigned index) {
  Ref<JSCValue> item = adopt(jsc_value_object_get_property_at_index(message, index));
  if (!item || !jsc_value_is_string(item.get())) return std::nullopt;
  GString_ text(jsc_value_to_string(item.get()));
  return std::string(text.get());
}

void answer(CallTarget& target, const MainThreadRef<JSCContext>& replies, WebKitUserContentManager* manager,
            JSCValue* message, WebKitScriptMessageReply* message_reply) {
  WebKitWebView* view = target.view_of(manager);
  std::optional<std::string> key, command, args;
  if (view && jsc_value_is_array(message)) {
    key = string_at(message, 0);
    command = string_at(message, 1);
    args = string_at(message, 2);
  }
  if (!key || !command || !args || !bridge::message_key_matches(target.message_key(), *key)) {
    const std::string refusal(bridge::kNotABridgeMessage);
    return webkit_script_message_reply_return_error_message(message_reply, refusal.c_str());
  }

  bridge::Invocation call;
  call.command = std::move(*command);
  target.describe_caller(call, view);

  // The reply object is taken here, on the main thread; the answer may come from a worker, and whichever copy goes
  // last releases it on the main thread again. The answer moves it into the job it hands the main thread (a
  // responder answers once), so that job is its last holder and releases it where it runs. The reply's value is
  // made in the host's own context, never in the message's: WebKit lets go of the context it delivers messages in
  // once no message has come for a few seconds, and a value made in that context afterwards, or the last release
  // of it by the host, corrupts JavaScriptCore's string tables (a later message then crashes the host).
  MainThreadRef<WebKitScriptMessageReply> pending =
      adopt_on_main(webkit_script_message_reply_ref(message_reply), webkit_script_message_reply_unref);
  bridge::Responder reply([context = replies, pending = std::move(pending)](bridge::Response response) mutable {
    run_on_main([context = std::move(context), pending = std::move(pending), response = std::move(response)] {
      const std::string answer = bridge::message_reply_text(bridge::message_reply(response));
      Ref<JSCValue> value = adopt(jsc_value_new_string(context.get(), answer.c_str()));
      webkit_script_message_reply_return_value(pending.get(), value.get());
    });
  });
  try {
    call.args = bridge::parse_arguments("application/json", *args);
  } catch (const bridge::CommandError& error) {
    return reply.reject(error.what());
  }
  target.dispatch(std::move(call), std::move(reply));
}

}  // namespace

gboolean ScriptMessages::on_message(WebKitUserContentManager* manager, JSCValue* message,
                                    WebKitScriptMessageReply* reply, gpointer self) {
  auto* messages = static_cast<ScriptMessages*>(self);
  answer(messages->target_, messages->replies(), manager, message, reply);
  return TRUE;  // answered now or later through the reply
}

const MainThreadRef<JSCContext>& ScriptMessages::replies() {
  if (!replies_) replies_ = adopt_on_main(jsc_context_new(), [](JSCContext* held) { g_object_unref(held); });
  return replies_;
}

void ScriptMessages::listen(WebKitUserContentManager* manager) {
  // Making the context starts a JavaScriptCore machine, a few milliseconds: not on the way to the first page, but
  // once the loop has nothing else to do (the window is then loading it), or by the first message if that is sooner.
  if (!replies_) ahead_.start(G_PRIORITY_LOW, [this] { replies(); });
  const std::string name(bridge::kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
}

}  // namespace kestrova::shell
