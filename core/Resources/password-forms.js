;
  // Reports empty password fields (so the browser can offer to fill them), submitted
  // passwords (so it can offer to save them) and the person typing into a login form (so
  // it can take its offer to fill that form away). This script runs in its own script
  // world: the page can neither read what it posts nor post under its name. DOM methods
  // are called through the prototypes because a form's named controls shadow its own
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

  // This document's own random name, made anew with every document.
  const documentNonce = (() => {
    const bytes = new Uint8Array(16);
    crypto.getRandomValues(bytes);
    return Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("");
  })();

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
    // A frame loads documents of its own while its page stays (a sign-in, then a log-out
    // back to the same form): an offer put away for the form of one of them must not keep
    // the next one from being offered, so a frame's form is named with its document.
    const documentPart = window === window.top ? [] : [documentNonce];
    return prefix(
      [location.origin, ...documentPart, location.pathname, formPart, fieldParts.join("|")].join("#"),
      signatureLimit
    );
  };

  // The windows from this one up to the top, while each is of this script's own origin:
  // a frame of the top page's origin is part of the page the browser knows, and reads
  // the top's globals in this script world. A frame of another origin stops the walk.
  const sameOriginChain = () => {
    const chain = [window];
    try {
      for (let current = window; current !== current.parent; ) {
        const parent = current.parent;
        if (parent.location.origin !== location.origin) {
          return { chain, reachesTop: false };
        }
        chain.push(parent);
        current = parent;
      }
    } catch (error) {
      return { chain, reachesTop: false };
    }
    return { chain, reachesTop: true };
  };
  // The tab this document is shown in: told to the top frame by the browser, and read
  // from there by a frame of the same origin.
  const tabIDOfThisDocument = () => {
    if (window === window.top) {
      return window.__tavrinTabID;
    }
    const { chain, reachesTop } = sameOriginChain();
    return reachesTop ? chain[chain.length - 1].__tavrinTabID : undefined;
  };
  // Where a box of this document lies in the top frame's viewport: the frames' own
  // offsets (their border and padding too) are added on the way up.
  // Where a frame element's document starts in the viewport of `view`, the window the
  // element is in: its box, past its border and padding.
  const contentStart = (frame, view) => {
    const box = frame.getBoundingClientRect();
    const style = view.getComputedStyle(frame);
    return {
      x: box.left + (parseFloat(style.borderLeftWidth) || 0) + (parseFloat(style.paddingLeft) || 0),
      y: box.top + (parseFloat(style.borderTopWidth) || 0) + (parseFloat(style.paddingTop) || 0),
    };
  };
  // Where this document starts in the viewport of an outer window, the first for which
  // `reached` holds, summed up through the frames between; null when one of them is out
  // of reach (a frame of another origin than its parent).
  const offsetOutTo = (reached) => {
    let x = 0;
    let y = 0;
    let current = window;
    for (let steps = 0; !reached(current); steps += 1) {
      const frame = current.frameElement;
      if (!frame || steps > 16) {
        return null;
      }
      const start = contentStart(frame, current.parent);
      x += start.x;
      y += start.y;
      current = current.parent;
    }
    return { x, y };
  };
  const inTopViewport = (rect) => {
    if (!rect) {
      return rect;
    }
    const offset = offsetOutTo((current) => current === window.top);
    return offset
      ? { x: rect.x + offset.x, y: rect.y + offset.y, width: rect.width, height: rect.height }
      : null;
  };

  // A frame whose windows up to the top are not all of its own origin cannot learn its
  // tab: it reports without one, with its own origin and its page's (the top's, as
  // WebKit tells it), and the browser knows the tab from the web view that posted.
  // Both origins are read here, where the page's own scripts cannot change them.
  const isFrameOfAnotherOrigin = () => window !== window.top && !sameOriginChain().reachesTop;
  const pageOriginOfThisFrame = () => {
    const ancestors = location.ancestorOrigins;
    return ancestors && ancestors.length > 0 ? String(ancestors[ancestors.length - 1]) : "";
  };

  // A frame of another origin cannot see whether its page draws it: a page may hide such
  // a frame, or lay it clear over a button of its own, so that the person's press goes
  // into a form they never saw. The top frame's password world judges it instead: with
  // every report this frame posts the top a token, and the top tells the browser whether
  // the frame element that posted it is drawn, where it stands and the origin the engine
  // gave that post. The browser takes the report only with such a word for its token and
  // this frame's origin; the page sees the token but cannot post under this frame's
  // origin from a frame element it draws.
  const vouchNonce = documentNonce;
  let vouchCount = 0;
  // This frame document's own name for itself in what it posts: the browser fills only
  // the frame whose report its card shows, never another frame of the same site.
  const frameKey = vouchNonce;
  // The frame of the top page that this document lies in, reached through frames of this
  // document's own origin, and where this document starts in it; null when a frame of
  // yet another origin lies between (the top cannot judge how that one draws this).
  const placeInOuterFrame = () => offsetOutTo((current) => current.parent === window.top);
  // Asks the top frame to vouch for this frame, for the form box `rect` (this document's
  // coordinates, or null); the token and the box in the outer frame's coordinates.
  const askVouch = (rect, pageOrigin) => {
    const place = placeInOuterFrame();
    if (!place) {
      return null;
    }
    vouchCount += 1;
    const token = vouchNonce + "-" + vouchCount;
    const formRect = rect
      ? { x: rect.x + place.x, y: rect.y + place.y, width: rect.width, height: rect.height }
      : null;
    window.top.postMessage({ tavrinPasswordVouch: token, tavrinPasswordFrame: frameKey, formRect }, pageOrigin);
    return { token, formRect };
  };

  // Reads the tab id at the moment of posting; without one the report is dropped.
  // `makeFields` may give the box of the form the report is about as "formRect" (this
  // document's coordinates): it goes as "passwordRect" in the top's viewport (a frame
  // of another origin gives it in its outer frame's, which the browser moves by where
  // the top says that frame stands). Whether the report went.
  const post = (makeFields) => {
    try {
      const tabID = tabIDOfThisDocument();
      let message;
      if (tabID) {
        message = Object.assign({ tabID, origin: location.origin }, makeFields());
        if ("formRect" in message) {
          message.passwordRect = inTopViewport(message.formRect);
        }
      } else if (isFrameOfAnotherOrigin()) {
        const pageOrigin = pageOriginOfThisFrame();
        if (!pageOrigin) {
          return false;
        }
        message = Object.assign({ origin: location.origin, pageOrigin }, makeFields());
        const vouch = askVouch(message.formRect || null, pageOrigin);
        if (!vouch) {
          return false;
        }
        message.vouch = vouch.token;
        message.frame = frameKey;
        if ("formRect" in message) {
          message.passwordRect = vouch.formRect;
        }
      } else {
        return false;
      }
      delete message.formRect;
      window.webkit.messageHandlers[messageName].postMessage(message);
      return true;
    } catch (error) {
      return false;
    }
  };

  // Fills this document's login form with what the browser handed over, as typing
  // would: value, focus, input, change. Only a password field shown now, never one that
  // asks for a new password.
  const fillHere = (username, password) => {
    const field = documentInputs().find(
      (input) =>
        isPasswordInput(input) && isUsable(input) && isVisible(input) &&
        !hasToken(input, "new-password")
    );
    if (!field) {
      return false;
    }
    const userField = userNameField(field, inputsOf(field));
    const fill = (input, value) => {
      input.value = value;
      input.focus();
      input.dispatchEvent(new Event("input", { bubbles: true }));
      input.dispatchEvent(new Event("change", { bubbles: true }));
    };
    if (userField) {
      fill(userField, username);
    }
    fill(field, password);
    return true;
  };
  // A frame of another origin is out of reach of the browser's fill, which runs in the
  // top page: once it has reported a login form, it asks the browser for a login and
  // waits. The browser answers when the person picks one on its card, or with nothing
  // when the page goes or another request of this origin stands in for this one.
  const fillMessageName = "tavrinPasswordFill";
  let fillAsked = false;
  const askForFill = () => {
    if (fillAsked || !isFrameOfAnotherOrigin()) {
      return;
    }
    const pageOrigin = pageOriginOfThisFrame();
    const handler = window.webkit.messageHandlers[fillMessageName];
    if (!pageOrigin || !handler) {
      return;
    }
    fillAsked = true;
    const asked = handler.postMessage({ origin: location.origin, pageOrigin, frame: frameKey });
    // A login handed over is filled here, and the browser hears whether it was: a frame
    // document that went (its frame moved to another page) never says so, and the person
    // is told nothing was filled.
    const done = (answer) => {
      fillAsked = false;
      try {
        if (
          answer && typeof answer === "object" && answer.origin === location.origin &&
          typeof answer.username === "string" && typeof answer.password === "string"
        ) {
          const filled = fillHere(answer.username, answer.password);
          handler.postMessage({ origin: location.origin, pageOrigin, frame: frameKey, filled });
        }
      } catch (error) {}
    };
    Promise.resolve(asked).then(done, () => done(null));
  };

  // The box around what the person works with in the login form of `field`: its fields
  // and the controls that could sign in, as far as they are seen. A card the browser
  // shows stays off it.
  const controlSelector = "input, button, select, textarea, [role=button], a[href]";
  const loginFormRect = (field, userField) => {
    let root = field.form;
    if (!root) {
      // Without a form: the nearest box around the fields that also holds a control.
      root = field.parentElement;
      for (let steps = 0; root && steps < 4; steps += 1) {
        const holdsUser = !userField || contains.call(root, userField);
        if (holdsUser && Element.prototype.querySelector.call(root, "button, [role=button], input[type=submit]")) {
          break;
        }
        root = root.parentElement;
      }
    }
    const parts = [field, userField].filter(Boolean);
    if (root) {
      parts.push(...Array.from(Element.prototype.querySelectorAll.call(root, controlSelector)));
    }
    let box = null;
    for (const part of parts) {
      if (part.tagName === "INPUT" && inputType(part) === "hidden") {
        continue;
      }
      const rect = visibleRect(part);
      if (!rect) {
        continue;
      }
      const right = rect.x + rect.width;
      const bottom = rect.y + rect.height;
      box = box
        ? {
            x: Math.min(box.x, rect.x),
            y: Math.min(box.y, rect.y),
            right: Math.max(box.right, right),
            bottom: Math.max(box.bottom, bottom),
          }
        : { x: rect.x, y: rect.y, right, bottom };
    }
    return box ? { x: box.x, y: box.y, width: box.right - box.x, height: box.bottom - box.y } : null;
  };

  // The card that offers to fill stands beside what it reports: the field's box grown to
  // the whole login form (its fields and the controls that could sign in), so that the
  // card never lies over the form's own Sign in button. Nothing when the field is not seen.
  const anchorRect = (field, userField) => {
    const seen = visibleRect(field);
    if (!seen) {
      return null;
    }
    return loginFormRect(field, userField) || seen;
  };
  const postPresence = (field) => {
    if (!reportPresence(field)) {
      return false;
    }
    askForFill();
    return true;
  };
  const reportPresence = (field) =>
    post(() => {
      const userField = userNameField(field, inputsOf(field));
      return {
        type: "presence",
        formRect: anchorRect(field, userField),
        usernameHint: userNameHint(userField),
        formSignature: formSignature(field, userField),
      };
    });

  // What the person can see of an element, judged where the page cannot answer for us:
  // a page that keeps the focus in a field of a form it hides, or lays an invisible
  // submit control of that form over the whole page, must not turn the person's next
  // key or click into a submit "aimed at" that form. An element is drawn when it and
  // every ancestor are shown and not (nearly) transparent, and enough of its box lies
  // inside the viewport to be seen.
  const minimumDrawnSide = 4; // CSS pixels of the box left inside the viewport
  const minimumDrawnOpacity = 0.5;
  const elementFromPoint = Document.prototype.elementFromPoint;
  const contains = Node.prototype.contains;
  const parentNodeOf = Object.getOwnPropertyDescriptor(Node.prototype, "parentNode").get;
  const hostOf = Object.getOwnPropertyDescriptor(ShadowRoot.prototype, "host").get;
  const viewportBox = (element) => {
    const box = element.getBoundingClientRect();
    const root = document.documentElement;
    const width = window.innerWidth || (root && root.clientWidth) || 0;
    const height = window.innerHeight || (root && root.clientHeight) || 0;
    const left = Math.max(0, box.left);
    const top = Math.max(0, box.top);
    const right = Math.min(width, box.right);
    const bottom = Math.min(height, box.bottom);
    if (right - left < minimumDrawnSide || bottom - top < minimumDrawnSide) {
      return null;
    }
    return { left, top, right, bottom };
  };
  // The opacity a filter multiplies in: "opacity(0.2)" in any of its functions.
  const filterOpacity = (filter) => {
    let factor = 1;
    for (const match of String(filter || "").matchAll(/opacity\(\s*([0-9.]+)(%?)\s*\)/g)) {
      const value = Number(match[1]);
      factor *= match[2] ? value / 100 : value;
    }
    return factor;
  };
  const paintsNothing = (element) => {
    const style = window.getComputedStyle(element);
    if (style.visibility !== "visible" || style.display === "none") {
      return true;
    }
    let opacity = 1;
    for (let node = element; node; ) {
      if (isElement(node)) {
        const nodeStyle = node === element ? style : window.getComputedStyle(node);
        if (nodeStyle.display === "none") {
          return true;
        }
        opacity *= Number(nodeStyle.opacity) * filterOpacity(nodeStyle.filter);
        if (!(opacity >= minimumDrawnOpacity)) {
          return true;
        }
      }
      const parent = parentNodeOf.call(node);
      node = parent instanceof ShadowRoot ? hostOf.call(parent) : parent;
    }
    return false;
  };
  // Effects under which the top frame cannot tell what the person sees of a frame (a
  // mask, a clip, a blend with what lies below, a filter, a back face turned away): a
  // frame drawn with any of them on itself or an element it lies in counts as not drawn.
  const maskOrClipOf = (style) =>
    [style.maskImage, style.webkitMaskImage, style.webkitMaskBoxImageSource, style.clipPath]
      .some((value) => value && value !== "none") ||
    (style.clip && style.clip !== "auto");
  const effectHides = (style) =>
    maskOrClipOf(style) ||
    (style.mixBlendMode && style.mixBlendMode !== "normal") ||
    (style.filter && style.filter !== "none") ||
    (style.backfaceVisibility === "hidden" && style.transform && style.transform !== "none");
  // A frame of another origin is judged for the person to read and type in: one drawn
  // smaller than written (scaled down, turned, skewed, zoomed out), or so small that no
  // login form can be read in it, counts as not drawn. A move (translate) or an
  // enlargement keeps it as written.
  const minimumFrameWidth = 40; // CSS pixels of the form's box seen through the frame
  const minimumFrameHeight = 16;
  const transformShrinks = (transform) => {
    if (!transform || transform === "none") {
      return false;
    }
    const match = /^matrix\(([^)]*)\)$/.exec(String(transform).trim());
    if (!match) {
      return true; // matrix3d and whatever else: a depth the top cannot measure
    }
    const [a, b, c, d] = match[1].split(",").map((part) => Number(part));
    return !(b === 0 && c === 0 && a >= 1 && d >= 1);
  };
  const shrinksFrame = (style) =>
    transformShrinks(style.transform) ||
    (style.scale && style.scale !== "none" &&
      style.scale.split(/\s+/).some((factor) => !(Number(factor) >= 1))) ||
    (style.rotate && style.rotate !== "none" && !/^0(deg)?$/.test(style.rotate)) ||
    (style.zoom && !(Number(style.zoom) >= 1));
  const shrinksAnyFrameOf = (frame, view) => {
    for (let node = frame; node; ) {
      if (isElement(node) && shrinksFrame(view.getComputedStyle(node))) {
        return true;
      }
      const parent = parentNodeOf.call(node);
      node = parent instanceof ShadowRoot ? hostOf.call(parent) : parent;
    }
    return false;
  };
  const effectsHideFrame = (frame, view) => {
    for (let node = frame; node; ) {
      if (isElement(node) && effectHides(view.getComputedStyle(node))) {
        return true;
      }
      const parent = parentNodeOf.call(node);
      node = parent instanceof ShadowRoot ? hostOf.call(parent) : parent;
    }
    return false;
  };
  // How far an element's paint may reach past its box: outlines, shadows and filters
  // (a drop shadow, a blur) are drawn there but never hit-tested, so a tiny element can
  // cover a frame with them. Every length they name is added up: more than they reach.
  const lengthsIn = (value) => {
    let sum = 0;
    for (const match of String(value || "").matchAll(/(-?[0-9.]+)px/g)) {
      sum += Math.abs(Number(match[1])) || 0;
    }
    return sum;
  };
  const paintReach = (style, isAncestor) => {
    let reach = 0;
    if (style.outlineStyle && style.outlineStyle !== "none" && parseFloat(style.outlineWidth) > 0) {
      reach = Math.max(reach, lengthsIn(style.outlineWidth) + lengthsIn(style.outlineOffset) + 1);
    }
    // What an element the frame lies in draws of itself lies under the frame, but for
    // its outline.
    if (!isAncestor) {
      if (style.boxShadow && style.boxShadow !== "none") {
        reach = Math.max(reach, lengthsIn(style.boxShadow) + 1);
      }
      if (style.textShadow && style.textShadow !== "none") {
        reach = Math.max(reach, lengthsIn(style.textShadow) + 1);
      }
      if (style.filter && style.filter !== "none") {
        reach = Math.max(reach, lengthsIn(style.filter) + 1);
      }
      if (style.borderImageSource && style.borderImageSource !== "none") {
        reach = Math.max(reach, lengthsIn(style.borderImageOutset) + 1);
      }
    }
    return reach;
  };
  const colourIsClear = (colour) =>
    !colour || colour === "transparent" || /^rgba\(.*,\s*0(\.0+)?\)$/.test(colour);
  // A control that is there but draws no ink of its own: no background, border, shadow
  // or outline to see, and text (if any) in a clear colour, with no picture inside.
  const controlIsClear = (control) => {
    const style = window.getComputedStyle(control);
    if (!colourIsClear(style.backgroundColor) || style.backgroundImage !== "none") {
      return false;
    }
    for (const side of ["Top", "Right", "Bottom", "Left"]) {
      if (
        parseFloat(style["border" + side + "Width"]) > 0 &&
        !["none", "hidden"].includes(style["border" + side + "Style"]) &&
        !colourIsClear(style["border" + side + "Color"])
      ) {
        return false;
      }
    }
    if (style.boxShadow !== "none" || (parseFloat(style.outlineWidth) > 0 && style.outlineStyle !== "none" && !colourIsClear(style.outlineColor))) {
      return false;
    }
    if (control.tagName === "INPUT" && inputType(control) === "image") {
      return false;
    }
    if (Element.prototype.querySelector.call(control, "img, svg, canvas, video, picture, object")) {
      return false;
    }
    // Text is seen in the fill colour; a part of the text may have a colour of its own.
    const inked = (element) => {
      const elementStyle = window.getComputedStyle(element);
      return !colourIsClear(elementStyle.webkitTextFillColor || elementStyle.color);
    };
    if (inked(control)) {
      return false;
    }
    const parts = Element.prototype.querySelectorAll.call(control, "*");
    for (let index = 0; index < parts.length && index < 64; index += 1) {
      if (inked(parts[index])) {
        return false;
      }
    }
    return parts.length <= 64;
  };
  // Whether `element` (or what it holds) is what the person sees at (x, y): the topmost
  // element there, as this script's own world hit-tests it.
  const topmostAt = (element, x, y) => {
    const hit = elementFromPoint.call(document, x, y);
    return !!hit && contains.call(element, hit);
  };
  // A frame's document is seen only where every frame element it lies in is drawn in
  // its own document: a page may lay a frame it hides (or makes clear) over itself. The
  // frame element of a frame of another origin than its parent is out of reach: when that
  // parent is the top, the top frame vouches for it with each report (above).
  const frameChainDrawn = () => {
    try {
      for (let current = window; current !== window.top; current = current.parent) {
        const frame = current.frameElement;
        if (!frame) {
          return current.parent === window.top;
        }
        const parentWindow = current.parent;
        const box = frame.getBoundingClientRect();
        const left = Math.max(0, box.left);
        const top = Math.max(0, box.top);
        const right = Math.min(parentWindow.innerWidth, box.right);
        const bottom = Math.min(parentWindow.innerHeight, box.bottom);
        if (right - left < minimumDrawnSide || bottom - top < minimumDrawnSide) {
          return false;
        }
        if (effectsHideFrame(frame, parentWindow)) {
          return false;
        }
        let opacity = 1;
        for (let node = frame; node && isElement(node); node = parentNodeOf.call(node)) {
          const style = parentWindow.getComputedStyle(node);
          if (style.display === "none" || (node === frame && style.visibility !== "visible")) {
            return false;
          }
          opacity *= Number(style.opacity) * filterOpacity(style.filter);
          if (!(opacity >= minimumDrawnOpacity)) {
            return false;
          }
        }
        const hit = elementFromPoint.call(parentWindow.document, (left + right) / 2, (top + bottom) / 2);
        if (hit !== frame) {
          return false;
        }
      }
      return true;
    } catch (error) {
      return false;
    }
  };
  // A control pressed at (x, y) is drawn there.
  const drawnAt = (element, x, y) =>
    !!viewportBox(element) && !paintsNothing(element) && topmostAt(element, x, y) && frameChainDrawn();
  // A field that takes keys is drawn when some of its box is seen: a few points over it
  // are tried, as a decoration may lie over a part of a real field.
  const drawnField = (element) => {
    const box = viewportBox(element);
    if (!box || paintsNothing(element)) {
      return false;
    }
    if (!frameChainDrawn()) {
      return false;
    }
    const across = [0.5, 0.25, 0.75];
    return across.some((x) =>
      across.some((y) =>
        topmostAt(element, box.left + (box.right - box.left) * x, box.top + (box.bottom - box.top) * y)
      )
    );
  };

  // The person's last input aimed at a form: a key typed into one of its drawn controls,
  // or a press on one of its drawn controls that could sign in (a button of any type, an
  // element playing a button, the label of such a button, a link drawn as a button). A
  // page can submit any form by script once the person has pressed anywhere (WebKit
  // calls requestSubmit() and a scripted click trusted), so only a submit (or a page
  // change) right after input aimed at that very form is offered for saving. Sites that
  // sign in from a script often fetch first and submit or navigate when the answer is in:
  // a few seconds are allowed.
  const aimedInputWindow = 5000; // milliseconds
  // A control outside any form signs in whatever the person typed on the page.
  const wholePage = {};
  let lastAimed = null;
  const formOf = (element) => {
    try {
      return isElement(element) && element.form ? element.form : null;
    } catch (error) {
      return null;
    }
  };
  const closestTo = (element, selector) =>
    isElement(element) ? Element.prototype.closest.call(element, selector) : null;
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
  // A button of any type that is no reset: a sign-in button may be type=button and
  // submit from its click listener.
  const isButtonControl = (element) => {
    if (!isElement(element)) {
      return false;
    }
    const type = (attribute(element, "type") || "").toLowerCase();
    if (element.tagName === "BUTTON") {
      return type !== "reset";
    }
    return element.tagName === "INPUT" && ["submit", "image", "button"].includes(type);
  };
  // A link drawn as a button: a background or a border of its own around its text.
  const drawsAsButton = (element) => {
    const style = window.getComputedStyle(element);
    if (!colourIsClear(style.backgroundColor) || style.backgroundImage !== "none") {
      return true;
    }
    return ["Top", "Right", "Bottom", "Left"].every(
      (side) =>
        parseFloat(style["border" + side + "Width"]) > 0 &&
        !["none", "hidden"].includes(style["border" + side + "Style"]) &&
        !colourIsClear(style["border" + side + "Color"])
    );
  };
  // The form a pressed control signs in: its own form, else the form around it, else
  // the whole page. Null when the press was on nothing that signs in.
  const signInScopeOf = (target) => {
    const label = closestTo(target, "label");
    if (label) {
      let control = null;
      try {
        control = label.control;
      } catch (error) {}
      if (isSubmitControl(control)) {
        return { control: label, form: formOf(control) || wholePage };
      }
    }
    const button = closestTo(target, "button, input");
    if (button) {
      return isButtonControl(button) ? { control: button, form: formOf(button) || wholePage } : null;
    }
    const played = closestTo(target, "[role=button], a[href]");
    if (!played) {
      return null;
    }
    const isLink = played.tagName === "A" && (attribute(played, "role") || "").toLowerCase() !== "button";
    if (isLink && !drawsAsButton(played)) {
      return null;
    }
    return { control: played, form: closestTo(played, "form") || wholePage };
  };
  const noteAimed = (form, byPress = false) => {
    lastAimed = form ? { form, at: performance.now(), byPress } : null;
  };
  // On the window, before any listener of the page's document can stop the event.
  window.addEventListener(
    "keydown",
    (event) => {
      try {
        if (event.isTrusted) {
          const target = event.target;
          const form = formOf(target);
          const returnInField =
            event.key === "Enter" && isElement(target) && target.tagName === "INPUT";
          const drawn = (!!form || returnInField) && drawnField(target);
          noteAimed(form && drawn ? form : null);
          // Return in a field signs in from a script as often as a button does, with or
          // without a form around the fields.
          if (returnInField && drawn) {
            watchSignIn(form || wholePage, null);
          }
          // Return or Space on a focused control that signs in presses it, as a click
          // does: the person tabbed to the site's Sign in button.
          if (!returnInField && (event.key === "Enter" || event.key === " ")) {
            const scope = signInScopeOf(target);
            if (scope && drawnField(scope.control) && !controlIsClear(scope.control)) {
              noteAimed(scope.form, true);
              watchSignIn(scope.form, scope.control);
            }
          }
        }
      } catch (error) {
        lastAimed = null;
      }
    },
    true
  );
  const pressPoint = (event) => {
    const touch = event.touches && event.touches[0];
    const source = touch || event;
    return { x: source.clientX, y: source.clientY };
  };
  const notePress = (event) => {
    try {
      if (!event.isTrusted) {
        return;
      }
      const scope = signInScopeOf(event.target);
      const { x, y } = pressPoint(event);
      const aimed =
        !!scope && drawnAt(scope.control, x, y) && !controlIsClear(scope.control);
      noteAimed(aimed ? scope.form : null, true);
      if (aimed) {
        watchSignIn(scope.form, scope.control);
      }
    } catch (error) {
      lastAimed = null;
    }
  };
  // A page that cancels the pointer press gets no mouse press: both are watched.
  window.addEventListener("pointerdown", notePress, true);
  window.addEventListener("mousedown", notePress, true);
  window.addEventListener("touchstart", notePress, true);
  const aimedAt = (form) =>
    !!lastAimed &&
    (lastAimed.form === form || lastAimed.form === wholePage) &&
    performance.now() - lastAimed.at <= aimedInputWindow;

  // The value each field last took from the person's own input while it was drawn. A
  // submitted password is offered only when it is still that value: a page that fills
  // a password by script (or changes the one typed) never has it offered as the person's.
  const typedValues = new WeakMap();
  // The input field the person's own typing changed; null for a page setting a value or
  // dispatching an input event of its own.
  const personsInputField = (event) => {
    const target = event.target;
    return event.isTrusted && isElement(target) && target.tagName === "INPUT" ? target : null;
  };
  window.addEventListener(
    "input",
    (event) => {
      try {
        const target = personsInputField(event);
        if (!target) {
          return;
        }
        if (drawnField(target)) {
          typedValues.set(target, target.value);
        } else {
          typedValues.delete(target);
        }
      } catch (error) {}
    },
    true
  );
  const typedByThePerson = (field) =>
    typedValues.has(field) && typedValues.get(field) === field.value;

  // The password a submit of `root` sets: the one that works after it. A login form has
  // one password field. A form that sets a password marks its new fields
  // ("new-password"), or asks for the new one twice, after the current one when it
  // changes a password: the new password is the one to keep, and fields that disagree
  // set none. Only filled fields that `admits` count.
  const hasToken = (input, token) =>
    attribute(input, "autocomplete").toLowerCase().split(/\s+/).includes(token);
  const allEqual = (fields) => fields.every((field) => field.value === fields[0].value);
  const lastIfEqual = (fields) => (allEqual(fields) ? fields[fields.length - 1] : null);
  const passwordSetBy = (root, admits) => {
    const filled = inputsIn(root).filter(
      (input) => isPasswordInput(input) && isUsable(input) && input.value && admits(input)
    );
    if (filled.length === 0) {
      return null;
    }
    const marked = filled.filter((input) => hasToken(input, "new-password"));
    if (marked.length > 0) {
      return lastIfEqual(marked);
    }
    const current = filled.findIndex((input) => hasToken(input, "current-password"));
    if (current >= 0) {
      const after = filled.slice(current + 1).filter((input) => !hasToken(input, "current-password"));
      return after.length > 0 ? lastIfEqual(after) : filled[current];
    }
    if (filled.length === 1) {
      return filled[0];
    }
    // Two fields: a password and its confirmation. More: the current one, then the new
    // one and its confirmation.
    return lastIfEqual(filled.length === 2 ? filled : filled.slice(1));
  };
  // The password field a submit of `root` carries, when the person typed its value.
  const typedPasswordIn = (root) => {
    const field = passwordSetBy(root, () => true);
    return field && typedByThePerson(field) ? field : null;
  };
  // What a sign-in with the password `field` carries: the user name beside it and the
  // form's signature, read while the form is still laid out.
  const signInOf = (field) => {
    const userField = userNameField(field, inputsOf(field));
    return {
      username: userField ? userField.value || "" : "",
      password: field.value,
      formSignature: formSignature(field, userField),
      formRect: anchorRect(field, userField),
    };
  };
  // A sign-in that stays on the page is watched for a while after the person's press
  // (below); null when none is.
  let watched = null;
  const stopWatching = () => {
    if (watched) {
      clearInterval(watched.timer);
      watched = null;
    }
  };
  // Offers the person's sign-in once: the submit, the page change that follows it and the
  // signed-in view shown in place of the form are one sign-in.
  const postSignIn = (signIn) => {
    lastAimed = null;
    stopWatching();
    post(() => Object.assign({ type: "submit" }, signIn));
  };
  const postSubmission = (field) => postSignIn(signInOf(field));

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
        const field = typedPasswordIn(isElement(target) ? target : document);
        if (field) {
          postSubmission(field);
        }
      } catch (error) {}
    },
    true
  );

  // A sign-in that posts the password from a script and then moves to the next page never
  // submits a form: the page leaving right after the person pressed a control that signs
  // in is that sign-in, with what the person typed.
  const pageLeaves = () => {
    try {
      if (lastAimed && lastAimed.byPress && performance.now() - lastAimed.at <= aimedInputWindow) {
        const field = typedPasswordIn(lastAimed.form === wholePage ? document : lastAimed.form);
        if (field) {
          postSubmission(field);
          return;
        }
      }
      const signIn = watchedSignIn();
      if (signIn) {
        postSignIn(signIn);
      }
    } catch (error) {}
  };
  window.addEventListener("beforeunload", pageLeaves, true);
  window.addEventListener("pagehide", pageLeaves, true);

  // A sign-in that posts the password from a script and stays on the page: once the
  // answer is in, the page shows the signed-in view where the form was (the password
  // field leaves the document or stops being shown) or moves to another address of its
  // own without loading one (history.pushState, replaceState, a new fragment). The page's
  // own fetch is out of this script's sight, and nothing is put into the page's world
  // that could hand it the typed password: after the person's press on a control that
  // signs in (or Return in a field), the page is looked at every tenth of a second for a
  // few seconds. A form that stays (a wrong password, an error line by it), or is drawn
  // anew in its place, is no sign-in; nor is a change long after the press. Many pages
  // take the form away while they wait for the answer and draw it again with an error:
  // the form counts as gone once it has stayed away for about a second.
  const watchEvery = 100; // milliseconds
  const goneLooksNeeded = 10; // looks in a row that find no password field shown
  const isConnected = Object.getOwnPropertyDescriptor(Node.prototype, "isConnected").get;
  const shown = (element) => isConnected.call(element) && isVisible(element) && !paintsNothing(element);
  const passwordFieldShown = () =>
    documentInputs().some((input) => isPasswordInput(input) && shown(input));
  // The watched sign-in as it stands, while the field holds the password the person
  // typed or has been emptied since; null when the time is out or the page put a
  // password of its own there.
  const watchedSignIn = () => {
    // A form that went away in time may finish going after the time is out.
    if (!watched || (performance.now() - watched.from > aimedInputWindow && watched.goneLooks === 0)) {
      return null;
    }
    const value = watched.field.value;
    if (value && !typedByThePerson(watched.field)) {
      return null;
    }
    return value ? Object.assign({}, watched.signIn, { password: value }) : watched.signIn;
  };
  const lookAtWatched = () => {
    try {
      const signIn = watchedSignIn();
      if (!signIn) {
        stopWatching();
        return;
      }
      const address = location.href;
      const moved = address !== watched.address && address !== watched.linkAddress;
      const gone = !shown(watched.field) && !passwordFieldShown();
      watched.goneLooks = gone ? watched.goneLooks + 1 : 0;
      if (moved || watched.goneLooks >= goneLooksNeeded) {
        postSignIn(signIn);
      }
    } catch (error) {
      stopWatching();
    }
  };
  // Starts watching the sign-in of `scope` (a form, or the whole page) that the person
  // set off by pressing `control` (or Return): only a password the person typed into a
  // field that is shown now.
  const watchSignIn = (scope, control) => {
    stopWatching();
    const field = passwordSetBy(scope === wholePage ? document : scope, shown);
    if (!field || !typedByThePerson(field)) {
      return;
    }
    watched = {
      field,
      signIn: signInOf(field),
      // A link's own target is where a press on it goes, not the page moving on.
      address: location.href,
      linkAddress: control && control.tagName === "A" ? control.href : null,
      from: performance.now(),
      goneLooks: 0,
      timer: setInterval(lookAtWatched, watchEvery),
    };
  };

  // The empty password field whose user-name field is `input`, when it has one.
  const passwordFieldFor = (input) => {
    const inputs = inputsOf(input);
    return (
      inputs.find(
        (field) =>
          isPasswordInput(field) && isUsable(field) && !field.value &&
          userNameField(field, inputsOf(field)) === input
      ) || null
    );
  };

  // The login form a field belongs to when it is that form's password field or the
  // user-name field of one: the password field and its user-name field. Null for any
  // other field.
  const loginFormOf = (input) => {
    if (isPasswordInput(input)) {
      return { field: input, userField: userNameField(input, inputsOf(input)) };
    }
    if (!userNameTypes.includes(inputType(input))) {
      return null;
    }
    const field = inputsOf(input).find(
      (candidate) =>
        isPasswordInput(candidate) && isUsable(candidate) &&
        userNameField(candidate, inputsOf(candidate)) === input
    );
    return field ? { field, userField: input } : null;
  };
  // The person typing into a login form enters a login of their own: the browser lets
  // its offer to fill that form go. Only the person's own input counts (a page setting a
  // value, or dispatching an input event, is not them), and each form is told once.
  const typingReported = new Set();
  window.addEventListener(
    "input",
    (event) => {
      try {
        const target = personsInputField(event);
        if (!target) {
          return;
        }
        const login = loginFormOf(target);
        if (!login) {
          return;
        }
        const signature = formSignature(login.field, login.userField);
        if (typingReported.has(signature)) {
          return;
        }
        if (post(() => ({ type: "typing", formSignature: signature }))) {
          typingReported.add(signature);
        }
      } catch (error) {}
    },
    true
  );

  // A login form in a frame of another origin is offered only once the person acts in it
  // (their own press or key, which no page script can make): a page could otherwise have
  // a frame of another site report a form the person never turned to. The time of the
  // person's last press or key in this document.
  let personActedAt = -Infinity;
  const personsActWindow = 1000; // milliseconds from the press or key to the focus it moves
  const notePersonsAct = (event) => {
    if (event.isTrusted) {
      personActedAt = performance.now();
    }
  };
  const personActedJustNow = () => performance.now() - personActedAt <= personsActWindow;
  // The empty field of a login form the person turned to: its password field, or its
  // user-name field while the password is empty too. The password field to report.
  const emptyLoginFieldAt = (target) => {
    if (!isElement(target) || target.tagName !== "INPUT" || target.value) {
      return null;
    }
    if (isPasswordInput(target)) {
      return target;
    }
    return userNameTypes.includes(inputType(target)) ? passwordFieldFor(target) : null;
  };
  const framesPresenceNeedsThePerson = () => isFrameOfAnotherOrigin();
  // A press on a field that already has the keyboard moves no focus: the press itself
  // reports it.
  const pressOnLoginField = (event) => {
    try {
      notePersonsAct(event);
      if (!event.isTrusted || !framesPresenceNeedsThePerson()) {
        return;
      }
      const target = event.target;
      const field = target === document.activeElement ? emptyLoginFieldAt(target) : null;
      if (field) {
        postPresence(field);
      }
    } catch (error) {}
  };
  window.addEventListener("pointerdown", pressOnLoginField, true);
  window.addEventListener("keydown", notePersonsAct, true);
  document.addEventListener(
    "focusin",
    (event) => {
      try {
        if (framesPresenceNeedsThePerson() && !(event.isTrusted && personActedJustNow())) {
          return;
        }
        const field = emptyLoginFieldAt(event.target);
        if (field) {
          postPresence(field);
        }
      } catch (error) {}
    },
    true
  );

  const checkPresence = () => {
    try {
      if (framesPresenceNeedsThePerson()) {
        return;
      }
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
  // The checks above run before the browser has told the page its tab, and their reports
  // are dropped: the browser calls this once it has (this script world is the browser's
  // own, so no page can call it or replace it).
  // Frames of the same origin learn the tab from here, so they look again too.
  const checkPresenceHereAndInFrames = () => {
    checkPresence();
    for (let index = 0; index < window.frames.length; index += 1) {
      try {
        const frame = window.frames[index];
        if (frame.location.origin === location.origin && frame.__tavrinCheckPasswordPresence) {
          frame.__tavrinCheckPasswordPresence();
        }
      } catch (error) {}
    }
  };
  window.__tavrinCheckPasswordPresence = checkPresenceHereAndInFrames;

  // The top frame's side of a frame's vouch (see askVouch). The element is found by the
  // window that posted (the engine sets the event's source and origin; the page's own
  // scripts cannot), and judged as the person sees it here: shown, not (nearly) clear,
  // inside the viewport, and what is drawn at every point tried over the form's box (or
  // over the frame when the report has no box). A post from no frame of this page, or
  // from a frame deeper than the top's own frames, is left unanswered.
  const frameElementOf = (source) => {
    let child = source;
    for (let steps = 0; child && child.parent !== window; steps += 1) {
      if (steps > 16 || child.parent === child) {
        return null;
      }
      child = child.parent;
    }
    if (!child) {
      return null;
    }
    const frames = Document.prototype.querySelectorAll.call(document, "iframe, frame");
    return Array.from(frames).find((frame) => frame.contentWindow === child) || null;
  };
  const finiteNumber = (value) => typeof value === "number" && Number.isFinite(value);
  // Hit-testing passes through an element that takes no pointer events, though it is
  // drawn: a page may lay such a decoy over a frame so that the person presses into a
  // form they do not see. Any such element drawn over `area` (besides those the frame
  // lies in) counts as covering it, wherever it stands in the page's stacking order. So
  // does any paint that hit-testing never sees: an outline or shadow reaching over the
  // area from an element however small, and a generated ::before or ::after box that
  // lets presses through (one placed out of the flow may stand anywhere: it counts
  // wherever its element is).
  const overlaps = (box, area, reach) =>
    !(
      box.right + reach <= area.left || box.left - reach >= area.right ||
      box.bottom + reach <= area.top || box.top - reach >= area.bottom
    );
  const generatedBoxCovers = (node, pseudo, box, area) => {
    const style = window.getComputedStyle(node, pseudo);
    if (!style || !style.content || style.content === "none" || style.content === "normal") {
      return false;
    }
    if (style.display === "none" || style.visibility !== "visible" || Number(style.opacity) === 0) {
      return false;
    }
    const reach = paintReach(style, false);
    if (style.pointerEvents !== "none" && reach === 0) {
      // Hit-testing finds it as its element, which is not the frame.
      return false;
    }
    if (style.position === "fixed" || style.position === "absolute") {
      return true;
    }
    return overlaps(box, area, reach);
  };
  const decoyOver = (frame, area) => {
    const walker = document.createTreeWalker(document, NodeFilter.SHOW_ELEMENT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      if (node === frame) {
        continue;
      }
      const isAncestor = contains.call(node, frame);
      const box = node.getBoundingClientRect();
      const style = window.getComputedStyle(node);
      if (!isAncestor && overlaps(box, area, 0) && style.pointerEvents === "none" && !paintsNothing(node)) {
        return true;
      }
      const reach = paintReach(style, isAncestor);
      // An outline of an element the frame lies in is a ring around that element's box.
      const ringOnly = isAncestor && area.left >= box.left && area.right <= box.right &&
        area.top >= box.top && area.bottom <= box.bottom;
      if (reach > 0 && style.visibility === "visible" && overlaps(box, area, reach) && !ringOnly) {
        return true;
      }
      if (generatedBoxCovers(node, "::before", box, area) || generatedBoxCovers(node, "::after", box, area)) {
        return true;
      }
    }
    return false;
  };
  // Where the frame's content starts in this viewport when it is drawn over `formRect`
  // (the outer frame's coordinates); null when it is not.
  const drawnFramePlace = (frame, formRect) => {
    const box = viewportBox(frame);
    if (!box || paintsNothing(frame) || effectsHideFrame(frame, window) || shrinksAnyFrameOf(frame, window)) {
      return null;
    }
    const { x, y } = contentStart(frame, window);
    let area = box;
    if (formRect && typeof formRect === "object") {
      const { x: left, y: top, width, height } = formRect;
      if (![left, top, width, height].every(finiteNumber)) {
        return null;
      }
      area = {
        left: Math.max(box.left, x + left),
        top: Math.max(box.top, y + top),
        right: Math.min(box.right, x + left + width),
        bottom: Math.min(box.bottom, y + top + height),
      };
    }
    if (area.right - area.left < minimumFrameWidth || area.bottom - area.top < minimumFrameHeight) {
      return null;
    }
    if (decoyOver(frame, area)) {
      return null;
    }
    const across = [0.1, 0.5, 0.9];
    for (const atX of across) {
      for (const atY of across) {
        const hit = elementFromPoint.call(
          document,
          area.left + (area.right - area.left) * atX,
          area.top + (area.bottom - area.top) * atY
        );
        if (hit !== frame) {
          return null;
        }
      }
    }
    return { x, y };
  };
  if (window === window.top) {
    // The frames that asked for a word, by their own key and origin: the window that first
    // posted under that pair (a page cannot post under another site's origin) and the
    // form box it last reported; and each token posted, with the frame it came from.
    // Nothing is judged as a post comes in: the page hears a post to its window before
    // this script does (its own listener may be the first on the window), and could draw
    // the frame for just that moment. The browser asks here instead (below), later and in
    // this script's own world, where the page cannot answer for the frame.
    const askingFrames = new Map();
    const tokens = new Map();
    const noteAskingFrame = (event, data) => {
      const key = data.tavrinPasswordFrame;
      const token = data.tavrinPasswordVouch;
      if (typeof key !== "string" || key.length === 0 || key.length > 64 || token.length > 64) {
        return;
      }
      const name = key + " " + event.origin;
      let known = askingFrames.get(name);
      if (!known) {
        if (askingFrames.size >= 64) {
          askingFrames.delete(askingFrames.keys().next().value);
        }
        known = { source: event.source, formRect: data.formRect };
        askingFrames.set(name, known);
      } else if (known.source === event.source) {
        known.formRect = data.formRect;
      } else {
        return;
      }
      if (tokens.size >= 64) {
        tokens.delete(tokens.keys().next().value);
      }
      // The first post of a token stands.
      if (!tokens.has(token)) {
        tokens.set(token, { source: event.source, origin: event.origin, formRect: data.formRect });
      }
    };
    // The browser's question about the post of `token` from a frame of `origin`: whether
    // that frame is drawn now over the form box the post named, and where its content
    // starts in this viewport. Null when no such post came in.
    window.__tavrinJudgeFrame = (token, origin) => {
      try {
        const asked = tokens.get(token);
        if (!asked || asked.origin !== origin) {
          return null;
        }
        tokens.delete(token);
        const frame = frameElementOf(asked.source);
        const place = frame ? drawnFramePlace(frame, asked.formRect) : null;
        return { drawn: !!place, frameRect: place };
      } catch (error) {
        return null;
      }
    };
    // Whether the frame of `key` and `origin` is drawn now over the form it reported last:
    // the same window, in a frame element of this page, judged as at its report.
    window.__tavrinFrameStillDrawn = (key, origin) => {
      try {
        const known = askingFrames.get(key + " " + origin);
        if (!known) {
          return false;
        }
        const frame = frameElementOf(known.source);
        return !!frame && !!drawnFramePlace(frame, known.formRect);
      } catch (error) {
        return false;
      }
    };
    window.addEventListener(
      "message",
      (event) => {
        try {
          const data = event.data;
          if (!data || typeof data !== "object" || typeof data.tavrinPasswordVouch !== "string") {
            return;
          }
          if (frameElementOf(event.source)) {
            noteAskingFrame(event, data);
          }
        } catch (error) {}
      },
      true
    );
  }
})();