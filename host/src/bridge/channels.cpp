/*
 * Messages reach the page by a detour. Channel::send stores the text and runs a script that
 * carries just two numbers; the page then calls the channel command, and answer takes the message
 * out of the store. Taking removes it under the lock, so a second request for the same number is
 * rejected.
 */
#include "bridge/channels.hpp"

#include <charconv>

#include "bridge/errors.hpp"

namespace kestrova::bridge {

std::uint32_t ChannelStore::put(std::string message) {
  // Relaxed order is enough: the counter only has to give distinct numbers, and the map has its
  // own lock.
  const std::uint32_t number = counter_.fetch_add(1, std::memory_order_relaxed);
  std::scoped_lock guard(lock_);
  messages_.insert_or_assign(number, std::move(message));
  return number;
}

std::optional<std::string> ChannelStore::take(std::uint32_t number) {
  std::scoped_lock guard(lock_);
  auto it = messages_.find(number);
  if (it == messages_.end()) return std::nullopt;
  std::string message = std::move(it->second);
  messages_.erase(it);
  return message;
}

std::size_t ChannelStore::size() const {
  std::scoped_lock guard(lock_);
  return messages_.size();
}

void ChannelStore::answer(const Invocation& call, const Responder& reply) {
  const std::string* header = call.header(kChannelHeader);
  if (!header) return reply.reject(std::string(text::kMissingChannelHeader));
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(header->data(), header->data() + header->size(), number);
  std::optional<std::string> message;
  // The whole header must be a number; "12x" is rejected without touching message 12.
  if (error == std::errc() && end == header->data() + header->size()) message = take(number);
  if (!message) return reply.reject(std::string(text::kChannelDataNotFound));
  reply.resolve(Json::parse(*message));
}

void Channel::send(const Json& message) const {
  // Without a page nothing is stored, as nobody would fetch it.
  if (!page_) return;
  const std::uint32_t number = store_->put(to_text(message));
  page_->eval(delivery_script(number, id_));
}

std::string Channel::delivery_script(std::uint32_t number, std::uint32_t id) {
  // The order turns round here: delivery_script(7, 3) yields receive(3, 7), callback first.
  return "window.__KESTROVA__.receive(" + std::to_string(id) + ", " + std::to_string(number) + ");";
}

std::optional<std::uint32_t> parse_channel_id(std::string_view text) {
  if (!text.starts_with(kChannelPrefix)) return std::nullopt;
  text.remove_prefix(kChannelPrefix.size());
  std::uint32_t id = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
  // "__CHANNEL__:12" gives 12; an empty, partly numeric or overflowing id gives nullopt.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return id;
}

}  // namespace kestrova::bridge
