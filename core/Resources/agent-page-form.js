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
