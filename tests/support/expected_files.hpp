#pragma once
// What a first start writes, byte for byte, written out by hand rather than by the code.
namespace kanvio::test {

inline constexpr const char* DEFAULT_CONFIG_FILE = R"({
  "workspaces": [],
  "notifyTarget": "all",
  "pollingInterval": 15,
  "enableDesktopNotification": true,
  "isPollingPaused": false,
  "unreadMemoMode": false,
  "all_projects": [],
  "issueSortOrder": "updated_desc",
  "enableQuickNotification": true
})";

} // namespace kanvio::test
