// The labels of the window and the web view this page is shown in.
(function (bridge, windowLabel, webviewLabel) {
  'use strict';
  Object.defineProperty(bridge, 'metadata', {
    value: { currentWindow: { label: windowLabel }, currentWebview: { label: webviewLabel } },
  });
})(window[$BRIDGE$], $WINDOW_LABEL$, $WEBVIEW_LABEL$);
