// Opens links to web, mail and phone addresses in the desktop's default program instead of in the window, which
// shows the app's own pages only: links into this window (unless the page handles the click itself) and links with
// target "_blank". Links into a named frame of the page are left to it.
(function () {
  'use strict';
  var schemes = ['http://', 'https://', 'mailto:', 'tel:'];
  var thisWindow = ['', '_self', '_top', '_parent'];

  function onClick(event) {
    var element = event.target;
    while (element && !(element instanceof HTMLAnchorElement)) element = element.parentElement;
    if (!element) return;
    var href = element.href;
    if (!href) return;
    var blank = element.target === '_blank';
    if (!blank && (event.defaultPrevented || thisWindow.indexOf(element.target) < 0)) return;
    for (var i = 0; i < schemes.length; i++) {
      if (href.toLowerCase().indexOf(schemes[i]) === 0) {
        window.__KESTROVA__.invoke('plugin:shell|open', { path: href }).catch(function () {});
        event.preventDefault();
        return;
      }
    }
  }

  function install() {
    document.body.addEventListener('click', onClick);
  }

  if (document.readyState === 'interactive' || document.readyState === 'complete') install();
  else document.addEventListener('DOMContentLoaded', install);
})();
