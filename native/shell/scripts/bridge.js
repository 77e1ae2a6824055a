// The global bridge object of the application's pages: window.__KORVANE__.
// core.invoke(cmd, args) posts the command to the shell's korvane-ipc scheme; the shell learns
// the calling web view and the page's origin from the request itself, never from this script.
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__KORVANE__')) return;

  var ENDPOINT = 'korvane-ipc://localhost/';
  var meta = window.__KORVANE_META__ || {};
  var nativeFetch = window.fetch.bind(window);

  function rejection(text) {
    return Promise.reject(typeof text === 'string' ? text : String(text));
  }

  // One JSON result (fulfilled) or one rejection text per call.
  function invoke(cmd, args) {
    if (typeof cmd !== 'string') return rejection('command name must be a string');
    var body;
    try {
      body = JSON.stringify(args === undefined ? {} : args);
    } catch (e) {
      return rejection('cannot send the arguments of ' + cmd + ': ' + (e && e.message ? e.message : e));
    }
    if (body === undefined) body = 'null';
    // A string body keeps the request simple (text/plain): no preflight round trip.
    return nativeFetch(ENDPOINT + encodeURIComponent(cmd), { method: 'POST', body: body, cache: 'no-store' })
      .then(
        function (res) {
          if (res.ok) return res.json();
          return res.text().then(function (text) { throw text; });
        },
        function (err) {
          throw 'the bridge is unavailable: ' + (err && err.message ? err.message : err);
        });
  }

  function windowHandle(label) {
    return Object.freeze({
      label: label,
      isFullscreen: function () {
        return invoke('plugin:window|is_fullscreen', { label: label });
      },
      setFullscreen: function (on) {
        return invoke('plugin:window|set_fullscreen', { label: label, value: on }).then(function () {});
      },
    });
  }

  var bridge = {
    core: Object.freeze({ invoke: invoke }),
    window: Object.freeze({
      getCurrentWindow: function () { return windowHandle(meta.label || 'main'); },
    }),
  };
  Object.defineProperty(window, '__KORVANE__', { value: bridge, enumerable: false, configurable: false,
                                                 writable: false });
})();
