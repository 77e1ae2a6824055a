// Loaded by the probe page from addresses of the asset scheme: it loads only from the
// application's own origin.
window.servedLoads = (window.servedLoads || 0) + 1;
