// Shared by the test pages: send one JSON report to the harness.
function report(obj) {
  return fetch('/report', {method: 'POST', body: JSON.stringify(obj)});
}
