// Every name a page can see or send, chosen once: the injected scripts get
// them inserted at build time and the native side compares against the same
// constants, so the two can never drift apart.
#pragma once

#include <string_view>

namespace brintle::bridge::names {

// Schemes and the message handler.
inline constexpr std::string_view kIpcScheme = "ipc";
inline constexpr std::string_view kAssetScheme = "brintle";  // app assets, host "localhost"
inline constexpr std::string_view kMessageHandler = "ipc";

// Globals.
inline constexpr std::string_view kBridgeGlobal = "__BRINTLE__";
inline constexpr std::string_view kShellFlag = "isBrintle";
inline constexpr std::string_view kPatternMember = "__BRINTLE_PATTERN__";
inline constexpr std::string_view kEventPluginGlobal = "__BRINTLE_EVENT_PLUGIN_INTERNALS__";
inline constexpr std::string_view kListenersFunction = "__internal_unstable_listeners_function_id__";
inline constexpr std::string_view kListenersObject = "__internal_unstable_listeners_object_id__";

// Request and response headers.
inline constexpr std::string_view kCallbackHeader = "Brintle-Callback";
inline constexpr std::string_view kErrorHeader = "Brintle-Error";
inline constexpr std::string_view kInvokeKeyHeader = "Brintle-Invoke-Key";
inline constexpr std::string_view kResponseHeader = "Brintle-Response";
inline constexpr std::string_view kChannelIdHeader = "Brintle-Channel-Id";

// Members and fields.
inline constexpr std::string_view kToIpcKey = "__BRINTLE_TO_IPC_KEY__";
inline constexpr std::string_view kInvokeKeyField = "__BRINTLE_INVOKE_KEY__";
inline constexpr std::string_view kDragRegionAttribute = "data-brintle-drag-region";

// The channel plugin and its reserved fetch command.
inline constexpr std::string_view kChannelPlugin = "__BRINTLE_CHANNEL__";
inline constexpr std::string_view kChannelFetchCommand = "plugin:__BRINTLE_CHANNEL__|fetch";

// The prefix of the events the shell raises itself.
inline constexpr std::string_view kEventPrefix = "brintle://";

// The script world of the shell's own input script, apart from the page's world.
inline constexpr std::string_view kInputWorld = "brintle-input";

}  // namespace brintle::bridge::names
