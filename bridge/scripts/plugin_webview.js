// Printing goes through the bridge. A plugin script is the body of a function.
const bridge = window[$BRIDGE$];
window.print = function () {
  return bridge.invoke('plugin:webview|print');
};
