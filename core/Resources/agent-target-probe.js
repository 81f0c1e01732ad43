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
  // A control that shows only an icon is known by its label, then its title.
  const named = (name) => (node.getAttribute && node.getAttribute(name)) || '';
  const candidates = [node.innerText, node.textContent, secret ? '' : node.value, named('aria-label'), named('title')];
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
