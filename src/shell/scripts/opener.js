(function () {
  'use strict';
  if (!window.__KEVRA__) return;
  window.addEventListener('click', function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === 'function' ? e.composedPath() : [];
    var a = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] && typeof path[i].nodeName === 'string' && path[i].nodeName.toUpperCase() === 'A') { a = path[i]; break; }
    }
    if (!a || !a.href) return;
    var url;
    try { url = new URL(a.href); } catch (err) { return; }
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__KEVRA__.core.invoke('plugin:opener|open_url', { url: url.toString() });
  });
})();
