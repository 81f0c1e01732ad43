(() => {
  // What state the page is in, for an agent deciding what to do next. Returns a JSON
  // string with the thirteen keys the service decodes; lengths count string units.
  const body = dom.body();
  const text = body ? String(dom.innerText(body) || '').trim() : '';
  const title = dom.title() || '';
  const href = String(location.href);
  const haystack = [title, text, href].join('\n').toLowerCase();
  const blockReason = attentionReasonOf(haystack);
  const all = (selector) => allDrawn(selector);
  const isVisible = (element) => {
    const box = dom.rect(element);
    if (!(box.width > 0 && box.height > 0)) {
      return false;
    }
    const style = getComputedStyle(element);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };
  const visibleCount = (selector) => all(selector).filter(isVisible).length;
  const visibleInteractiveCount = visibleCount(
    'a[href],button,[role=button],input,textarea,select,[contenteditable=true]');
  const modalCount = visibleCount('dialog,[role=dialog],[aria-modal=true]');
  const overlayCount = visibleCount(
    '[data-tavrin-overlay],.modal,.popover,.toast,[role=alert]');
  let focusedElement = null;
  const active = dom.activeElement();
  if (active && active !== body && active !== dom.documentElement()) {
    const parts = [dom.tagName(active), dom.getAttribute(active, 'role'),
      dom.getAttribute(active, 'aria-label'), dom.getAttribute(active, 'name')]
      .filter((part) => part);
    focusedElement = parts.join(':').slice(0, 180);
  }
  // A visible label of a control is what the person clicks (a sign-in bar drawn by the
  // label of a hidden submit is the page's button): it is content as much as the control.
  const visibleLabelCount = all('label').filter((label) => label.control && isVisible(label)).length;
  const meaningfulContent = text.length > 80 || visibleInteractiveCount + visibleLabelCount > 2 ||
    all('main,article,h1,h2').length > 0 || showsAFormOf(all, isVisible);
  return JSON.stringify({
    title: title,
    url: href,
    text: text.slice(0, 2000),
    textLength: text.length,
    domNodeCount: all('*').length,
    meaningfulContent: meaningfulContent,
    blockedSource: blockReason !== null,
    blockReason: blockReason,
    visibleErrorText: blockReason !== null ? text.slice(0, 1200) : null,
    visibleInteractiveCount: visibleInteractiveCount,
    modalCount: modalCount,
    overlayCount: overlayCount,
    focusedElement: focusedElement,
  });
})()
