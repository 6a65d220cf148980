// The shell flag and the bridge object. Neither global can be replaced, so
// replies evaluated into the page always reach the bridge we made.
(function (shellFlag, bridgeName) {
  'use strict';
  Object.defineProperty(window, shellFlag, { value: true });
  if (!(bridgeName in window)) {
    Object.defineProperty(window, bridgeName, { value: { plugins: {} } });
  }
})($SHELL_FLAG$, $BRIDGE$);
