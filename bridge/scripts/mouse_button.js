// Dispatches the mouse's back or forward button to the element under the
// pointer; the result says whether the page left the event uncancelled.
// Runs in a world of its own, so page code that replaces MouseEvent or
// dispatchEvent cannot change what is sent.
(function (p) {
  var target = document.elementFromPoint(p.x, p.y) || document.documentElement;
  if (!target) return true;
  var event = new MouseEvent(p.type, {
    bubbles: true, cancelable: true, composed: true, view: window,
    button: p.button, buttons: p.buttons, detail: p.detail,
    ctrlKey: p.ctrlKey, metaKey: p.metaKey, shiftKey: p.shiftKey, altKey: p.altKey,
    x: p.x, y: p.y, clientX: p.x, clientY: p.y, layerX: p.x, layerY: p.y, pageX: p.x, pageY: p.y,
    screenX: window.screenX + p.x, screenY: window.screenY + p.y
  });
  return target.dispatchEvent(event);
})($EVENT$);
