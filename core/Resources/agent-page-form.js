// The elements of a selector that the page can draw: the document's own, and those of every
// open shadow root, nested ones included (a sign-in drawn by a custom element is as much
// the page as one in the document). Content given to a slot is the document's own already.
// A closed shadow root shows nothing to any script, so what it draws cannot be counted: a
// page made only of closed roots reads as it reads without them.
const drawnShadowRoots = (() => {
  let roots = null;
  return () => {
    if (roots) return roots;
    roots = [];
    const collect = (elements) => {
      for (const element of elements) {
        const root = dom.shadowRoot(element);
        if (root) roots.push(root);
      }
    };
    collect(dom.all('*'));
    // Roots found inside roots are searched in turn; a page cannot hold the probe in
    // a loop, since each element has at most one root.
    for (let i = 0; i < roots.length; ++i) collect(dom.allInRoot(roots[i], '*'));
    return roots;
  };
})();
const allDrawn = (selector) => {
  const found = Array.from(dom.all(selector));
  for (const root of drawnShadowRoots()) {
    for (const element of dom.allInRoot(root, selector)) found.push(element);
  }
  return found;
};
// Whether the page shows a form a person can use: a field to type in and a button that
// says what it does, both drawn. A sign-in step (an e-mail field and "Next") or a code
// step (a code field and "Verify") is such a page, though it has only two controls and
// a line of text: it is content, never an empty page. `all` lists the elements of a
// selector and `isVisible` says whether one is drawn, as the calling script sees it.
const showsAFormOf = (all, isVisible) => {
  const notTyped = new Set(['hidden', 'submit', 'button', 'image', 'reset', 'checkbox', 'radio',
    'file', 'range', 'color']);
  const typeOf = (element) => String(dom.getAttribute(element, 'type') || '').trim().toLowerCase();
  const isField = (element) => !(dom.tagName(element) === 'INPUT' && notTyped.has(typeOf(element)));
  const fields = all('input,textarea,[contenteditable=true],[role=textbox]')
    .filter((element) => isField(element) && isVisible(element));
  if (fields.length === 0) return false;
  // What a button says: its drawn text, or the words it carries for those who cannot see
  // it; a submit input without a value draws "Submit".
  const says = (button) => {
    const isInput = dom.tagName(button) === 'INPUT';
    const words = [
      isInput ? dom.getAttribute(button, 'value') : dom.innerText(button),
      dom.getAttribute(button, 'aria-label'),
      dom.getAttribute(button, 'title'),
      dom.getAttribute(button, 'alt'),
      isInput && (typeOf(button) === 'submit' || typeOf(button) === 'reset') ? 'submit' : null,
    ];
    return words.some((word) => String(word || '').trim() !== '');
  };
  return all('button,[role=button],input[type=submit],input[type=button],input[type=image]')
    .some((button) => isVisible(button) && says(button));
};
