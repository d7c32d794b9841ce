// The page side of the command bridge, injected into every page before the page's own scripts.
// The host runs it right after defining `__KESTROVA_INIT__` with the window metadata.
(function () {
  'use strict';
  if (window.__KESTROVA__) return;

  var init = window.__KESTROVA_INIT__ || {};
  delete window.__KESTROVA_INIT__;

  var CHANNEL_MARKER = '__KESTROVA_CHANNEL__';
  // Reply callbacks of calls in flight. Kept off the global object: adding and deleting two global properties per
  // call costs more than the call itself.
  var pending = new Map();

  function reply(id, value) {
    var callback = pending.get(id) || window['_' + id];
    if (typeof callback === 'function') callback(value);
    else console.warn('[kestrova] no callback ' + id + ' for a reply');
  }
  var queue = [];
  var retry = null;

  // Random ids drawn from a pool filled 64 at a time: two ids per call, and one draw from the generator costs
  // about as much as 64.
  var ids = new Uint32Array(64);
  var nextId = ids.length;

  function randomId() {
    if (nextId === ids.length) {
      window.crypto.getRandomValues(ids);
      nextId = 0;
    }
    return ids[nextId++];
  }

  function transformCallback(callback, once) {
    var id = randomId();
    var prop = '_' + id;
    Object.defineProperty(window, prop, {
      value: function (result) {
        if (once) Reflect.deleteProperty(window, prop);
        return callback && callback(result);
      },
      writable: false,
      configurable: true
    });
    return id;
  }

  // Raw bytes travel as they are; everything else as JSON, with maps as objects and channels as their marker text.
  function isBytes(value) {
    return value instanceof ArrayBuffer || ArrayBuffer.isView(value) || Array.isArray(value);
  }

  function replacer(key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries());
    if (value && typeof value === 'object' && value[CHANNEL_MARKER] === true && typeof value.id === 'number')
      return '__CHANNEL__:' + value.id;
    return value;
  }

  // Whether the replacer has anything to do: a Map or a channel somewhere, or an object with its own JSON form
  // (whose result is not looked into), or nesting too deep to tell. Without one, plain JSON gives the same text
  // and spares a replacer call per value, which for the bytes of a request body is one call per byte.
  function needsReplacer(value, depth) {
    if (value === null || typeof value !== 'object') return false;
    if (depth > 32 || value instanceof Map || value[CHANNEL_MARKER] === true || typeof value.toJSON === 'function')
      return true;
    var items = Array.isArray(value) ? value : Object.values(value);
    for (var i = 0; i < items.length; i++) {
      var item = items[i];
      if (item !== null && typeof item === 'object' && needsReplacer(item, depth + 1)) return true;
    }
    return false;
  }

  function encode(args) {
    return needsReplacer(args, 0) ? JSON.stringify(args, replacer) : JSON.stringify(args);
  }

  function flush() {
    var transport = window.__KESTROVA_IPC__;
    if (typeof transport !== 'function') {
      if (retry === null) retry = setInterval(flush, 50);
      return;
    }
    if (retry !== null) {
      clearInterval(retry);
      retry = null;
    }
    var pending = queue;
    queue = [];
    for (var i = 0; i < pending.length; i++) transport(pending[i]);
  }

  function invoke(cmd, args, options) {
    if (args === undefined) args = {};
    return new Promise(function (resolve, reject) {
      var callback = randomId();
      var error = randomId();
      pending.set(callback, function (result) {
        pending.delete(callback);
        pending.delete(error);
        resolve(result);
      });
      pending.set(error, function (e) {
        pending.delete(callback);
        pending.delete(error);
        reject(e);
      });
      var message = {
        cmd: cmd,
        callback: callback,
        error: error,
        payload: isBytes(args) ? args : encode(args),
        options: options
      };
      queue.push(message);
      flush();
    });
  }

  // A host message for callback `id`: fetch it (the channel command is exempt from the permission table) and
  // hand it on. Messages of one callback are handed on in the order the host sent them.
  var CHANNEL_COMMAND = '__kestrova_channel__';
  var CHANNEL_HEADER = 'kestrova-channel-id';
  var deliveries = {};

  function receive(id, number) {
    var headers = {};
    headers[CHANNEL_HEADER] = String(number);
    var message = invoke(CHANNEL_COMMAND, null, { headers: headers });
    var previous = deliveries[id] || Promise.resolve();
    var next = previous
      .then(function () {
        return message;
      })
      .then(
        function (value) {
          var callback = window['_' + id];
          if (typeof callback === 'function') callback(value);
          else console.warn('[kestrova] no callback ' + id + ' for a channel message');
        },
        function (e) {
          console.error('[kestrova] channel message ' + number + ' lost', e);
        }
      );
    deliveries[id] = next;
    next.then(function () {
      if (deliveries[id] === next) delete deliveries[id];
    });
  }

  Object.defineProperty(window, '__KESTROVA__', {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      reply: reply,
      receive: receive,
      metadata: init.metadata,
      path: init.path
    }),
    writable: false,
    configurable: false
  });
})();
