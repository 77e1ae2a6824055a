// URL-opener plug-in, link clicks (only when the plug-in's switch for them is on): a user's click
// on a link that would open a new window, and a user's Ctrl- or Shift-click on a link, goes to the
// user's default application when the address is http, https, mailto or tel. Clicks that a page
// script makes (a.click(), dispatchEvent) are left to the engine, which opens nothing for them.
(function () {
  'use strict';
  var bridge = window.__KORVANE__;
  if (!bridge) return;

  var SCHEMES = { 'http:': true, 'https:': true, 'mailto:': true, 'tel:': true };

  function linkOf(event) {
    var path = event.composedPath ? event.composedPath() : [event.target];
    for (var i = 0; i < path.length; i++) {
      var el = path[i];
      if (el && el.nodeType === 1 && (el.localName === 'a' || el.localName === 'area') && el.hasAttribute('href')) {
        return el;
      }
    }
    return null;
  }

  function targetOf(link) {
    if (link.hasAttribute('target')) return link.getAttribute('target');
    var base = document.querySelector('base[target]');
    return base ? base.getAttribute('target') : '';
  }

  // Whether following the link opens a new top-level window.
  function opensNewWindow(link) {
    var target = (targetOf(link) || '').trim();
    var lower = target.toLowerCase();
    if (lower === '' || lower === '_self' || lower === '_parent' || lower === '_top') return false;
    if (lower === '_blank') return true;
    try {
      // A named target opens a new window unless a frame of that name exists.
      return !(window.top.frames[target] || document.getElementsByName(target).length);
    } catch (e) {
      return true;
    }
  }

  document.addEventListener('click', function (event) {
    if (!event.isTrusted || event.defaultPrevented || event.button !== 0) return;
    var link = linkOf(event);
    if (!link) return;
    if (!(event.ctrlKey || event.shiftKey || opensNewWindow(link))) return;
    var url;
    try {
      url = new URL(link.getAttribute('href'), document.baseURI);
    } catch (e) {
      return;
    }
    if (!SCHEMES[url.protocol]) return;
    event.preventDefault();
    bridge.core.invoke('plugin:url-opener|open_url', { url: url.href }).catch(function () {});
  });
})();
