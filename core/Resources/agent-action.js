  // One action on a page element, the way a person would do it; `action`, `target`,
  // `text`, `value`, `key`, `amount` and `direction` are set by the browser before this
  // part. Returns the outcome word.
  if (action === 'press') {
    const receiver = document.activeElement || document.body;
    for (const type of ['keydown', 'keyup']) {
      receiver.dispatchEvent(new KeyboardEvent(type, { key, bubbles: true, cancelable: true }));
    }
    return 'pressed';
  }
  if (action === 'scroll') {
    let pixels;
    if (amount === 'half') pixels = Math.floor(window.innerHeight * 0.5);
    else if (amount === 'page') pixels = Math.floor(window.innerHeight * 0.9);
    else {
      const number = Number(amount);
      pixels = Number.isFinite(number) && number !== 0 ? number : 600;
    }
    window.scrollBy({ top: direction === 'up' ? -pixels : pixels, left: 0, behavior: 'instant' });
    return 'scrolled';
  }
  if (!target) return 'not_found';
  const rect = target.getBoundingClientRect();
  const style = getComputedStyle(target);
  const visible = rect.width > 0 && rect.height > 0 && style.visibility !== 'hidden' && style.display !== 'none';
  if (!visible && action !== 'fill' && action !== 'type' && action !== 'select') return 'not_interactable';
  const changed = () => {
    target.dispatchEvent(new Event('input', { bubbles: true }));
    target.dispatchEvent(new Event('change', { bubbles: true }));
  };
  // A list given a value none of its options has would drop its choice and still look set.
  const lacksOption = (wanted) =>
    target.tagName === 'SELECT' && !Array.from(target.options).some((option) => option.value === wanted);
  if (action === 'click') {
    target.scrollIntoView({ block: 'center', inline: 'center' });
    target.click();
    return 'clicked';
  }
  if (action === 'type' || action === 'fill') {
    // An editable element's text is its content; an element that holds no text cannot
    // take any, and saying it did would be a success that never happened.
    const field = ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName);
    const editable = !field && target.isContentEditable;
    if (!editable && !('value' in target)) return 'not_interactable';
    const next = (action === 'fill' ? '' : String(target.value || '')) + text;
    if (!editable && lacksOption(next)) return 'not_found';
    target.focus();
    if (editable) {
      if (action === 'fill') target.textContent = '';
      target.append(text);
    } else {
      target.value = next;
    }
    changed();
    return action === 'fill' ? 'filled' : 'typed';
  }
  if (action === 'select') {
    if (lacksOption(value)) return 'not_found';
    target.focus();
    target.value = value;
    changed();
    return 'selected';
  }
  return 'unknown_action';
})()
