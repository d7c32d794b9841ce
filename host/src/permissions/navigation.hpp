// Where the window may go. Its top frame shows the app's own origin and nothing else; a link or a new window to a
// web, mail or phone address goes to the desktop's default program for it; frames inside the page may load other
// sites (they never get the bridge).
#pragma once

#include <cstddef>
#include <string_view>

namespace kestrova::permissions {

// A web address with a host, or a mail or phone address, written so that it parses without guessing: these are
// the addresses handed to the desktop's default program, and nothing that runs or reads local files.
bool opens_outside(std::string_view address);

// Whether `url` is on `origin` (scheme and host, e.g. "kestrova://localhost"), exactly: no other port, no user.
bool on_origin(std::string_view url, std::string_view origin);

enum class Navigation {
  go_on,         // let it load
  open_outside,  // refused here, and handed to the desktop's default program
  refuse,
};

// What asks to load `url`. The web engine does not tell which frame a navigation is for, only whether a response
// is the top frame's document: a navigation is let on to its response unless no frame may load it.
enum class Request {
  navigation,    // some frame asks to show another document (script, form, redirection)
  link,          // the same, started by the user clicking a link
  new_window,    // window.open, or a link into another window
  top_document,  // the response that would become the top frame's document
};

Navigation decide_navigation(std::string_view url, std::string_view origin, Request request);

// The longest address the window shows, far beyond any of the app's own. The page keeps its address in its history,
// which holds some megabytes: with a longer one (an unknown path, answered by the root page) its router fails and
// the window stays blank.
inline constexpr std::size_t kMaxPageAddress = 64 * 1024;

// A response that would become the top frame's document, as the web engine reports it.
struct TopDocument {
  std::string_view url;
  unsigned status = 0;
  std::string_view mime_type;
};

// Whether the window may show it: only a page of the app's origin, answered as an HTML document. The private
// scheme answers a GET from the app's files, and a POST with a command's answer (JSON, bytes or a refusal as
// text), never with HTML; WebKit does not tell the method of a request that is not HTTP. Anything else (another
// origin, a command's answer to a form posted to the window, a file of the app that is no page, the refusal of a
// missing one such as "x.svg", an address longer than kMaxPageAddress) is refused, and the window keeps the page it
// had.
bool shows_in_window(const TopDocument& document, std::string_view origin);

// Whether a Content-Disposition header asks to save the response as a file rather than show it: any disposition
// type but "inline" does, as unknown types count as "attachment".
bool is_attachment(std::string_view content_disposition);

}  // namespace kestrova::permissions
