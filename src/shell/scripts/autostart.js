(function () {
  'use strict';
  if (!window.__KEVRA__) return;
  var invoke = window.__KEVRA__.core.invoke;
  Object.defineProperty(window, '__KEVRA_AUTOSTART__', {
    value: Object.freeze({
      enable: function () { return invoke('plugin:autostart|enable', {}); },
      disable: function () { return invoke('plugin:autostart|disable', {}); },
      isEnabled: function () { return invoke('plugin:autostart|is_enabled', {}); }
    }),
    enumerable: false, configurable: false, writable: false
  });
})();
