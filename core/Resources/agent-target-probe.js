  // What the target of an action looks like: whether it is there and visible, its text,
  // kind, state and box. `node` is set by the browser before this part.
  if (!node) {
    return JSON.stringify({ exists: false, visible: false, text: '', tag: null, role: null, disabled: false, rect: [] });
  }
  const rect = node.getBoundingClientRect();
  const style = getComputedStyle(node);
  const visible = rect.width > 0 && rect.height > 0 && style.visibility !== 'hidden' && style.display !== 'none';
  // Password and credential fields never give their value away.
  const secretAutocomplete = new Set(['current-password', 'new-password', 'one-time-code', 'cc-number', 'cc-csc']);
  const type = typeof node.type === 'string' ? node.type.toLowerCase() : '';
  const tokens = String((node.getAttribute && node.getAttribute('autocomplete')) || '').toLowerCase().split(/\s+/);
  const secret = type === 'password' || tokens.some((token) => secretAutocomplete.has(token));
  // The words a person reads on the target, which is what the sensitive-word test must
  // see: text drawn by style sheets (::before and ::after content) counts, and characters
  // that draw nothing (zero-width spaces and joiners, soft hyphens) do not, so that
  // neither can hide a word. Pieces are joined as drawn, without spaces, so that a word
  // split over elements stays one. A large target (the whole document) is read by its
  // text alone.
  const drawnContent = (element, pseudo) => {
    const content = getComputedStyle(element, pseudo).content;
    if (!content || content === 'none' || content === 'normal') return '';
    const quoted = content.match(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g) || [];
    return quoted.map((part) => part.slice(1, -1).replace(/\\(.)/g, '$1')).join('');
  };
  let budget = 64;
  let drawsText = false;
  const readDrawn = (element) => {
    if (--budget < 0) return null;
    const before = drawnContent(element, '::before');
    const after = drawnContent(element, '::after');
    if (before || after) drawsText = true;
    let text = before;
    for (const child of element.childNodes) {
      if (child.nodeType === 3) {
        text += child.data;
      } else if (child.nodeType === 1) {
        const inner = readDrawn(child);
        if (inner === null) return null;
        text += inner;
      }
    }
    return text + after;
  };
  const drawn = node.nodeType === 1 ? readDrawn(node) : null;
  const shown = drawn !== null && drawsText ? drawn.replace(/\s+/g, ' ') : node.innerText;
  // A control that shows only an icon is known by its label, then its title.
  const named = (name) => (node.getAttribute && node.getAttribute(name)) || '';
  const withoutInvisible = (value) =>
    typeof value === 'string' ? value.replace(/[\u200B-\u200D\u2060\uFEFF\u00AD]/g, '') : value;
  const candidates = [shown, node.textContent, secret ? '' : node.value, named('aria-label'), named('title')]
    .map(withoutInvisible);
  const first = candidates.find((value) => typeof value === 'string' && value.trim().length > 0) || '';
  return JSON.stringify({
    exists: true,
    visible,
    text: first.trim().slice(0, 500),
    tag: node.tagName ? node.tagName.toLowerCase() : null,
    role: node.getAttribute ? node.getAttribute('role') : null,
    disabled: node.disabled === true || (node.getAttribute && node.getAttribute('aria-disabled') === 'true'),
    rect: [Math.round(rect.x), Math.round(rect.y), Math.round(rect.width), Math.round(rect.height)],
  });
})()
