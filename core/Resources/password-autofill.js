;
  if (window.location.origin !== origin) return false;
  // Fills the page's visible password field and, before it, the first visible
  // text-like field of the same form, as typing would: value, focus, input, change.
  const isVisible = (element) => {
    const rect = element.getBoundingClientRect();
    if (!(rect.width > 0 && rect.height > 0)) return false;
    const style = element.ownerDocument.defaultView.getComputedStyle(element);
    return style.visibility !== "hidden" && style.display !== "none";
  };
  const typeOf = (input) => (input.getAttribute("type") || "text").toLowerCase();
  // The top page's field first, then those of its frames of the same origin (a frame
  // of another origin is not this password's page).
  const documents = [];
  const collect = (win) => {
    try {
      if (win.location.origin !== origin) return;
      documents.push(win.document);
      for (let index = 0; index < win.frames.length; index += 1) collect(win.frames[index]);
    } catch (error) {}
  };
  collect(window);
  let passwordField = null;
  for (const doc of documents) {
    passwordField = Array.from(doc.querySelectorAll("input")).find(
      (input) => typeOf(input) === "password" && isVisible(input) &&
        !/(^|\s)new-password(\s|$)/i.test(input.getAttribute("autocomplete") || ""));
    if (passwordField) break;
  }
  if (!passwordField) return false;
  const scope = passwordField.form || passwordField.ownerDocument;
  const textTypes = ["text", "email", "tel", "url", "search"];
  const usernameField = Array.from(scope.querySelectorAll("input")).find(
    (input) => textTypes.includes(typeOf(input)) && isVisible(input));
  const fill = (field, value) => {
    field.value = value;
    field.focus();
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new Event("change", { bubbles: true }));
  };
  if (usernameField) fill(usernameField, username);
  fill(passwordField, password);
  return true;
})();
