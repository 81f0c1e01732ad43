  // Helpers shared by the page snapshot and the element listings. Each reported element
  // gets a key that only this script world keeps, so a later method given its reference
  // acts on that very element, or on nothing once it has left the document. The store
  // hangs under a symbol: every element id and name is also a property of each world's
  // window, so a string name would let the page's markup stand in for it. It holds the
  // elements weakly, one key per element, and lets go of those that left the document:
  // it never holds more than the elements of the current generation still on the page.
  const storeKey = Symbol.for('tavrin.agent.elements');
  if (!globalThis[storeKey] || freshGeneration) {
    globalThis[storeKey] = { next: 0, elements: new Map(), keys: new WeakMap() };
  }
  const store = globalThis[storeKey];
  for (const [key, held] of store.elements) {
    const element = held.deref();
    if (!element || !element.isConnected) store.elements.delete(key);
  }
  const keyFor = (element) => {
    const known = store.keys.get(element);
    if (known && store.elements.has(known)) return known;
    store.next += 1;
    const key = 'k' + store.next;
    store.elements.set(key, new WeakRef(element));
    store.keys.set(element, key);
    return key;
  };
  const idCounts = new Map();
  for (const element of document.querySelectorAll('[id]')) {
    idCounts.set(element.id, (idCounts.get(element.id) || 0) + 1);
  }
  const cssPath = (node) => {
    if (!node || node.nodeType !== 1) return null;
    // An id names the element only when no other element shares it.
    if (node.id && idCounts.get(node.id) === 1) return '#' + CSS.escape(node.id);
    const parts = [];
    let current = node;
    while (current && current.nodeType === 1) {
      const tag = current.tagName.toLowerCase();
      let k = 1;
      for (let sibling = current.previousElementSibling; sibling; sibling = sibling.previousElementSibling) {
        if (sibling.tagName.toLowerCase() === tag) k += 1;
      }
      parts.unshift(tag + ':nth-of-type(' + k + ')');
      if (current === document.body || current === document.documentElement) break;
      current = current.parentElement;
    }
    return parts.join(' > ');
  };
  // One pass over the labels instead of `labels` per element, which scans the document.
  const labelTexts = new Map();
  for (const label of document.querySelectorAll('label')) {
    const control = label.control;
    if (!control) continue;
    const text = label.textContent || '';
    if (!labelTexts.has(control)) labelTexts.set(control, []);
    labelTexts.get(control).push(text);
  }
  const labelFor = (node) => {
    const values = [];
    const aria = node.getAttribute('aria-label');
    if (aria) values.push(aria);
    if (useLabelledBy) {
      const ids = (node.getAttribute('aria-labelledby') || '').split(/\s+/).filter(Boolean);
      const named = ids.map((id) => document.getElementById(id)).filter(Boolean)
        .map((element) => element.textContent || '').join(' ');
      if (named) values.push(named);
    }
    const labels = (labelTexts.get(node) || []).join(' ');
    if (labels) values.push(labels);
    const title = node.getAttribute('title');
    if (title) values.push(title);
    return values.join(' ').trim().slice(0, 240);
  };
  // Text or null for every field: an SVG link's href is an object whose text is baseVal,
  // and a form control named "href" or "type" shadows the property.
  const textOf = (value) => {
    if (typeof value === 'string') return value;
    if (value && typeof value.baseVal === 'string') return value.baseVal;
    return null;
  };
  const secretAutocomplete = new Set(['current-password', 'new-password', 'one-time-code', 'cc-number', 'cc-csc']);
  const valueOf = (node) => {
    const type = textOf(node.type);
    if (type && type.toLowerCase() === 'password') return null;
    const autocomplete = (node.getAttribute('autocomplete') || '').toLowerCase().split(/\s+/);
    if (autocomplete.some((token) => secretAutocomplete.has(token))) return null;
    const value = node.value;
    return typeof value === 'string' ? value.slice(0, 500) : null;
  };
  // The first 500 units of an element's rendered text. A large element (a page's main, a
  // long section or form) is read child by child only until that much is there: its whole
  // text would be laid out for the answer to drop nearly all of it.
  const textLimit = 500;
  const largeElement = 64;
  const renderedText = (node) => {
    // An element that is not rendered has no rendered text: innerText gives its content.
    if (node.getElementsByTagName('*').length <= largeElement || !node.checkVisibility()) {
      return String(node.innerText || node.textContent || '');
    }
    let text = '';
    for (const child of node.childNodes) {
      if (text.trim().length > textLimit) break;
      if (child.nodeType === 3) {
        text += child.data.replace(/\s+/g, ' ');
      } else if (child.nodeType === 1 && child.checkVisibility()) {
        const inner = renderedText(child);
        if (!inner) continue;
        const display = getComputedStyle(child).display;
        const block = !display.startsWith('inline') && display !== 'contents';
        text += block ? '\n' + inner + '\n' : inner;
      }
    }
    return text.replace(/ *\n+ */g, '\n');
  };
  const pack = (node, index) => ({
    nodeId: 'n' + index,
    tag: node.tagName ? node.tagName.toLowerCase() : '',
    role: node.getAttribute('role'),
    text: renderedText(node).trim().slice(0, textLimit),
    selector: cssPath(node),
    href: textOf(node.href),
    type: textOf(node.type),
    name: node.getAttribute('name'),
    placeholder: node.getAttribute('placeholder'),
    value: valueOf(node),
    label: labelFor(node),
    elementKey: keyFor(node),
  });
  const take = (selector, count) =>
    Array.from(document.querySelectorAll(selector)).slice(0, count).map(pack);
