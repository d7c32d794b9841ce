#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "permissions/navigation.hpp"

namespace kestrova::permissions {
namespace {

constexpr std::string_view kApp = "kestrova://localhost";

struct Case {
  std::string url;
  Navigation navigation;  // a frame asks for it (script, form, redirection)
  Navigation link;        // the user clicked a link to it
  Navigation new_window;  // window.open, or a link into another window
  Navigation top;         // its response would become the window's document
};

constexpr auto go_on = Navigation::go_on, outside = Navigation::open_outside, refuse = Navigation::refuse;

TEST(Navigation, TheWindowShowsOnlyTheAppAndLinksGoToTheDefaultProgram) {
  const Case cases[] = {
      // The app's own pages.
      {"kestrova://localhost/", go_on, go_on, refuse, go_on},
      {"kestrova://localhost", go_on, go_on, refuse, go_on},
      {"kestrova://localhost/app/site?id=1#top", go_on, go_on, refuse, go_on},
      {"kestrova://localhost?x", go_on, go_on, refuse, go_on},
      // Look-alikes of the app's origin: a frame may load them, the window never shows them.
      {"kestrova://localhost.attacker.localhost/", go_on, go_on, refuse, refuse},
      {"kestrova://localhost:8080/", go_on, go_on, refuse, refuse},
      {"kestrova://user@localhost/", go_on, go_on, refuse, refuse},
      {"kestrova://other/", go_on, go_on, refuse, refuse},
      // Web addresses: frames may load them; the window never shows them; a new window opens them outside.
      {"http://127.0.0.1:40123/steal", go_on, go_on, outside, refuse},
      {"https://docs.kestrova.localhost/guide?step=1", go_on, go_on, outside, refuse},
      {"HTTPS://docs.kestrova.localhost/", go_on, go_on, outside, refuse},
      {"https://user:pw@docs.kestrova.localhost:443/", go_on, go_on, outside, refuse},
      {"https://[::1]:8443/", go_on, go_on, outside, refuse},
      // Mail and phone addresses: never loaded; a click or a new window opens them outside.
      {"mailto:help@kestrova.localhost", refuse, outside, outside, refuse},
      {"MAILTO:help@kestrova.localhost", refuse, outside, outside, refuse},
      {"tel:+390000000", refuse, outside, outside, refuse},
      {"mailto:help@kestrova.localhost?subject=a b", refuse, refuse, refuse, refuse},
      // Other documents: for frames only, and never opened outside.
      // Empty and inline documents would commit in the window without a response to decide on.
      {"about:blank", refuse, refuse, refuse, refuse},
      {"about:srcdoc", refuse, refuse, refuse, refuse},
      {"ABOUT:blank#x", refuse, refuse, refuse, refuse},
      {"about:srcdoc?x", refuse, refuse, refuse, refuse},
      {"file:///etc/passwd", go_on, go_on, refuse, refuse},
      {"data:text/html,<b>x</b>", go_on, go_on, refuse, refuse},
      {"blob:http://127.0.0.1/1b4e", go_on, go_on, refuse, refuse},
      {"ftp://files.localhost/a", go_on, go_on, refuse, refuse},
      // Addresses that do not parse, or not as written, are opened nowhere.
      {"https://", go_on, go_on, refuse, refuse},
      {"http:/relative", go_on, go_on, refuse, refuse},
      {"https://:443/", go_on, go_on, refuse, refuse},
      {"https://host:port/", go_on, go_on, refuse, refuse},
      {"", go_on, go_on, refuse, refuse},
      {"/app", go_on, go_on, refuse, refuse},
      {"https://docs.kestrova.localhost/a b", go_on, go_on, refuse, refuse},
      {"https://docs.kestrova.localhost/%zz", go_on, go_on, refuse, refuse},
      {"https://docs.kestrova.localhost/%4", go_on, go_on, refuse, refuse},
      {"https://docs.kestrova.localhost/\n", go_on, go_on, refuse, refuse},
      {"https://docs.kestrova.localhost/\xc3\xa9", go_on, go_on, refuse, refuse},
      {"https://docs.kestrova.localhost/<script>", go_on, go_on, refuse, refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(decide_navigation(c.url, kApp, Request::navigation), c.navigation);
    EXPECT_EQ(decide_navigation(c.url, kApp, Request::link), c.link);
    EXPECT_EQ(decide_navigation(c.url, kApp, Request::new_window), c.new_window);
    EXPECT_EQ(decide_navigation(c.url, kApp, Request::top_document), c.top);
  }
}

TEST(Navigation, TheWindowShowsOnlyTheAppsPagesFetchedAsHtml) {
  const TopDocument page{.url = "kestrova://localhost/app/site?id=1", .status = 200, .mime_type = "text/html"};
  EXPECT_TRUE(shows_in_window(page, kApp));
  // The root page answers an address without a route, whose page says so.
  EXPECT_TRUE(shows_in_window({"kestrova://localhost/no/such/page", 200, "text/html"}, kApp));
  // An address far longer than any of the app's own: its page cannot keep it in its history, and stays blank.
  const std::string longest = std::string(kApp) + "/" + std::string(kMaxPageAddress - kApp.size() - 1, 'a');
  EXPECT_TRUE(shows_in_window({longest, 200, "text/html"}, kApp));
  EXPECT_FALSE(shows_in_window({longest + "a", 200, "text/html"}, kApp));
  EXPECT_FALSE(shows_in_window({std::string(kApp) + "/" + std::string(40 << 20, 'a'), 200, "text/html"}, kApp));
  const struct {
    const char* what;
    TopDocument document;
  } refused[] = {
      // A form posted to the window: a command's answer, or the bridge's refusal.
      {"a command's answer", {page.url, 200, "application/json"}},
      {"a command's bytes", {page.url, 200, "application/octet-stream"}},
      {"a refusal", {page.url, 400, "text/plain"}},
      {"a 404", {page.url, 404, "text/html"}},
      // An HTML document typed as another kind of file ("x.svg", "x.txt").
      {"an SVG", {"kestrova://localhost/x.svg", 200, "image/svg+xml"}},
      {"a text file", {"kestrova://localhost/x.txt", 200, "text/plain"}},
      // A file of the app that is no page.
      {"a script", {"kestrova://localhost/_app/immutable/start.js", 200, "text/javascript"}},
      {"another origin", {"kestrova://other/app/site", 200, "text/html"}},
      {"a web page", {"http://127.0.0.1:40123/", 200, "text/html"}},
      {"no type", {page.url, 200, ""}},
  };
  for (const auto& c : refused) EXPECT_FALSE(shows_in_window(c.document, kApp)) << c.what;
}

TEST(Navigation, AnyDispositionButInlineIsAnAttachment) {
  const struct {
    std::string_view header;
    bool attachment;
  } cases[] = {
      {"", false},
      {"inline", false},
      {"INLINE; filename=a.txt", false},
      {" inline ;filename=a.txt", false},
      {"attachment", true},
      {"Attachment; filename=\"important.txt\"", true},
      {"  attachment  ", true},
      {"attachment;filename*=UTF-8''x", true},
      {"form-data; name=x", true},
      {"inlined", true},
      {"; filename=a.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_attachment(c.header), c.attachment) << c.header;
}

}  // namespace
}  // namespace kestrova::permissions
