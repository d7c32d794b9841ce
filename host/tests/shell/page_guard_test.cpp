// The window's context menu keeps editing and selection and loses every browser navigation item; a menu with
// nothing left is not shown at all. (No view is made here: a web view's own start-up allocations would read as
// leaks to the sanitizer pass.)
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/page_guard.hpp"

namespace kestrova::testing {
namespace {

// Builds real WebKit context menus from lists of actions, lets trim_context_menu edit them in
// place and reads back what is left. menu_of and actions_of mirror each other: both write a
// separator as this constant, so separators and their positions are compared in the same list as
// the actions. The fixture must have initialised GTK before a menu is made.
constexpr WebKitContextMenuAction kSeparator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// The caller owns the returned menu and must unref it. The menu takes over the floating references
// of the items appended to it.
WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
  WebKitContextMenu* menu = webkit_context_menu_new();
  for (const WebKitContextMenuAction action : actions)
    webkit_context_menu_append(menu, action == kSeparator ? webkit_context_menu_item_new_separator()
                                                          : webkit_context_menu_item_new_from_stock_action(action));
  return menu;
}

std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
  std::vector<WebKitContextMenuAction> actions;
  // The list belongs to the menu, so it is walked but not freed.
  for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    actions.push_back(webkit_context_menu_item_is_separator(entry) ? kSeparator
                                                                   : webkit_context_menu_item_get_stock_action(entry));
  }
  return actions;
}

class PageGuard : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no menu is built without a
  // display.
  void SetUp() override { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display"; }
};

TEST_F(PageGuard, TheContextMenuLosesNavigationAndKeepsEditing) {
  // Separators must not be left dangling. In the selection case two remain around the removed
  // navigation items and become one, and in the image case the separator before the removed last
  // item goes too.
  const struct {
    const char* where;
    std::vector<WebKitContextMenuAction> offered, kept;
  } menus[] = {
      {"the page",
       {WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_STOP,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD},
       {}},
      {"a text field",
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL},
       {WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        WEBKIT_CONTEXT_MENU_ACTION_DELETE, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}},
      {"a selection on the page",
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_GO_BACK,
        WEBKIT_CONTEXT_MENU_ACTION_RELOAD, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY, kSeparator, WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT}},
      {"a link",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK, WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW,
        WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK, WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_LINK_TO_CLIPBOARD}},
      {"an image in a frame",
       {WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK,
        WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD, kSeparator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW},
       {WEBKIT_CONTEXT_MENU_ACTION_COPY_IMAGE_TO_CLIPBOARD}},
  };
  for (const auto& menu : menus) {
    SCOPED_TRACE(menu.where);
    WebKitContextMenu* offered = menu_of(menu.offered);
    // The result says whether there is still a menu to show: false for the page case, where all
    // four items go, and true for the others.
    EXPECT_EQ(shell::trim_context_menu(offered), !menu.kept.empty());
    EXPECT_EQ(actions_of(offered), menu.kept);
    g_object_unref(offered);
  }
}

}  // namespace
}  // namespace kestrova::testing
