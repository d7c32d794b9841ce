// Replaces the page's Notification with one that forwards to the host's notification commands.
(function () {
  'use strict';
  var invoke = window.__KESTROVA__.invoke;
  var permission = 'default';

  function Notification(title, options) {
    var opts = options || {};
    opts.title = title;
    Object.freeze(opts);
    invoke('plugin:notification|notify', { options: opts }).catch(function () {});
  }

  Notification.requestPermission = function () {
    return invoke('plugin:notification|request_permission').then(function (reply) {
      permission = reply === 'prompt' ? 'default' : reply;
      return reply;
    });
  };

  Object.defineProperty(Notification, 'permission', {
    enumerable: true,
    get: function () {
      return permission;
    },
    set: function () {
      throw new Error('Readonly property');
    }
  });

  Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true });

  invoke('plugin:notification|is_permission_granted').then(
    function (granted) {
      if (permission !== 'default') return;
      permission = granted === true ? 'granted' : granted === false ? 'denied' : 'default';
    },
    function () {}
  );
})();
