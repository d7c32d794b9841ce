// The transport under the bridge: each call is a POST on the private scheme. The reply (JSON, raw bytes, or an
// error value's JSON text with status 400) goes to the call's callback numbers.
(function () {
  'use strict';
  var endpoint = location.protocol === 'kestrova:' ? '' : 'kestrova://localhost';

  function deliver(id, value) {
    window.__KESTROVA__.reply(id, value);
  }

  function send(message) {
    var headers = {
      'Content-Type': typeof message.payload === 'string' ? 'application/json' : 'application/octet-stream',
      'Kestrova-Callback': String(message.callback),
      'Kestrova-Error': String(message.error)
    };
    var extra = message.options && message.options.headers;
    if (extra) {
      var entries = extra instanceof Headers || extra instanceof Map ? Array.from(extra.entries()) : Object.entries(extra);
      for (var i = 0; i < entries.length; i++) headers[entries[i][0]] = String(entries[i][1]);
    }
    var body = message.payload;
    if (Array.isArray(body)) body = new Uint8Array(body);
    fetch(endpoint + '/' + encodeURIComponent(message.cmd), { method: 'POST', body: body, headers: headers })
      .then(function (response) {
        var type = response.headers.get('Content-Type') || '';
        var ok = response.ok;
        var read = !ok ? response.text() : type.indexOf('application/json') === 0 ? response.json() : response.arrayBuffer();
        return read.then(function (value) {
          deliver(ok ? message.callback : message.error, value);
        });
      })
      .catch(function (e) {
        deliver(message.error, JSON.stringify(String(e)));
      });
  }

  Object.defineProperty(window, '__KESTROVA_IPC__', { value: send, writable: true, configurable: true });
})();
