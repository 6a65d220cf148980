// Drag regions: a press on an element marked with the drag-region attribute
// asks the window to start dragging, a double press to toggle maximise. A
// plugin script is the body of a function.
const bridge = window[$BRIDGE$];
const attribute = $DRAG_ATTRIBUTE$;
const macos = $OS_NAME$ === 'macos';
const clickableTags = ['A', 'BUTTON', 'INPUT', 'SELECT', 'TEXTAREA', 'LABEL', 'SUMMARY'];
const clickableRoles = ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'];

function isClickable(element) {
  if (clickableTags.includes(element.tagName)) return true;
  const editable = element.getAttribute('contenteditable');
  if (editable !== null && editable !== 'false') return true;
  const tabindex = element.getAttribute('tabindex');
  if (tabindex !== null && tabindex !== '-1') return true;
  return clickableRoles.includes(element.getAttribute('role'));
}

function onDragRegion(event) {
  for (const element of event.composedPath()) {
    if (!(element instanceof HTMLElement)) continue;
    if (!element.hasAttribute(attribute)) {
      if (isClickable(element)) return false;
      continue;
    }
    const value = element.getAttribute(attribute);
    if (value === 'false') return false;
    if (value === 'deep') return true;
    if (value === '' || value === 'true') return element === event.target;
  }
  return false;
}

let pressedAt = null;

document.addEventListener('mousedown', function (event) {
  if (event.button !== 0 || (event.detail !== 1 && event.detail !== 2)) return;
  if (!onDragRegion(event)) return;
  // On macOS the system toggles on the second release instead.
  if (macos && event.detail === 2) {
    pressedAt = [event.clientX, event.clientY];
    return;
  }
  event.preventDefault();
  event.stopImmediatePropagation();
  bridge.invoke(event.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
});

if (macos) {
  document.addEventListener('mouseup', function (event) {
    if (event.button !== 0 || event.detail !== 2 || pressedAt === null) return;
    const same = event.clientX === pressedAt[0] && event.clientY === pressedAt[1];
    pressedAt = null;
    if (same && onDragRegion(event)) bridge.invoke('plugin:window|internal_toggle_maximize');
  });
}
