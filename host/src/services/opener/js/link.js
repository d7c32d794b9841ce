// Opens links with target "_blank" to web, mail and phone addresses in the default browser.
(function () {
  'use strict';
  var schemes = ['http://', 'https://', 'mailto:', 'tel:'];

  function onClick(event) {
    var element = event.target;
    while (element && !(element instanceof HTMLAnchorElement)) element = element.parentElement;
    if (!element) return;
    var href = element.href;
    if (!href || element.target !== '_blank') return;
    for (var i = 0; i < schemes.length; i++) {
      if (href.indexOf(schemes[i]) === 0) {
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
