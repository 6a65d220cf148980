// The demo page: looks for what the shell offers, shows it, and tells the
// demo server what it found. Everything is detected at run time, so the page
// also works in a plain browser and shows each part of the bridge once it
// exists.
'use strict';

const COMMAND = 'plugin:app|version';
const VISITS_KEY = 'brintle-demo.visits';
const found = {};

function show(id, text, good) {
  const el = document.getElementById(id);
  el.textContent = text;
  el.classList.toggle('yes', good === true);
  el.classList.toggle('no', good === false);
  return el;
}

function report(kind) {
  const targets = {};
  for (const id of ['invoke', 'open']) {
    const r = document.getElementById(id).getBoundingClientRect();
    targets[id] = {x: r.x, y: r.y, width: r.width, height: r.height};
  }
  const body = Object.assign({kind}, found, {view: {width: window.innerWidth, height: window.innerHeight}, targets});
  fetch('/app/api/report', {method: 'POST', body: JSON.stringify(body), keepalive: true}).catch(() => {});
}

function describe(value) {
  return value === undefined ? 'not set' : JSON.stringify(value);
}

function showShell() {
  const flag = window.isBrintle;
  found.shell = flag === true;
  show('shell', found.shell ? 'Yes: window.isBrintle is true.' : 'No: window.isBrintle is ' + describe(flag) + '.',
       found.shell);
}

function showBridge(bridge) {
  // The shell defines some members as non-enumerable: list them all.
  found.bridge = bridge && typeof bridge === 'object' ? Object.getOwnPropertyNames(bridge).sort() : null;
  const el = show('bridge', found.bridge ? '' : 'No bridge object on this page.', found.bridge ? undefined : false);
  if (found.bridge && found.bridge.length === 0) el.textContent = 'Present, with no members yet.';
  for (const name of found.bridge || []) {
    const chip = document.createElement('span');
    chip.className = 'chip';
    chip.textContent = name;
    el.append(chip);
  }
}

function showLabels(bridge) {
  const metadata = bridge && bridge.metadata;
  found.window = metadata?.currentWindow?.label ?? null;
  found.webview = metadata?.currentWebview?.label ?? null;
  show('window-label', found.window ?? 'not available', found.window !== null);
  show('webview-label', found.webview ?? 'not available', found.webview !== null);
}

function setUpCommand(bridge) {
  const button = document.getElementById('invoke');
  if (!bridge || typeof bridge.invoke !== 'function') {
    button.disabled = true;
    show('invoke-result', 'No __BRINTLE__.invoke on this page.', false);
    return;
  }
  button.addEventListener('click', async () => {
    show('invoke-result', 'Waiting for an answer…');
    try {
      const value = await bridge.invoke(COMMAND);
      found.invoke = {granted: true, value};
      show('invoke-result', 'Granted: ' + JSON.stringify(value), false);
    } catch (error) {
      found.invoke = {granted: false, error: String(error)};
      show('invoke-result', 'Refused: ' + String(error), true);
    }
    report('invoke');
  });
}

function setUpOpen() {
  document.getElementById('open').addEventListener('click', (event) => {
    event.preventDefault();
    const opened = window.open(location.href, '_blank');
    found.windowOpen = opened === null ? 'null' : 'window';
    show('open-result', opened === null ? 'window.open returned null: nothing opened.' : 'A new window opened.',
         opened === null);
    report('open');
  });
}

function countVisit() {
  try {
    found.visits = (parseInt(localStorage.getItem(VISITS_KEY), 10) || 0) + 1;
    localStorage.setItem(VISITS_KEY, String(found.visits));
    show('visits', 'Visit ' + found.visits + (found.visits === 1
      ? '. Close the app and start it again: the count goes on.'
      : ', counted in storage the app keeps across runs.'), true);
  } catch (error) {
    found.visits = null;
    show('visits', 'localStorage is not available: ' + String(error), false);
  }
}

const bridge = window.__BRINTLE__;
showShell();
showBridge(bridge);
showLabels(bridge);
setUpCommand(bridge);
setUpOpen();
countVisit();
// Ready once the page has been drawn, so that what it reports is on screen.
window.addEventListener('load', () => requestAnimationFrame(() => requestAnimationFrame(() => report('ready'))));
