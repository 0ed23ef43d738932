(function () {
  'use strict';
  // The launch's invoke key lives only in this closure of the top frame: sub-frames get no bridge.
  if (window.top !== window || window.__KEVRA__) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kevra;
  if (!handler) return;
  var key = '@KEY@';
  var post = handler.postMessage.bind(handler);
  var callbacks = new Map();
  var nextCallback = 1;

  function toBase64(bytes) {
    var s = '';
    for (var i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
    return btoa(s);
  }

  function invoke(cmd, args) {
    var message = { key: key, cmd: String(cmd) };
    if (args instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(args));
    else if (ArrayBuffer.isView(args)) message.bytes = toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
    else message.payload = args === undefined ? {} : args;
    var text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(String(e)); }
    return post(text).then(function (reply) {
      var r = JSON.parse(reply);
      if (r.ok) return r.value;
      throw r.value;
    });
  }

  function transformCallback(callback, once) {
    var id = nextCallback++;
    callbacks.set(id, function (value) {
      if (once) callbacks.delete(id);
      if (typeof callback === 'function') return callback(value);
    });
    return id;
  }

  function unlisten(event, eventId) {
    return invoke('plugin:event|unlisten', { event: event, eventId: eventId });
  }

  function listen(event, handlerFn, options) {
    var handlerId = transformCallback(handlerFn, false);
    var target = options && options.target !== undefined ? options.target : { kind: 'Any' };
    return invoke('plugin:event|listen', { event: event, target: target, handler: handlerId }).then(function (eventId) {
      return function () {
        callbacks.delete(handlerId);
        return unlisten(event, eventId);
      };
    }, function (error) {
      callbacks.delete(handlerId);
      throw error;
    });
  }

  function once(event, handlerFn, options) {
    var unlistenFn = null;
    return listen(event, function (e) {
      if (unlistenFn) unlistenFn();
      return handlerFn(e);
    }, options).then(function (fn) { unlistenFn = fn; return fn; });
  }

  function emit(event, payload) { return invoke('plugin:event|emit', { event: event, payload: payload }); }
  function emitTo(target, event, payload) {
    return invoke('plugin:event|emit_to', { target: typeof target === 'string' ? { kind: 'AnyLabel', label: target } : target, event: event, payload: payload });
  }

  Object.defineProperty(window, '__KEVRA_EVENT__', {
    value: function (handlerId, event) {
      var cb = callbacks.get(handlerId);
      if (cb) cb(event);
    },
    enumerable: false, configurable: false, writable: false
  });
  Object.defineProperty(window, '__KEVRA__', {
    value: Object.freeze({
      core: Object.freeze({ invoke: invoke, transformCallback: transformCallback }),
      event: Object.freeze({ listen: listen, once: once, unlisten: unlisten, emit: emit, emitTo: emitTo }),
      os: Object.freeze({ name: 'linux' })
    }),
    enumerable: false, configurable: false, writable: false
  });
})();
