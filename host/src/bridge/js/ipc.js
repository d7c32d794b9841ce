// The transport under the bridge: every call is a POST on the private scheme, with the key in a request header
// (JSON arguments, or raw bytes). The reply (JSON, raw bytes, or an error value's JSON text) goes to the call's
// callback numbers.
(function () {
  'use strict';
  var endpoint = location.protocol === 'kestrova:' ? '' : 'kestrova://localhost';

  // Taken before any page script runs; only this script holds the key. Everything a call with the key goes through
  // is taken here too, so that a page script replacing a global or a prototype's member never sees the key.
  var key = window.__KESTROVA_IPC_KEY__;
  delete window.__KESTROVA_IPC_KEY__;
  var apply = Reflect.apply;
  var request = window.fetch;
  var create = Object.create;

  var KEY_HEADER = 'Kestrova-Key';

  function deliver(id, value) {
    window.__KESTROVA__.reply(id, value);
  }

  function failure(e) {
    return JSON.stringify(String(e));
  }

  function sendRequest(message) {
    // Objects without a prototype: reading or writing a member they lack reaches no page script.
    var headers = create(null);
    headers['Content-Type'] = typeof message.payload === 'string' ? 'application/json' : 'application/octet-stream';
    headers['Kestrova-Callback'] = String(message.callback);
    headers['Kestrova-Error'] = String(message.error);
    var extra = message.options && message.options.headers;
    if (extra) {
      var entries = extra instanceof Headers || extra instanceof Map ? Array.from(extra.entries()) : Object.entries(extra);
      for (var i = 0; i < entries.length; i++) {
        var name = String(entries[i][0]);
        if (name.toLowerCase() !== KEY_HEADER.toLowerCase()) headers[name] = String(entries[i][1]);
      }
    }
    // The host refuses requests without it; an extra header of that name never replaces it.
    if (typeof key === 'string') headers[KEY_HEADER] = key;
    var body = message.payload;
    if (Array.isArray(body)) body = new Uint8Array(body);
    var init = create(null);
    init.method = 'POST';
    init.body = body;
    init.headers = headers;
    apply(request, window, [endpoint + '/' + encodeURIComponent(message.cmd), init])
      .then(function (response) {
        var type = response.headers.get('Content-Type') || '';
        var ok = response.ok;
        var read = !ok ? response.text() : type.indexOf('application/json') === 0 ? response.json() : response.arrayBuffer();
        return read.then(function (value) {
          deliver(ok ? message.callback : message.error, value);
        });
      })
      .catch(function (e) {
        deliver(message.error, failure(e));
      });
  }

  Object.defineProperty(window, '__KESTROVA_IPC__', { value: sendRequest, writable: true, configurable: true });
})();
