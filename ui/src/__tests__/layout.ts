// jsdom lays nothing out, so every element would report a size of 0 and a virtualised list
// would draw no row at all. Here every element reports the size of a small window's list, so
// the lists draw the rows a person would see, as in the real window.
Object.defineProperty(HTMLElement.prototype, "clientHeight", { configurable: true, get: () => 600 });
Object.defineProperty(HTMLElement.prototype, "clientWidth", { configurable: true, get: () => 800 });
