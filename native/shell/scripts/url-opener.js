// URL-opener plug-in: __KORVANE__.opener, only where the bridge object exists.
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
})();
