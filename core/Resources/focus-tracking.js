;
  // Tells the browser which editable element has keyboard focus, described well enough
  // to find it again when focus comes back to this tab.
  const editableTagNames = ["INPUT", "TEXTAREA", "SELECT"];

  const post = (payload) => {
    try {
      window.webkit.messageHandlers[messageName].postMessage(payload);
    } catch (error) {}
  };

  const isEditable = (element) => {
    let node = element;
    while (node && node.nodeType === Node.ELEMENT_NODE && node !== document.documentElement) {
      if (editableTagNames.includes(node.tagName) || node.isContentEditable) {
        return true;
      }
      node = node.parentElement;
    }
    return false;
  };

  const textOrNull = (value) => (typeof value === "string" && value.length > 0 ? value : null);

  const childIndexPath = (element) => {
    const path = [];
    let node = element;
    while (node && node !== document.documentElement) {
      const parent = node.parentElement;
      if (!parent) {
        break;
      }
      path.unshift(Array.prototype.indexOf.call(parent.children, node));
      node = parent;
    }
    return path;
  };

  const describe = (element) => ({
    tagName: textOrNull(element.tagName),
    id: textOrNull(element.id),
    name: textOrNull(element.getAttribute("name")),
    autocomplete: textOrNull(element.getAttribute("autocomplete")),
    type: textOrNull(element.getAttribute("type")),
    path: childIndexPath(element),
    isContentEditable: !!element.isContentEditable,
  });

  const postFocusState = () => {
    try {
      const tabID = window.__tavrinTabID;
      if (!tabID) {
        return;
      }
      const active = document.activeElement;
      const descriptor =
        active && active.nodeType === Node.ELEMENT_NODE && isEditable(active) ? describe(active) : null;
      post({ tabID, hasEditableFocus: descriptor !== null, descriptor });
    } catch (error) {}
  };

  window.__tavrinPostFocusState = postFocusState;
  document.addEventListener("focusin", postFocusState, true);
  // The new active element is only known once the focus change has finished.
  document.addEventListener("focusout", () => setTimeout(postFocusState, 0), true);
  window.addEventListener("blur", postFocusState, true);
  window.addEventListener("pageshow", postFocusState, true);
  setTimeout(postFocusState, 0);
})();
