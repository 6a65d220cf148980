// The scripts the shell puts into pages, built from the texts under
// bridge/scripts/. Every value goes in as a JSON literal (with "<" and ">"
// escaped and invalid UTF-8 replaced), so no label or key can end a string or
// a script early. Pure functions: the caller decides when and where they go.
//
// What a web view gets, at document start, in its main frame, in this order
// (Bridge::scripts_for hands them out together):
//   0. ipc_stub_script(), the page's way to the "ipc" message handler;
//   1 to 8. webview_scripts(...).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace brintle::bridge {

// Script 0: the frozen global `ipc` whose postMessage hands one string to the
// message handler (names::kMessageHandler).
std::string ipc_stub_script();

// Script 2, the transport. Build it once per run, when the invoke key is
// drawn, and pass the same text to every web view: the key appears in no
// other script.
std::string transport_script(std::string_view invoke_key);

struct WebviewScriptOptions {
    std::string window_label;
    std::string webview_label;
    // The registered plugins' names in registration order. Those with a page
    // script (path, event, window, webview) add it, each wrapped in a function.
    std::vector<std::string> plugins;
    bool freeze_prototype = false;  // the configuration's freeze-prototype setting
};

// Scripts 1 to 8 in injection order: bootstrap, `transport` (from
// transport_script), metadata, core, then the plugins' scripts.
std::vector<std::string> webview_scripts(std::string_view transport, const WebviewScriptOptions& options);

// The core script (4) in its parts, in order: prototype freeze (empty when
// off), pattern record, `ipc`, callback registry and `invoke`, event-listener
// function. webview_scripts joins them; tests hold parts back.
std::vector<std::string> core_script_parts(bool freeze_prototype);

// The page script for the mouse's back and forward buttons: dispatches a
// MouseEvent built from `event` (type, button, buttons, detail, x, y and the
// four modifier flags) and evaluates to whether the page left it uncancelled.
std::string mouse_button_script(const nlohmann::json& event);

}  // namespace brintle::bridge
