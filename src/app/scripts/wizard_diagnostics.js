// Marks the page as the stand-alone screen-share wizard and, when the client
// never renders into #root, shows what went wrong instead of an empty window.
(function () {
  'use strict';
  window.__VANTORIA_STANDALONE__ = 'screenshare-wizard';

  var captured = [];
  function part(value) {
    return value === undefined || value === null ? '' : String(value);
  }
  window.addEventListener('error', function (event) {
    captured.push('error: ' + part(event.message) + ' @ ' + part(event.filename) + ':' + part(event.lineno) + ':' +
      part(event.colno));
  });
  window.addEventListener('unhandledrejection', function (event) {
    var reason = event.reason;
    var text = (reason && reason.stack) || (reason && reason.message) || String(reason);
    captured.push('unhandledrejection: ' + text);
  });

  function report() {
    var root = document.getElementById('root');
    if (root && root.childElementCount > 0) return;
    var lines = [
      'Vantoria Screen Share Wizard failed to render.',
      '',
      'href: ' + location.href,
      'standalone: ' + new URLSearchParams(location.search).get('standalone'),
      'readyState: ' + document.readyState,
      'window.electron present: ' + !!window.electron,
      'window.__KEVRA__ present: ' + !!(window.__KEVRA__ && window.__KEVRA__.core),
      '#root childCount: ' + (root ? root.childElementCount : '(no #root element)'),
      'userAgent: ' + navigator.userAgent,
      '',
      'captured errors (' + captured.length + '):'
    ].concat(captured.length ? captured : ['(none captured \u2014 the bundle likely never executed)']);
    var block = document.createElement('pre');
    block.style.cssText =
      'white-space:pre-wrap;font:12px/1.6 monospace;color:#f2f3f5;background:#1e1f22;padding:20px;margin:0;' +
      'position:fixed;top:0;right:0;bottom:0;left:0;overflow:auto;z-index:2147483647';
    block.textContent = lines.join('\n');
    (document.body || document.documentElement).appendChild(block);
  }

  document.addEventListener('DOMContentLoaded', function () {
    setTimeout(report, 4000);
  });
})();
