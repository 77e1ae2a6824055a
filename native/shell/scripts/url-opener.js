// URL-opener plug-in: __KORVANE__.opener, only where the bridge object exists. Also sends link
// clicks that would open a new window, and Ctrl- or Shift-clicks on links, to the user's default
// application when the address is http, https, mailto or tel.
(function () {
  'use strict';
  var bridge = window.__KORVANE__;
  if (!bridge || bridge.opener) return;

  function call(cmd, args) { return bridge.core.invoke('plugin:url-opener|' + cmd, args); }
  function withApp(args, app) {
    if (app !== undefined && app !== null) args['with'] = app;
    return args;
  }

  Object.defineProperty(bridge, 'opener', {
    enumerable: true,
    value: Object.freeze({
      openUrl: function (url, openWith) { return call('open_url', withApp({ url: String(url) }, openWith)); },
      openPath: function (path, openWith) { return call('open_path', withApp({ path: String(path) }, openWith)); },
      revealItemInDir: function (paths) {
        return call('reveal_item_in_dir', { paths: Array.isArray(paths) ? paths.map(String) : [String(paths)] });
      },
    }),
  });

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
    if (event.defaultPrevented || event.button !== 0) return;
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
    call('open_url', { url: url.href }).catch(function () {});
  });
})();
