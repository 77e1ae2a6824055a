// The frame guard, the first script of every document at the application's origin: our pages run
// at the top or in frames whose every ancestor is one of ours. In any other frame (an ancestor of
// another origin, or an opaque one) the document stops before any of its own scripts runs, the
// bridge's names are taken before the bridge's scripts come to define them, and the frame is given
// an empty document instead: a stopped document would never finish loading, and the page around
// it would wait for it.
(function () {
  'use strict';
  var APP_ORIGIN = 'korvane://localhost';

  // Whether the document's place in the frame tree is not ours. A frame whose ancestors cannot be
  // told counts as misplaced.
  function misplaced() {
    var ancestors = window.location.ancestorOrigins;
    if (!ancestors) return window.top !== window;
    for (var i = 0; i < ancestors.length; i++) {
      if (ancestors[i] !== APP_ORIGIN) return true;
    }
    return false;
  }

  if (!misplaced()) return;
  window.stop();
  ['__KORVANE__', '__KORVANE_META__'].forEach(function (name) {
    Object.defineProperty(window, name, { value: undefined, enumerable: false, configurable: false,
                                          writable: false });
  });
  window.location.replace('about:blank');
})();
