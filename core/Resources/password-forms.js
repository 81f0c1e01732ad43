;
  // Reports empty password fields (so the browser can offer to fill them) and submitted
  // passwords (so it can offer to save them). This script runs in its own script world:
  // the page can neither read what it posts nor post under its name. DOM methods are
  // called through the prototypes because a form's named controls shadow its own
  // properties ("<input name=getAttribute>").
  const userNameTypes = ["text", "email", "tel", "url", "search"];
  const weakUserNameTypes = ["tel", "url", "search"];
  const autocompletePattern = /(^|\s)(username|email)(\s|$)/i;
  const namePattern = /(user(name)?|e-?mail|login|account|identifier)/i;
  const signaturePartLimit = 48;
  const signatureLimit = 240;
  const hintLimit = 80;

  const attribute = (element, name) => Element.prototype.getAttribute.call(element, name) || "";
  const isElement = (node) => !!node && node.nodeType === Node.ELEMENT_NODE;
  const inputsIn = (root) =>
    Array.from(
      (isElement(root) ? Element.prototype : Document.prototype).querySelectorAll.call(root, "input")
    );
  const documentInputs = () => inputsIn(document);
  const prefix = (text, limit) => Array.from(text).slice(0, limit).join("");
  const collapse = (text) => text.replace(/\s+/g, " ").trim();

  const inputType = (input) => (attribute(input, "type") || "text").toLowerCase();
  const isPasswordInput = (input) => input.tagName === "INPUT" && inputType(input) === "password";
  const isUsable = (input) => !input.disabled && !input.readOnly;
  const isVisible = (element) => {
    const box = element.getBoundingClientRect();
    if (!(box.width > 0 && box.height > 0)) {
      return false;
    }
    const style = window.getComputedStyle(element);
    return style.visibility !== "hidden" && style.display !== "none";
  };

  // The inputs that belong with a password field: its form's, else the document's.
  const inputsOf = (field) => {
    if (field.form) {
      const inputs = inputsIn(field.form);
      if (inputs.includes(field)) {
        return inputs;
      }
    }
    return documentInputs();
  };

  const identityText = (input) =>
    ["name", "id", "aria-label", "placeholder"].map((name) => attribute(input, name)).join(" ");

  const score = (input, position, passwordIndex) => {
    const type = inputType(input);
    let value = 0;
    if (position < passwordIndex) {
      value += 100;
    }
    if (autocompletePattern.test(attribute(input, "autocomplete"))) {
      value += 70;
    }
    if (namePattern.test(identityText(input))) {
      value += 45;
    }
    if (type === "email") {
      value += 30;
    }
    if (type === "text") {
      value += 18;
    }
    if (weakUserNameTypes.includes(type)) {
      value -= 35;
    }
    if (position < passwordIndex) {
      value -= passwordIndex - position - 1;
    }
    return value;
  };

  const userNameField = (field, inputs) => {
    const passwordIndex = inputs.indexOf(field);
    const candidates = [];
    inputs.forEach((input, position) => {
      if (input !== field && userNameTypes.includes(inputType(input)) && isUsable(input) && isVisible(input)) {
        candidates.push({ input, position });
      }
    });
    const preferred = candidates.filter(
      ({ input, position }) =>
        position < passwordIndex && (inputType(input) === "text" || inputType(input) === "email")
    );
    const ranked = (preferred.length > 0 ? preferred : candidates)
      .map(({ input, position }) => ({ input, position, score: score(input, position, passwordIndex) }))
      .sort((a, b) => b.score - a.score || a.position - b.position);
    return ranked.length > 0 ? ranked[0].input : null;
  };

  const labelText = (input) => {
    try {
      return Array.from(input.labels || [])
        .map((label) => label.textContent || "")
        .join(" ");
    } catch (error) {
      return "";
    }
  };

  const userNameHint = (input) => {
    if (!input) {
      return "";
    }
    const parts = ["autocomplete", "name", "id", "aria-label", "placeholder"].map((name) =>
      attribute(input, name)
    );
    parts.push(labelText(input));
    return prefix(collapse(parts.join(" ")), hintLimit);
  };

  const visibleRect = (field) => {
    const box = field.getBoundingClientRect();
    const root = document.documentElement;
    const viewportWidth = window.innerWidth || (root && root.clientWidth) || 0;
    const viewportHeight = window.innerHeight || (root && root.clientHeight) || 0;
    const left = Math.max(0, box.left);
    const top = Math.max(0, box.top);
    const right = Math.min(viewportWidth, box.right);
    const bottom = Math.min(viewportHeight, box.bottom);
    if (right <= left || bottom <= top) {
      return null;
    }
    return { x: left, y: top, width: right - left, height: bottom - top };
  };

  const signaturePart = (value) =>
    prefix((value || "").trim().toLowerCase().replace(/\s+/g, "-"), signaturePartLimit);

  const formSignature = (field, userField) => {
    const fieldParts = inputsOf(field)
      .filter((input) => input === field || input === userField)
      .map((input) =>
        [
          attribute(input, "type") || "text",
          attribute(input, "autocomplete"),
          attribute(input, "name"),
          attribute(input, "id"),
        ]
          .map(signaturePart)
          .join(":")
      );
    let formPart = "document";
    const form = field.form;
    if (form) {
      const formIndex = Array.prototype.indexOf.call(document.forms, form);
      formPart = ["autocomplete", "name", "id"]
        .map((name) => signaturePart(attribute(form, name)))
        .concat(String(formIndex))
        .join(":");
    }
    return prefix(
      [location.origin, location.pathname, formPart, fieldParts.join("|")].join("#"),
      signatureLimit
    );
  };

  // Reads the tab id at the moment of posting; without one the report is dropped.
  const post = (makeFields) => {
    try {
      const tabID = window.__tavrinTabID;
      if (!tabID) {
        return;
      }
      const message = Object.assign({ tabID, origin: location.origin }, makeFields());
      window.webkit.messageHandlers[messageName].postMessage(message);
    } catch (error) {}
  };

  const postPresence = (field) =>
    post(() => {
      const userField = userNameField(field, inputsOf(field));
      return {
        type: "presence",
        passwordRect: visibleRect(field),
        usernameHint: userNameHint(userField),
        formSignature: formSignature(field, userField),
      };
    });

  // The person's last input aimed at a form: a key typed into one of its controls, or a
  // press on its submit control. A page can submit any form by script once the person
  // has pressed anywhere (WebKit calls requestSubmit() and a scripted click trusted), so
  // only a submit right after input aimed at that very form is offered for saving.
  const aimedInputWindow = 2000; // milliseconds
  let lastAimed = null;
  const formOf = (element) => {
    try {
      return isElement(element) && element.form ? element.form : null;
    } catch (error) {
      return null;
    }
  };
  const isSubmitControl = (element) => {
    if (!isElement(element)) {
      return false;
    }
    const type = (attribute(element, "type") || "").toLowerCase();
    if (element.tagName === "BUTTON") {
      return type === "" || type === "submit";
    }
    return element.tagName === "INPUT" && (type === "submit" || type === "image");
  };
  const noteAimed = (form) => {
    lastAimed = form ? { form, at: performance.now() } : null;
  };
  // On the window, before any listener of the page's document can stop the event.
  window.addEventListener(
    "keydown",
    (event) => {
      try {
        if (event.isTrusted) {
          noteAimed(formOf(event.target));
        }
      } catch (error) {}
    },
    true
  );
  const notePress = (event) => {
    try {
      if (!event.isTrusted) {
        return;
      }
      const target = event.target;
      const control = isElement(target)
        ? Element.prototype.closest.call(target, "button, input")
        : null;
      noteAimed(isSubmitControl(control) ? formOf(control) : null);
    } catch (error) {}
  };
  // A page that cancels the pointer press gets no mouse press: both are watched.
  window.addEventListener("pointerdown", notePress, true);
  window.addEventListener("mousedown", notePress, true);
  window.addEventListener("touchstart", notePress, true);
  const aimedAt = (form) =>
    !!lastAimed && lastAimed.form === form && performance.now() - lastAimed.at <= aimedInputWindow;

  // Only a submit the browser itself fired counts: one a page script dispatches could
  // raise a save offer for credentials the page chose.
  document.addEventListener(
    "submit",
    (event) => {
      try {
        if (!event.isTrusted) {
          return;
        }
        const target = event.target;
        if (!aimedAt(target)) {
          return;
        }
        const root = isElement(target) ? target : document;
        const field = inputsIn(root).find((input) => isPasswordInput(input) && isUsable(input));
        if (!field || !field.value) {
          return;
        }
        post(() => {
          const userField = userNameField(field, inputsOf(field));
          return {
            type: "submit",
            username: userField ? userField.value || "" : "",
            password: field.value,
            formSignature: formSignature(field, userField),
          };
        });
      } catch (error) {}
    },
    true
  );

  document.addEventListener(
    "focusin",
    (event) => {
      try {
        const target = event.target;
        if (isElement(target) && isPasswordInput(target) && !target.value) {
          postPresence(target);
        }
      } catch (error) {}
    },
    true
  );

  const checkPresence = () => {
    try {
      const field = documentInputs().find(
        (input) => isPasswordInput(input) && isUsable(input) && isVisible(input) && !input.value
      );
      if (field) {
        postPresence(field);
      }
    } catch (error) {}
  };
  window.addEventListener("pageshow", () => setTimeout(checkPresence, 0), true);
  setTimeout(checkPresence, 0);
})();
