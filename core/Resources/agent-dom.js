  // The DOM built-ins the agent's page scripts call, taken from their prototypes in the
  // agent's own script world. A page's markup can stand in for the properties of its
  // document and of its forms: every named image, form, embed, object or frame is a
  // property of the document that hides the built-in of that name (`<img name=body>` is
  // `document.body`), and every named control of a form is a property of the form
  // (`<input name=tagName>` is `form.tagName`). The page's own scripts never reach this
  // world, so its prototypes hold the built-ins themselves; each is called on its node.
  const dom = (() => {
    const describe = (type, name) => {
      for (let proto = type.prototype; proto; proto = Object.getPrototypeOf(proto)) {
        const found = Object.getOwnPropertyDescriptor(proto, name);
        if (found) return found;
      }
      throw new TypeError('no built-in ' + name);
    };
    const method = (type, name) => describe(type, name).value;
    const getter = (type, name) => describe(type, name).get;
    const setter = (type, name) => describe(type, name).set;

    const documentQueryAll = method(Document, 'querySelectorAll');
    const documentQuery = method(Document, 'querySelector');
    const documentByTag = method(Document, 'getElementsByTagName');
    const documentById = method(Document, 'getElementById');
    const documentCreate = method(Document, 'createElement');
    const documentBody = getter(Document, 'body');
    const documentRoot = getter(Document, 'documentElement');
    const documentTitle = getter(Document, 'title');
    const documentActive = getter(Document, 'activeElement');
    const documentCompatMode = getter(Document, 'compatMode');
    const documentAll = getter(Document, 'all');
    const allNamedItem = method(HTMLAllCollection, 'namedItem');

    const nodeType = getter(Node, 'nodeType');
    const parentNode = getter(Node, 'parentNode');
    const firstChild = getter(Node, 'firstChild');
    const nextSibling = getter(Node, 'nextSibling');
    const childNodes = getter(Node, 'childNodes');
    const isConnected = getter(Node, 'isConnected');
    const baseURI = getter(Node, 'baseURI');
    const textContent = getter(Node, 'textContent');
    const setTextContent = setter(Node, 'textContent');
    const cloneNode = method(Node, 'cloneNode');
    const contains = method(Node, 'contains');
    const appendChild = method(Node, 'appendChild');

    const tagName = getter(Element, 'tagName');
    const localName = getter(Element, 'localName');
    const id = getter(Element, 'id');
    const parentElement = getter(Node, 'parentElement');
    const firstElementChild = getter(Element, 'firstElementChild');
    const documentFirstElementChild = getter(Document, 'firstElementChild');
    const fragmentFirstElementChild = getter(DocumentFragment, 'firstElementChild');
    const nextElementSibling = getter(Element, 'nextElementSibling');
    const previousElementSibling = getter(Element, 'previousElementSibling');
    const outerHTML = getter(Element, 'outerHTML');
    const scrollWidth = getter(Element, 'scrollWidth');
    const scrollHeight = getter(Element, 'scrollHeight');
    const getAttribute = method(Element, 'getAttribute');
    const hasAttribute = method(Element, 'hasAttribute');
    const setAttribute = method(Element, 'setAttribute');
    const elementQueryAll = method(Element, 'querySelectorAll');
    const elementByTag = method(Element, 'getElementsByTagName');
    const closest = method(Element, 'closest');
    const getBoundingClientRect = method(Element, 'getBoundingClientRect');
    const checkVisibility = method(Element, 'checkVisibility');
    const scrollIntoView = method(Element, 'scrollIntoView');
    const insertAdjacentElement = method(Element, 'insertAdjacentElement');
    const attachShadow = method(Element, 'attachShadow');
    const remove = method(Element, 'remove');
    const append = method(Element, 'append');

    const innerText = getter(HTMLElement, 'innerText');
    const setInnerText = setter(HTMLElement, 'innerText');
    const isContentEditable = getter(HTMLElement, 'isContentEditable');
    const htmlStyle = getter(HTMLElement, 'style');
    const htmlClick = method(HTMLElement, 'click');
    const htmlFocus = method(HTMLElement, 'focus');
    const svgStyle = getter(SVGElement, 'style');
    const svgFocus = method(SVGElement, 'focus');
    const dispatchEvent = method(EventTarget, 'dispatchEvent');
    const addEventListener = method(EventTarget, 'addEventListener');
    const removeEventListener = method(EventTarget, 'removeEventListener');

    const shadowRoot = getter(Element, 'shadowRoot');
    const fragmentQueryAll = method(DocumentFragment, 'querySelectorAll');
    const slotAssignedNodes = method(HTMLSlotElement, 'assignedNodes');
    const documentCreateRange = method(Document, 'createRange');
    const documentScrollingElement = getter(Document, 'scrollingElement');
    const rangeSelectNodeContents = method(Range, 'selectNodeContents');
    const rangeBoundingClientRect = method(Range, 'getBoundingClientRect');

    const isHTML = (node) => node instanceof HTMLElement;
    return Object.freeze({
      // The document's own.
      body: () => documentBody.call(document),
      documentElement: () => documentRoot.call(document),
      title: () => documentTitle.call(document),
      activeElement: () => documentActive.call(document),
      compatMode: () => documentCompatMode.call(document),
      baseURI: () => baseURI.call(document),
      all: (selector) => documentQueryAll.call(document, selector),
      first: (selector) => documentQuery.call(document, selector),
      byTag: (tag) => documentByTag.call(document, tag),
      byId: (value) => documentById.call(document, value),
      // The one element whose id or name is `value`, from the document's own map of
      // them; null for none, a collection for several.
      named: (value) => allNamedItem.call(documentAll.call(document), value),
      create: (tag) => documentCreate.call(document, tag),
      scrollingElement: () => documentScrollingElement.call(document),

      // Any node's.
      nodeType: (node) => nodeType.call(node),
      parentNode: (node) => parentNode.call(node),
      parentElement: (node) => parentElement.call(node),
      firstChild: (node) => firstChild.call(node),
      nextSibling: (node) => nextSibling.call(node),
      childNodes: (node) => childNodes.call(node),
      isConnected: (node) => isConnected.call(node),
      textContent: (node) => textContent.call(node),
      setTextContent: (node, value) => setTextContent.call(node, value),
      cloneNode: (node, deep) => cloneNode.call(node, deep),
      contains: (node, other) => contains.call(node, other),
      appendChild: (node, child) => appendChild.call(node, child),

      // An element's.
      tagName: (element) => tagName.call(element),
      localName: (element) => localName.call(element),
      id: (element) => id.call(element),
      // Of any parent: an element, the document (the root element's) or a fragment.
      firstElementChild: (parent) => (parent instanceof Element ? firstElementChild
        : parent instanceof Document ? documentFirstElementChild : fragmentFirstElementChild).call(parent),
      nextElementSibling: (element) => nextElementSibling.call(element),
      previousElementSibling: (element) => previousElementSibling.call(element),
      outerHTML: (element) => outerHTML.call(element),
      scrollWidth: (element) => scrollWidth.call(element),
      scrollHeight: (element) => scrollHeight.call(element),
      getAttribute: (element, name) => getAttribute.call(element, name),
      hasAttribute: (element, name) => hasAttribute.call(element, name),
      setAttribute: (element, name, value) => setAttribute.call(element, name, value),
      allIn: (element, selector) => elementQueryAll.call(element, selector),
      byTagIn: (element, tag) => elementByTag.call(element, tag),
      closest: (element, selector) => closest.call(element, selector),
      rect: (element) => getBoundingClientRect.call(element),
      checkVisibility: (element) => checkVisibility.call(element),
      scrollIntoView: (element, options) => scrollIntoView.call(element, options),
      insertAdjacentElement: (element, where, added) => insertAdjacentElement.call(element, where, added),
      attachShadow: (element, options) => attachShadow.call(element, options),
      remove: (element) => remove.call(element),
      append: (element, ...nodes) => append.call(element, ...nodes),
      // Rendered text is an HTML element's alone: any other has none (undefined).
      innerText: (element) => (isHTML(element) ? innerText.call(element) : undefined),
      setInnerText: (element, value) => setInnerText.call(element, value),
      isContentEditable: (element) => isHTML(element) && isContentEditable.call(element),
      style: (element) => (isHTML(element) ? htmlStyle.call(element)
        : element instanceof SVGElement ? svgStyle.call(element) : undefined),
      // An HTML element has its own click; any other (an SVG link) takes the click a
      // pointer would send it, which its link follows all the same.
      click: (element) => (isHTML(element) ? htmlClick.call(element)
        : dispatchEvent.call(element, new MouseEvent('click',
          { bubbles: true, cancelable: true, composed: true, view: window, detail: 1 }))),
      focus: (element) => (element instanceof SVGElement ? svgFocus.call(element) : htmlFocus.call(element)),
      // The open shadow root an element draws instead of its children, or null.
      shadowRoot: (element) => shadowRoot.call(element),
      // The elements of a selector inside a shadow root (not those of roots nested in it).
      allInRoot: (root, selector) => fragmentQueryAll.call(root, selector),
      // What a slot draws: the nodes given to it, through any slots they are given by.
      assignedNodes: (slot) => slotAssignedNodes.call(slot, { flatten: true }),
      // Where a text node's characters are drawn, as one box.
      textRect: (text) => {
        const range = documentCreateRange.call(document);
        rangeSelectNodeContents.call(range, text);
        return rangeBoundingClientRect.call(range);
      },

      // Events, on any target (the window's own methods can be named away too).
      dispatchEvent: (target, event) => dispatchEvent.call(target, event),
      addEventListener: (target, type, listener, options) => addEventListener.call(target, type, listener, options),
      removeEventListener: (target, type, listener, options) =>
        removeEventListener.call(target, type, listener, options),
    });
  })();
