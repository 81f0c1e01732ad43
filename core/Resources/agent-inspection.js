(() => {
  // A visual account of the page: the keys of the page probe, then its geometry and what
  // a person sees of it. Visibility here also needs an opacity above 0.01.
  const root = dom.documentElement();
  const body = dom.body();
  const bodyText = body ? String(dom.innerText(body) || '').trim() : '';
  const title = dom.title() || '';
  const haystack = [title, bodyText, location.href].join('\n').toLowerCase();
  const blockReason = attentionReasonOf(haystack);
  const all = (selector) => allDrawn(selector);
  const visible = (node) => {
    if (!node) return false;
    const rect = dom.rect(node);
    if (!(rect.width > 0 && rect.height > 0)) return false;
    const style = getComputedStyle(node);
    if (style.visibility === 'hidden' || style.display === 'none') return false;
    // Each read of a computed property computes it again: read it once.
    const opacityText = style.opacity;
    const opacity = opacityText === '' ? 1 : Number(opacityText);
    return !(opacity <= 0.01);
  };
  const interactiveSelector = 'a[href],button,[role=button],input,textarea,select,[contenteditable=true]';
  const interactive = all(interactiveSelector).filter(visible);
  const modals = all('dialog,[role=dialog],[aria-modal=true]').filter(visible);
  const overlays = all('[data-tavrin-overlay],.modal,.popover,.toast,[role=alert]').filter(visible);
  const active = dom.activeElement();
  let focusedElement = null;
  if (active && active !== body && active !== root) {
    focusedElement = [dom.tagName(active), dom.getAttribute(active, 'role'), dom.getAttribute(active, 'aria-label'),
      dom.getAttribute(active, 'name')]
      .filter((part) => part).join(':').slice(0, 180);
  }
  // A visible label of a control is what the person clicks (a sign-in bar drawn by the
  // label of a hidden submit is the page's button): it is content as much as the control.
  const labels = all('label').filter((label) => label.control && visible(label));
  const meaningfulContent = bodyText.length > 80 || interactive.length + labels.length > 2 ||
    all('main,article,h1,h2').length > 0 || showsAFormOf(all, visible);

  const cssPath = (node) => {
    if (!node || dom.nodeType(node) !== 1) return null;
    const id = dom.id(node);
    if (id) return '#' + CSS.escape(id);
    const parts = [];
    let current = node;
    while (current && dom.nodeType(current) === 1 && current !== root && parts.length < 4) {
      const tag = dom.tagName(current);
      let part = tag.toLowerCase();
      const parent = dom.parentElement(current);
      if (parent) {
        // Its place among the siblings of its kind, numbered only when it has such siblings.
        let before = 0;
        for (let sibling = dom.previousElementSibling(current); sibling; sibling = dom.previousElementSibling(sibling)) {
          if (dom.tagName(sibling) === tag) before += 1;
        }
        let shared = before > 0;
        for (let sibling = dom.nextElementSibling(current); sibling && !shared; sibling = dom.nextElementSibling(sibling)) {
          shared = dom.tagName(sibling) === tag;
        }
        if (shared) part += ':nth-of-type(' + (before + 1) + ')';
      }
      parts.unshift(part);
      current = parent;
    }
    return parts.join(' > ');
  };
  // Password and credential fields never give their value away.
  const secretAutocomplete = new Set(['current-password', 'new-password', 'one-time-code', 'cc-number', 'cc-csc']);
  const isSecret = (node) => {
    const type = typeof node.type === 'string' ? node.type.toLowerCase() : '';
    if (type === 'password') return true;
    const tokens = String(dom.getAttribute(node, 'autocomplete') || '').toLowerCase().split(/\s+/);
    return tokens.some((token) => secretAutocomplete.has(token));
  };
  // The first `length` characters of `text` with its runs of white space made one space
  // and its ends trimmed. A landmark's text can be the whole page's: only as much of it is
  // collapsed as the answer needs.
  const collapsedPrefix = (text, length) => {
    for (let end = 4 * length; ; end *= 4) {
      const part = text.slice(0, end).replace(/\s+/g, ' ').trimStart();
      if (end >= text.length) return part.trimEnd().slice(0, length);
      // Past `length` the next text can only extend the last run of white space.
      if (part.length > length) return part.slice(0, length);
    }
  };
  const labelFor = (node) => {
    const values = [];
    const aria = dom.getAttribute(node, 'aria-label');
    if (aria) values.push(aria);
    const ids = String(dom.getAttribute(node, 'aria-labelledby') || '').split(/\s+/).filter(Boolean);
    const named = ids.map((id) => dom.byId(id)).filter(Boolean)
      .map((element) => String(dom.innerText(element) || '')).join(' ').trim();
    if (named) values.push(named);
    const name = dom.getAttribute(node, 'name');
    if (name) values.push(name);
    const placeholder = dom.getAttribute(node, 'placeholder');
    if (placeholder) values.push(placeholder);
    const inner = String(dom.innerText(node) || '');
    if (inner) values.push(inner);
    if (!isSecret(node) && typeof node.value === 'string' && node.value) values.push(node.value);
    return collapsedPrefix(values.join(' '), 180);
  };
  // Only visible elements are summarised.
  const summary = (node) => {
    const rect = dom.rect(node);
    return {
      tag: dom.tagName(node).toLowerCase(),
      role: dom.getAttribute(node, 'role'),
      label: labelFor(node),
      selector: cssPath(node),
      rect: [Math.round(rect.x), Math.round(rect.y), Math.round(rect.width), Math.round(rect.height)],
      visible: true,
    };
  };
  // The first `limit` visible matches in document order, each read by `read`; a read
  // that gives null is passed over. The walk stops there: a long page has far more.
  const firstVisible = (selector, limit, read) => {
    const found = [];
    for (const node of dom.all(selector)) {
      if (found.length === limit) break;
      if (!visible(node)) continue;
      const value = read(node);
      if (value !== null) found.push(value);
    }
    return found;
  };
  const landmarks = firstVisible('main,article,nav,aside,header,footer,section,h1,h2,[role=main],[role=navigation],[role=banner],[role=contentinfo],[role=dialog],[aria-modal=true]',
    30, summary);
  const controls = interactive.slice(0, 40).map(summary);
  const forms = firstVisible('form', 12, (form) => ({
    selector: cssPath(form),
    label: labelFor(form),
    inputCount: dom.allIn(form, 'input,textarea,select,[contenteditable=true]').length,
    buttonCount: dom.allIn(form, 'button,[role=button],input[type=submit]').length,
    visible: true,
  }));
  const topTextBlocks = firstVisible('h1,h2,h3,p,li,[role=alert]', 12, (node) => {
    const text = String(dom.innerText(node) || '').replace(/\s+/g, ' ').trim();
    return text.length > 0 ? text.slice(0, 240) : null;
  });
  const blockingSignals = [];
  if (blockReason) blockingSignals.push(blockReason);
  if (modals.length > 0) blockingSignals.push('modal_visible');
  if (overlays.length > 0) blockingSignals.push('overlay_visible');
  if (!meaningfulContent) blockingSignals.push('no_meaningful_content');
  const background = getComputedStyle(body || root).backgroundColor;
  return JSON.stringify({
    title,
    url: location.href,
    text: bodyText.slice(0, 2000),
    textLength: bodyText.length,
    domNodeCount: dom.byTag('*').length,
    meaningfulContent,
    blockedSource: blockReason !== null,
    blockReason,
    visibleErrorText: blockReason !== null ? bodyText.slice(0, 1200) : null,
    visibleInteractiveCount: interactive.length,
    modalCount: modals.length,
    overlayCount: overlays.length,
    focusedElement,
    visual: {
      viewportWidth: Math.round(window.innerWidth),
      viewportHeight: Math.round(window.innerHeight),
      scrollX: Math.round(window.scrollX),
      scrollY: Math.round(window.scrollY),
      documentWidth: Math.round(Math.max(root ? dom.scrollWidth(root) : 0, body ? dom.scrollWidth(body) : 0)),
      documentHeight: Math.round(Math.max(root ? dom.scrollHeight(root) : 0, body ? dom.scrollHeight(body) : 0)),
      backgroundColor: background || null,
      topTextBlocks,
    },
    landmarks,
    controls,
    forms,
    blockingSignals,
  });
})()
