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

void answer(CallTarget& target, WebKitUserContentManager* manager, JSCValue* message,
            WebKitScriptMessageReply* message_reply) {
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

  // Taken here, on the main thread; the answer may come from a worker, and whichever copy goes last releases them
  // on the main thread again. The answer moves them into the job it hands the main thread (a responder answers
  // once), so that job is their last holder and releases them where it runs, without another hand-over.
  MainThreadRef<JSCContext> context = adopt_on_main(
      JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))), [](JSCContext* held) { g_object_unref(held); });
  MainThreadRef<WebKitScriptMessageReply> pending =
      adopt_on_main(webkit_script_message_reply_ref(message_reply), webkit_script_message_reply_unref);
  bridge::Responder reply([context = std::move(context), pending = std::move(pending)](
                              bridge::Response response) mutable {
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

gboolean on_message(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer self) {
  answer(*static_cast<CallTarget*>(self), manager, message, reply);
  return TRUE;  // answered now or later through the reply
}

}  // namespace

void ScriptMessages::listen(WebKitUserContentManager* manager) {
  const std::string name(bridge::kMessageHandler);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &target_);
}

}  // namespace kestrova::shell
