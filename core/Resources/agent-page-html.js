;
  // The document's HTML, at most maxBytes + 1 UTF-16 units of it: every unit is at least
  // one byte of UTF-8, so a longer text is cut by the browser all the same, and a large
  // page never crosses whole.
  const root = dom.documentElement();
  const html = root ? dom.outerHTML(root) : '';
  return html.length > maxBytes ? html.slice(0, maxBytes + 1) : html;
})();
