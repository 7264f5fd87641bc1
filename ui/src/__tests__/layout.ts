// jsdom lays nothing out, so every element would report a size of 0 and a virtualised list
// would draw no row at all. Here every element reports the size of a small window's list, so
// the lists draw the rows a person would see, as in the real window.
for (const [name, size] of [
  ["clientHeight", 600],
  ["offsetHeight", 600],
  ["clientWidth", 800],
  ["offsetWidth", 800],
] as const) {
  Object.defineProperty(HTMLElement.prototype, name, { configurable: true, get: () => size });
}
