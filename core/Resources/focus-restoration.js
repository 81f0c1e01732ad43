;
  // Focuses the element the descriptor remembers, trying its id, then its name, then its
  // position in the document. The value of the script tells whether focus landed there.
  try {
    const editableTagNames = ["INPUT", "TEXTAREA", "SELECT"];
    const isEditable = (element) =>
      !!element &&
      element.nodeType === Node.ELEMENT_NODE &&
      (editableTagNames.includes(element.tagName) || element.isContentEditable);

    const given = (value) => typeof value === "string" && value.length > 0;

    const matches = (element) => {
      if (!isEditable(element)) {
        return false;
      }
      if (given(descriptor.tagName) && element.tagName !== descriptor.tagName) {
        return false;
      }
      if (given(descriptor.type) && (element.getAttribute("type") || "").toLowerCase() !== descriptor.type) {
        return false;
      }
      if (given(descriptor.autocomplete) && element.getAttribute("autocomplete") !== descriptor.autocomplete) {
        return false;
      }
      if (descriptor.isContentEditable === true && !element.isContentEditable) {
        return false;
      }
      return true;
    };

    const select = (selector) => {
      try {
        return document.querySelector(selector);
      } catch (error) {
        return null;
      }
    };

    const escape = (value) =>
      window.CSS && typeof CSS.escape === "function"
        ? CSS.escape(value)
        : value.replace(/[^a-zA-Z0-9_\u00a0-\uffff-]/g, (character) => "\\" + character);

    const byPath = () => {
      const path = descriptor.path;
      if (!Array.isArray(path) || path.length === 0) {
        return null;
      }
      let node = document.documentElement;
      for (const index of path) {
        if (!node || typeof index !== "number" || index < 0 || index >= node.children.length) {
          return null;
        }
        node = node.children[index];
      }
      return node;
    };

    const candidates = [];
    if (given(descriptor.id)) {
      const element = select("#" + escape(descriptor.id));
      if (element && matches(element)) {
        candidates.push(element);
      }
    }
    if (given(descriptor.name)) {
      const tagName = given(descriptor.tagName) ? descriptor.tagName : "";
      const element = select(tagName + '[name="' + escape(descriptor.name) + '"]');
      if (element && matches(element)) {
        candidates.push(element);
      }
    }
    const positioned = byPath();
    if (positioned && matches(positioned)) {
      candidates.push(positioned);
    }

    const target = candidates[0];
    if (!target) {
      return false;
    }
    target.focus({ preventScroll: true });
    const active = document.activeElement;
    return !!active && (active === target || target.contains(active));
  } catch (error) {
    return false;
  }
})();
