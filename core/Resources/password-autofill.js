;
  if (window.location.origin !== origin) return false;
  // Fills the page's visible password field and, before it, the first visible
  // text-like field of the same form, as typing would: value, focus, input, change.
  const isVisible = (element) => {
    const rect = element.getBoundingClientRect();
    if (!(rect.width > 0 && rect.height > 0)) return false;
    const style = getComputedStyle(element);
    return style.visibility !== "hidden" && style.display !== "none";
  };
  const typeOf = (input) => (input.getAttribute("type") || "text").toLowerCase();
  const passwordField = Array.from(document.querySelectorAll("input")).find(
    (input) => typeOf(input) === "password" && isVisible(input));
  if (!passwordField) return false;
  const scope = passwordField.form || document;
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
