// Channels: messages the host sends to a page later (status-bar clicks, update progress). Each message is stored
// under a fresh number; a script run in the page fetches it with the channel command and hands it to the page's
// callback. A message is delivered at most once.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/ipc.hpp"

namespace kestrova::bridge {

inline constexpr std::string_view kChannelCommand = "__kestrova_channel__";
inline constexpr std::string_view kChannelHeader = "kestrova-channel-id";
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

class ChannelStore {
 public:
  std::uint32_t put(std::string message);
  std::optional<std::string> take(std::uint32_t number);
  std::size_t size() const;

  // Answers one call of the channel command.
  void answer(const Invocation& call, const Responder& reply);

 private:
  std::atomic<std::uint32_t> counter_{0};
  mutable std::mutex lock_;
  std::map<std::uint32_t, std::string> messages_;
};

// The host's side of one page channel.
class Channel {
 public:
  Channel(std::uint32_t id, std::shared_ptr<Page> page, ChannelStore& store)
      : id_(id), page_(std::move(page)), store_(&store) {}

  // Sends one message; safe from any thread, returns without waiting for the page.
  void send(const Json& message) const;
  std::uint32_t id() const { return id_; }

  // The script that makes the page fetch message `number` with the channel command and hand it to callback `id`.
  static std::string delivery_script(std::uint32_t number, std::uint32_t id);

 private:
  std::uint32_t id_;
  std::shared_ptr<Page> page_;
  ChannelStore* store_;
};

// Reads a channel argument ("__CHANNEL__:" + id); nullopt when the text is not of that form.
std::optional<std::uint32_t> parse_channel_id(std::string_view text);

}  // namespace kestrova::bridge
