// Whether this document is one of ours: its address is the application's origin followed by
// nothing, a path, a query or a fragment (the addresses that the asset scheme answers). The engine's
// allow-list patterns cannot say this (`korvane://localhost/*` leaves out `korvane://localhost`,
// `korvane://localhost?q` and `korvane://localhost#h`, all answered with index.html), so the shell
// adds its page scripts to every document, each behind this test. An expression: the shell puts it
// in the condition of the `if` that holds each script.
(function (href, origin) {
  // Indexing only: a string method could have been replaced by a page that shares this window.
  for (var i = 0; i < origin.length; i++) {
    if (href[i] !== origin[i]) return false;
  }
  var next = href.length > origin.length ? href[origin.length] : '';
  return next === '' || next === '/' || next === '?' || next === '#';
})(window.location.href, 'korvane://localhost')
