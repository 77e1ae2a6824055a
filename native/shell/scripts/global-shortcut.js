// Global-shortcut plug-in: __KORVANE__.globalShortcut, only where the bridge object exists.
(function () {
  'use strict';
  var bridge = window.__KORVANE__;
  if (!bridge || bridge.globalShortcut) return;

  function list(shortcuts) { return Array.isArray(shortcuts) ? shortcuts.slice() : [shortcuts]; }
  function call(cmd, args) { return bridge.core.invoke('plugin:global-shortcut|' + cmd, args); }

  Object.defineProperty(bridge, 'globalShortcut', {
    enumerable: true,
    value: Object.freeze({
      // The shell reports presses to native handlers only; a page's handler is not called back.
      register: function (shortcuts) { return call('register', { shortcuts: list(shortcuts) }).then(function () {}); },
      unregister: function (shortcuts) {
        return call('unregister', { shortcuts: list(shortcuts) }).then(function () {});
      },
      isRegistered: function (shortcut) { return call('is_registered', { shortcut: shortcut }); },
      unregisterAll: function () { return call('unregister_all', {}).then(function () {}); },
    }),
  });
})();
