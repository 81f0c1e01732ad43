  // The agent's page helpers, installed once per document in the agent's script world and
  // then called by name, so that each call sends a line instead of these pages of source.
  // `helpersKey`, `blockReasonOf` and `dom` (the DOM built-ins, taken before the page's
  // markup can name them away) are set by the browser before this part. Everything
  // hangs under symbols: every element id and name is also a property of each world's
  // window, so a string name would let the page's markup stand in for the helpers, and
  // the page's own scripts never see this world at all.
  const storeKey = Symbol.for('tavrin.agent.elements');
  const elementKeyKey = Symbol.for('tavrin.agent.elementKey');
  const secretAutocomplete = new Set(['current-password', 'new-password', 'one-time-code', 'cc-number', 'cc-csc']);
  // Text or null for every field: an SVG link's href is an object whose text is baseVal,
  // and a form control named "href" or "type" shadows the property.
  const textOf = (value) => {
    if (typeof value === 'string') return value;
    if (value && typeof value.baseVal === 'string') return value.baseVal;
    return null;
  };
  // Taken here, in this world, where no page script can have replaced it.
  const normalize = String.prototype.normalize;
  // The words a submit or reset button without a value draws.
  const defaultButtonWords = new Map([['submit', 'Submit'], ['reset', 'Reset']]);
  const isVisible = (element) => {
    const rect = dom.rect(element);
    if (!(rect.width > 0 && rect.height > 0)) return false;
    const style = getComputedStyle(element);
    return style.visibility !== 'hidden' && style.display !== 'none';
  };

  // The tools shared by the page snapshot and the element listings, built for the
  // document as it stands now. Each reported element gets a key that only this script
  // world keeps, so a later method given its reference acts on that very element, or on
  // nothing once it has left the document. The store holds the elements weakly, one key
  // per element, and lets go of those that left the document: it never holds more than
  // the elements of the current generation still on the page.
  // With `sharedText` (the page's text as the answer sends it), an element's text that is
  // a part of it crosses as that part's start and length.
  // The tools are made once per document, not once per call: the engine compiles its
  // hottest functions (paths, texts, rows) to optimized code that holds the very function
  // objects it inlined, and fresh closures for every call made that code leave it and be
  // compiled again, snapshot after snapshot (on a page of 7,000 elements the compiler's
  // thread worked about half as long per snapshot once they were made once). What a call
  // needs of its own is reset when the call begins.
  const elementTools = (() => {
    let useLabelledBy = false;
    let sharedPaths = false;
    let sharedText;
    let body = null;
    let root = null;
    let store = null;
    let held = null;
    const begin = (freshGeneration) => {
      body = dom.body();
      root = dom.documentElement();
      // An element's key is "k" and its number; the number alone crosses to the service,
      // which writes the "k" back (a few bytes fewer per reported element). The store is a
      // list whose place n - 1 holds key n's element: a snapshot fills it with every element
      // it reports, and on a small page filling a map instead took a good part of the
      // snapshot's time. A key whose element left is an empty place; `live` lists the places
      // still held, so a pass over the store costs what it holds. `find` reads a key back.
      if (!globalThis[storeKey] || freshGeneration) {
        const fresh = { held: [], live: [] };
        fresh.find = (key) => {
          if (typeof key !== 'string' || !/^k[1-9][0-9]{0,15}$/.test(key)) return undefined;
          return fresh.held[Number(key.slice(1)) - 1]?.deref();
        };
        fresh.size = () => fresh.live.length;
        globalThis[storeKey] = fresh;
      }
      store = globalThis[storeKey];
      held = store.held;
      store.live = store.live.filter((place) => {
        const element = held[place].deref();
        if (element && dom.isConnected(element)) return true;
        held[place] = undefined;
        return false;
      });
    };
    // An element keeps its key under a symbol of this world, where the page never looks;
    // a key is the element's only while its place in the store still holds that element
    // (a key of an earlier generation may name another one's place, or an empty one). A
    // weak map from elements to keys cost about 0.1 ms of a snapshot of 1,800 elements.
    const keyFor = (element) => {
      const known = element[elementKeyKey];
      if (known !== undefined && held[known - 1]?.deref() === element) return known;
      store.live.push(held.length);
      held.push(new WeakRef(element));
      element[elementKeyKey] = held.length;
      return held.length;
    };
    // Whether an id names `node` and no other element. In a standards-mode document the
    // id's own selector matches exactly that id, so the document's map of ids and names
    // answers without walking the page (counting every id cost milliseconds on a large
    // page, and a selector query per id still a good part of a snapshot): the element it
    // gives for the id is this one alone, or the id is shared (or is also another
    // element's name, and the path is used instead). In a quirks-mode document an id
    // selector may match ids that differ in case, so there the ids are counted, once, on
    // first need: most reported elements have no id at all.
    let standards = null;
    let idCounts = null;
    const uniqueID = (id, node) => {
      if (standards === null) standards = dom.compatMode() === 'CSS1Compat';
      if (standards) return dom.named(id) === node;
      if (!idCounts) {
        idCounts = new Map();
        for (const element of dom.all('[id]')) {
          const id = dom.id(element);
          idCounts.set(id, (idCounts.get(id) || 0) + 1);
        }
      }
      return idCounts.get(id) === 1;
    };
    // Each reported element's path, as a table whose rows name their parent's row and add
    // one step: reported elements share nearly all of their path with others, so each
    // ancestor's row is made once. A snapshot crosses from the page as the table itself, in
    // a good deal fewer bytes (the service puts the paths back together); a listing writes
    // each path out. The table is numbers only, three per row: the parent's row (-1 for
    // the body or the root), the step's tag as its place in `steps` (a page uses a few
    // dozen tags) and its ":nth-of-type" place.
    // A step names its element by its local name, as written: a type selector matches an
    // SVG element's name (foreignObject, linearGradient) only in its own capitals, and
    // never with the prefix a document in XML may give a name.
    // The same list names the words element rows repeat (tags and types): a snapshot's
    // row gives such a word as its place in `steps` plus one (0 stays "none"), a few
    // bytes instead of the word for each of hundreds of rows.
    let pathRows = [];
    let steps = [];
    let stepOf = new Map();
    const placeOf = (text) => {
      let step = stepOf.get(text);
      if (step === undefined) {
        step = steps.length;
        steps.push(text);
        stepOf.set(text, step);
      }
      return step;
    };
    const stepFor = (element) => placeOf(dom.localName(element));
    const word = (text) => (sharedPaths ? placeOf(text) + 1 : text);
    // Siblings are of one type when their qualified names are the same: an HTML element's
    // is in capitals, an SVG element's as written.
    const placeAmongPrevious = (element) => {
      const tag = dom.tagName(element);
      let place = 1;
      for (let sibling = dom.previousElementSibling(element); sibling; sibling = dom.previousElementSibling(sibling)) {
        if (dom.tagName(sibling) === tag) place += 1;
      }
      return place;
    };
    // The children of a row's element, counted once when the first of them is reported:
    // each child's place and, once made, its row, kept in lists beside the children.
    // Keeping them by element in weak maps cost a good part of a snapshot on a small
    // page (an entry for every sibling of every reported element); a child is found in
    // its family's list instead, from where the last one was found, as reported elements
    // come in the page's order.
    let families = [];
    const familyOf = (parent) => {
      const children = [];
      const places = [];
      const counts = Object.create(null);
      for (let child = dom.firstElementChild(parent); child; child = dom.nextElementSibling(child)) {
        const tag = dom.tagName(child);
        const place = (counts[tag] || 0) + 1;
        counts[tag] = place;
        children.push(child);
        places.push(place);
      }
      return { children, places, rows: [], last: 0 };
    };
    // An only child (a control in a wrapper of its own, most often) is the first of its
    // type without a list of its family: its row is kept by its parent's row.
    let onlyChildRows = [];
    let tops = []; // the body and the root, with their rows
    const topRow = (element) => {
      const known = tops.indexOf(element);
      if (known >= 0) return tops[known + 1];
      const row = pathRows.length / 3;
      pathRows.push(-1, stepFor(element), placeAmongPrevious(element));
      tops.push(element, row);
      return row;
    };
    const childRow = (parentRow, element, parent) => {
      const only = onlyChildRows[parentRow];
      if (only !== undefined) return only;
      let family = families[parentRow];
      if (family === undefined) {
        if (!dom.previousElementSibling(element) && !dom.nextElementSibling(element)) {
          const row = pathRows.length / 3;
          pathRows.push(parentRow, stepFor(element), 1);
          onlyChildRows[parentRow] = row;
          return row;
        }
        family = families[parentRow] = familyOf(parent);
      }
      let at = family.children.indexOf(element, family.last);
      if (at < 0) at = family.children.indexOf(element);
      family.last = at;
      let row = family.rows[at];
      if (row === undefined) {
        row = pathRows.length / 3;
        pathRows.push(parentRow, stepFor(element), family.places[at]);
        family.rows[at] = row;
      }
      return row;
    };
    // The row of the element's path up to the body (or the root), or -1 when that path
    // has more than `most` steps. The element's ancestors are walked in a loop, not by
    // calls that nest as deep as the page does.
    const lineage = [];
    const pathRow = (element, most) => {
      lineage.length = 0;
      let top = element;
      for (let parent = dom.parentElement(top); top !== body && top !== root && parent;
        parent = dom.parentElement(top)) {
        lineage.push(top);
        if (lineage.length >= most) return -1;
        top = parent;
      }
      let row = topRow(top);
      for (let at = lineage.length - 1; at >= 0; at -= 1) {
        row = childRow(row, lineage[at], at + 1 < lineage.length ? lineage[at + 1] : top);
      }
      return row;
    };
    // An element nested deeper than this (only a page built by script gets there: the
    // HTML parser nests no deeper than 512) is named by its last steps alone, when they
    // find it first in the document: a path up to the body grows with the depth, and so
    // does every answer that carries it. Its rows are its own, their top without a parent.
    const pathSteps = 64;
    const lastStepsRow = (element) => {
      lineage.length = 0;
      for (let step = element; lineage.length < pathSteps; step = dom.parentElement(step)) {
        lineage.push(step);
      }
      let row = -1;
      for (let at = lineage.length - 1; at >= 0; at -= 1) {
        const next = pathRows.length / 3;
        pathRows.push(row, stepFor(lineage[at]), placeAmongPrevious(lineage[at]));
        row = next;
      }
      return row;
    };
    let pathTexts = [];
    const pathText = (row) => {
      if (pathTexts[row] !== undefined) return pathTexts[row];
      const unwritten = [];
      for (let at = row; at >= 0 && pathTexts[at] === undefined; at = pathRows[3 * at]) {
        unwritten.push(at);
      }
      for (let index = unwritten.length - 1; index >= 0; index -= 1) {
        const at = unwritten[index];
        const parentRow = pathRows[3 * at];
        const step = steps[pathRows[3 * at + 1]] + ':nth-of-type(' + pathRows[3 * at + 2] + ')';
        pathTexts[at] = parentRow >= 0 ? pathTexts[parentRow] + ' > ' + step : step;
      }
      return pathTexts[row];
    };
    // The row of the element's path: up to the body, or its last steps when it is nested
    // too deep and they find it (else the whole path after all).
    const elementPathRow = (element) => {
      const row = pathRow(element, pathSteps);
      if (row >= 0) return row;
      const last = lastStepsRow(element);
      let found = null;
      try {
        found = dom.first(pathText(last));
      } catch (error) {
        // A name that is no selector (a document in XML may use any): the whole path.
      }
      return found === element ? last : pathRow(element, Infinity);
    };
    const cssPath = (node) => {
      if (!node || dom.nodeType(node) !== 1) return null;
      // An id names the element only when no other element shares it.
      const id = dom.id(node);
      if (id && uniqueID(id, node)) return '#' + CSS.escape(id);
      return sharedPaths ? elementPathRow(node) : pathText(elementPathRow(node));
    };
    // One pass over the labels instead of `labels` per element, which scans the
    // document, made on first need: each control's label, or its list when it has several.
    // A label's text is read only for a reported control; a control's labels' texts come
    // joined by spaces.
    let labelsByControl = null;
    const labelsOf = (node) => {
      if (!labelsByControl) {
        labelsByControl = new WeakMap();
        for (const label of dom.all('label')) {
          const control = label.control;
          if (!control) continue;
          const known = labelsByControl.get(control);
          if (known === undefined) labelsByControl.set(control, label);
          else if (Array.isArray(known)) known.push(label);
          else labelsByControl.set(control, [known, label]);
        }
      }
      const labels = labelsByControl.get(node);
      if (labels === undefined) return '';
      if (!Array.isArray(labels)) return dom.textContent(labels) || '';
      return labels.map((label) => dom.textContent(label) || '').join(' ');
    };
    // The aria-label, the labelling elements' texts, the labels' and the title, those
    // present joined by spaces. Most reported elements have none of them.
    const joined = (text, value) => (value ? (text ? text + ' ' + value : value) : text);
    const labelFor = (node) => {
      let text = dom.getAttribute(node, 'aria-label') || '';
      const labelledBy = useLabelledBy ? dom.getAttribute(node, 'aria-labelledby') : null;
      if (labelledBy) {
        const ids = labelledBy.split(/\s+/).filter(Boolean);
        text = joined(text, ids.map((id) => dom.byId(id)).filter(Boolean)
          .map((element) => dom.textContent(element) || '').join(' '));
      }
      text = joined(text, labelsOf(node));
      text = joined(text, dom.getAttribute(node, 'title'));
      return text && text.trim().slice(0, 240);
    };
    // Given the element's type as `pack` read it. Most reported elements (headings,
    // landmarks, links) have no value at all: for them nothing more is read.
    const valueOf = (node, type) => {
      if (type && type.toLowerCase() === 'password') return null;
      const value = node.value;
      if (typeof value !== 'string') return null;
      const autocomplete = dom.getAttribute(node, 'autocomplete');
      if (autocomplete && autocomplete.toLowerCase().split(/\s+/).some((token) => secretAutocomplete.has(token))) {
        return null;
      }
      return value.slice(0, 500);
    };
    // The first 500 units of an element's rendered text. A large element (a page's main, a
    // long article or form) is read child by child only until that much is there: its whole
    // text would be laid out for the answer to drop nearly all of it. Below a few hundred
    // elements, its own innerText is both the exact answer and the cheaper one: each child
    // read costs a style and a text pass of its own.
    const textLimit = 500;
    const largeElement = 256;
    const renderedText = (node, shown) => {
      // An element without children (a field, an image) has no text, rendered or not.
      if (!dom.firstChild(node)) return '';
      // An element that is not rendered has no rendered text: innerText gives its content.
      // One without element children (most links, buttons and headings) is small without
      // counting: the count makes a live collection of the element's descendants, its
      // first time for each element in a document.
      const small = !dom.firstElementChild(node) || !dom.byTagIn(node, '*').item(largeElement);
      if (small || !(shown || dom.checkVisibility(node))) {
        return String(dom.innerText(node) || dom.textContent(node) || '');
      }
      let text = '';
      for (const child of dom.childNodes(node)) {
        if (text.length > textLimit && text.trim().length > textLimit) break;
        const type = dom.nodeType(child);
        if (type === 3) {
          text += child.data.replace(/\s+/g, ' ');
        } else if (type === 1 && dom.checkVisibility(child)) {
          const inner = renderedText(child, true);
          if (!inner) continue;
          const display = getComputedStyle(child).display;
          const block = !display.startsWith('inline') && display !== 'contents';
          text += block ? '\n' + inner + '\n' : inner;
        }
      }
      return text.replace(/ *\n+ */g, '\n');
    };
    // A long text (a landmark's, most often) is nearly always a part of the page's text,
    // which the answer carries anyway: it crosses as [start, length] of it, and the
    // service takes it from there. Landmarks come in the page's order, so each search
    // starts where the last one found its text.
    let sharedFrom = 0;
    const shareText = (text) => {
      if (!sharedText || text.length < 64) return text;
      let at = sharedText.indexOf(text, sharedFrom);
      if (at < 0 && sharedFrom > 0) at = sharedText.indexOf(text);
      if (at < 0) return text;
      sharedFrom = at;
      return [at, text.length];
    };
    // One reported element, as a row of its fields in a fixed order (the service's
    // decoder names them): a listing of hundreds of elements crosses from the page in
    // a third fewer bytes than with every field's name repeated, and the crossing is
    // paid per byte. A text field the element lacks crosses as 0 rather than null: most
    // elements lack most of them. Its node id is its place in its list.
    const pack = (node) => {
      const type = textOf(node.type);
      return [
        word(dom.tagName(node).toLowerCase()),
        dom.getAttribute(node, 'role') ?? 0,
        shareText(renderedText(node).trim().slice(0, textLimit)),
        cssPath(node),
        textOf(node.href) ?? 0,
        type === null ? 0 : word(type),
        dom.getAttribute(node, 'name') ?? 0,
        dom.getAttribute(node, 'placeholder') ?? 0,
        valueOf(node, type) ?? 0,
        labelFor(node),
        keyFor(node),
      ];
    };
    const take = (selector, count) => {
      const found = dom.all(selector);
      const packed = [];
      for (let index = 0; index < found.length && index < count; index += 1) {
        packed.push(pack(found[index]));
      }
      return packed;
    };
    // The snapshot's rows, the same fields as `pack`, two of them in fewer bytes still. A
    // row whose key follows the row before it in its list leaves its key out (a
    // snapshot's keys are handed out in the page's order, so nearly every row's does).
    // An address that begins as the row before it began (links of one site share their
    // start) crosses as that stretch's length and the rest, [length, "rest"].
    // (Writing the rows as JSON text by hand, field by field, took longer than the one
    // JSON.stringify of the whole answer.)
    const takeRows = (selector, count) => {
      const found = dom.all(selector);
      const packed = [];
      let lastKey = -1;
      let lastHref = null;
      for (let index = 0; index < found.length && index < count; index += 1) {
        const row = pack(found[index]);
        const href = row[4] === 0 ? null : row[4];
        if (href !== null && lastHref !== null) {
          let same = 0;
          const most = Math.min(href.length, lastHref.length);
          while (same < most && href.charCodeAt(same) === lastHref.charCodeAt(same)) same += 1;
          // Never half a character: a pair's first half goes with the rest.
          if (same > 0 && (href.charCodeAt(same - 1) & 0xFC00) === 0xD800) same -= 1;
          if (same >= 8) row[4] = [same, href.slice(same)];
        }
        lastHref = href;
        const key = row[10];
        if (key === lastKey + 1 && index > 0) row.pop();
        lastKey = key;
        packed.push(row);
      }
      return packed;
    };
    return (labelledBy, freshGeneration, paths, text) => {
      useLabelledBy = labelledBy;
      sharedPaths = paths;
      sharedText = text;
      begin(freshGeneration);
      standards = null;
      idCounts = null;
      pathRows = [];
      steps = [];
      stepOf = new Map();
      families = [];
      onlyChildRows = [];
      tops = [];
      pathTexts = [];
      labelsByControl = null;
      sharedFrom = 0;
      return { take, takeRows, pathRows, steps };
    };
  })();

  const snapshot = () => {
    // A snapshot starts a new generation: the keys of the last one are let go.
    const title = dom.title() || '';
    const body = dom.body();
    const bodyText = body ? (dom.innerText(body) || '') : '';
    const text = bodyText.slice(0, 12000);
    const { takeRows, pathRows, steps } = elementTools(true, true, true, text);
    const blockReason = blockReasonOf(title, bodyText, location.href);
    // The steps come before the rows, which name words in them (the list is filled as
    // the rows are made, before it is written out); so does the word that rows may leave
    // their keys out.
    return JSON.stringify({
      protocolVersion: 2,
      snapshotId: null,
      title,
      url: location.href,
      text,
      steps,
      keysFollow: true,
      headings: takeRows('h1,h2,h3', 80),
      landmarks: takeRows('main,article,nav,aside,section,[role=main],[role=navigation],[role=dialog],[role=banner],[role=contentinfo]', 80),
      links: takeRows('a[href]', 80),
      buttons: takeRows('button,[role=button],input[type=button],input[type=submit]', 80),
      inputs: takeRows('input,textarea,select,[contenteditable=true]', 80),
      forms: takeRows('form', 80),
      dialogs: takeRows('dialog,[role=dialog],[aria-modal=true]', 80),
      blockedSource: blockReason !== null,
      blockReason,
      paths: pathRows,
    });
  };

  const query = (selector) => JSON.stringify(elementTools(false, false).take(selector, 120));

  // What the target of an action looks like: whether it is there and visible, its text,
  // kind, state and box.
  const probe = (node) => {
    if (!node) {
      return JSON.stringify({ exists: false, visible: false, text: '', tag: null, role: null, disabled: false, rect: [] });
    }
    const rect = dom.rect(node);
    const style = getComputedStyle(node);
    const visible = rect.width > 0 && rect.height > 0 && style.visibility !== 'hidden' && style.display !== 'none';
    // Password and credential fields never give their value away.
    const type = typeof node.type === 'string' ? node.type.toLowerCase() : '';
    const tokens = String(dom.getAttribute(node, 'autocomplete') || '').toLowerCase().split(/\s+/);
    const secret = type === 'password' || tokens.some((token) => secretAutocomplete.has(token));
    // The words a person reads on the target, which is what the sensitive-word test must
    // see. The label is read as drawn: text drawn by style sheets (::before and ::after
    // content) counts, at any depth and whatever the target's size, and so does what the
    // target draws from its open shadow root; parts that draw nothing do not (hidden,
    // transparent, zero-sized, clipped away or placed where the page is never shown), and
    // neither do characters that draw nothing (every default-ignorable code point, the
    // Hangul fillers). Pieces are joined as drawn, without spaces, so that a word split
    // over elements stays one; a picture counts by its alternative text. The document
    // itself is read by its rendered text.
    const drawnContent = (element, pseudo) => {
      const content = getComputedStyle(element, pseudo).content;
      if (!content || content === 'none' || content === 'normal') return '';
      const quoted = content.match(/"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*'/g) || [];
      return quoted.map((part) => part.slice(1, -1).replace(/\\(.)/g, '$1')).join('');
    };
    const drawsNothing = (style) =>
      style.display === 'none' || Number(style.opacity) === 0 ||
      (style.overflow !== 'visible' && (parseFloat(style.width) <= 1 || parseFloat(style.height) <= 1)) ||
      /^rect\(0(px)?,? 0(px)?,? 0(px)?,? 0(px)?\)$/.test(style.clip) || style.clipPath === 'inset(50%)';
    const inkless = (style) =>
      style.visibility !== 'visible' || parseFloat(style.fontSize) === 0 ||
      /^rgba\(.*,\s*0\)$/.test(style.color) || style.color === 'transparent';
    // Where drawn text can be seen. Inside a box that clips what overflows it, only within
    // that box; elsewhere on the target itself or anywhere on the page's own area, which
    // never reaches left of or above its origin (a part placed there is never on screen).
    const box = (rect) => ({ left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom });
    const touches = (rect, area) =>
      rect.right >= area.left && rect.left <= area.right && rect.bottom >= area.top && rect.top <= area.bottom;
    const targetBox = box(dom.rect(node));
    const scroller = dom.scrollingElement() || dom.documentElement();
    const pageArea = {
      left: -window.scrollX,
      top: -window.scrollY,
      right: Math.max(scroller ? dom.scrollWidth(scroller) : 0, window.innerWidth) - window.scrollX,
      bottom: Math.max(scroller ? dom.scrollHeight(scroller) : 0, window.innerHeight) - window.scrollY,
    };
    const placedAway = (rect, clip) =>
      clip ? !touches(rect, clip) : !touches(rect, targetBox) && !touches(rect, pageArea);
    const clipWithin = (clip, element, style) => {
      if (style.overflowX === 'visible' && style.overflowY === 'visible') return clip;
      const own = box(dom.rect(element));
      if (!clip) return own;
      return {
        left: Math.max(clip.left, own.left),
        top: Math.max(clip.top, own.top),
        right: Math.min(clip.right, own.right),
        bottom: Math.min(clip.bottom, own.bottom),
      };
    };
    // Text a style sheet draws right to left whatever its letters: read in the order it
    // is drawn, as the override characters would make it.
    const overridesToLeft = (style) =>
      style.direction === 'rtl' && /override/.test(style.unicodeBidi || '');
    // What an element draws in place of its children: its open shadow root's content, and
    // for a slot the nodes given to it (its own children when none are).
    const drawnChildren = (element) => {
      const shadow = dom.shadowRoot(element);
      if (shadow) return dom.childNodes(shadow);
      if (dom.localName(element) === 'slot') {
        const given = dom.assignedNodes(element);
        if (given.length > 0) return given;
      }
      return dom.childNodes(element);
    };
    let budget = 4096;
    let exhausted = false;
    let drawsText = false;
    let hidesText = false;
    // Past the budget the reading stops where it is; what it read so far is kept. `clip`
    // is where the element's parent lets it be seen.
    const readDrawn = (element, style, clip) => {
      // An element's ::before and ::after are drawn where it is (one laid out as its
      // children has no box of its own; the target is read wherever it is).
      const ink = !inkless(style);
      const pseudoShown = ink &&
        (element === node || style.display === 'contents' || !placedAway(dom.rect(element), clip));
      const before = pseudoShown ? drawnContent(element, '::before') : '';
      const after = pseudoShown ? drawnContent(element, '::after') : '';
      if (before || after) drawsText = true;
      let text = before;
      const inner = clipWithin(clip, element, style);
      for (const child of drawnChildren(element)) {
        if (--budget < 0) {
          exhausted = true;
          break;
        }
        const type = dom.nodeType(child);
        if (type === 3) {
          if (!child.data.trim()) text += child.data;
          else if (ink && !placedAway(dom.textRect(child), inner)) text += child.data;
          else hidesText = true;
        } else if (type === 1) {
          const childStyle = getComputedStyle(child);
          if (drawsNothing(childStyle)) {
            if ((dom.textContent(child) || '').trim()) hidesText = true;
            continue;
          }
          // A picture is read by its alternative text, as words of their own.
          if (dom.tagName(child) === 'IMG') {
            const alt = dom.getAttribute(child, 'alt');
            if (alt && alt.trim() && childStyle.visibility === 'visible' && !placedAway(dom.rect(child), inner)) {
              text += ' ' + alt + ' ';
              drawsText = true;
            }
            continue;
          }
          text += readDrawn(child, childStyle, inner);
          if (exhausted) break;
        }
      }
      text += after;
      if (overridesToLeft(style)) text = '\u202E' + text + '\u202C';
      return text;
    };
    // The order in which the bidirectional override characters draw a text: a run opened
    // by a right-to-left override is drawn backwards, the runs inside it as units. Other
    // embeddings and isolates keep the order of the Latin letters the words are made of.
    const drawnOrder = (text) => {
      if (!/[\u202A-\u202E\u2066-\u2069\n]/.test(text)) return text;
      const runs = [{ pieces: [], backwards: false, isolate: false }];
      const close = () => {
        const run = runs.pop();
        if (run.backwards) run.pieces.reverse();
        runs[runs.length - 1].pieces.push(run.pieces.join(''));
      };
      for (const character of text) {
        if (character >= '\u202A' && character <= '\u202E' && character !== '\u202C') {
          runs.push({ pieces: [], backwards: character === '\u202E', isolate: false });
        } else if (character >= '\u2066' && character <= '\u2068') {
          runs.push({ pieces: [], backwards: false, isolate: true });
        } else if (character === '\u202C') {
          if (runs.length > 1 && !runs[runs.length - 1].isolate) close();
        } else if (character === '\u2069') {
          if (runs.some((run) => run.isolate)) {
            while (!runs[runs.length - 1].isolate) close();
            close();
          }
        } else if (character === '\n') {
          while (runs.length > 1) close();
          runs[0].pieces.push(character);
        } else {
          runs[runs.length - 1].pieces.push(character);
        }
      }
      while (runs.length > 1) close();
      return runs[0].pieces.join('');
    };
    const whole = node === dom.documentElement() || node === dom.body();
    const drawn = dom.nodeType(node) === 1 && !whole ? readDrawn(node, getComputedStyle(node), null) : null;
    const shown = drawn !== null && !exhausted && (drawsText || hidesText)
      ? drawn.replace(/\s+/g, ' ') : dom.innerText(node);
    // A control that shows only an icon is known by its label, then its title.
    const named = (name) => dom.getAttribute(node, name) || '';
    const withoutInvisible = (value) =>
      typeof value === 'string' ? value.replace(/[\p{Default_Ignorable_Code_Point}\u115F\u1160\u3164\uFFA0]/gu, '') : value;
    const firstWords = (values) =>
      values.map(withoutInvisible).find((value) => typeof value === 'string' && value.trim().length > 0) || '';
    const first = firstWords([shown, dom.textContent(node), secret ? '' : node.value, named('aria-label'), named('title')]);
    // What a control draws from its value: a submit or reset button without one draws
    // the engine's own word, an image button its alternative text.
    const tag = dom.tagName(node);
    const ownWords = () => {
      if (secret) return '';
      if (tag === 'IMG' || (tag === 'INPUT' && type === 'image')) return named('alt');
      const value = node.value;
      if (typeof value === 'string' && value) return value;
      if (tag === 'INPUT' && !dom.hasAttribute(node, 'value')) return defaultButtonWords.get(type) || '';
      return value;
    };
    // The label the sensitive-word test reads: the drawn words whole (far beyond what the
    // person is shown of them), never text that is in the markup but not on screen. A
    // reading cut short by the budget is joined by the rendered text. Both the drawn
    // order and the markup's order of reordered words are kept, and letters are folded to
    // the ones they are drawn like (full-width and styled letters to plain ones).
    const drawnWords = drawn === null ? dom.innerText(node)
      : exhausted ? drawn + '\n' + (dom.innerText(node) || '') : drawn;
    const inDrawnOrder = (value) => {
      if (typeof value !== 'string') return value;
      const ordered = drawnOrder(value);
      return ordered === value ? value : ordered + '\n' + value;
    };
    const folded = (value) => (typeof value === 'string' ? normalize.call(value, 'NFKC') : value);
    const label = firstWords([drawnWords, ownWords(), named('aria-label'), named('title')].map(inDrawnOrder).map(folded))
      .replace(/\s+/g, ' ').trim().slice(0, 20000);
    return JSON.stringify({
      exists: true,
      visible,
      text: first.trim().slice(0, 500),
      label,
      tag: dom.tagName(node).toLowerCase(),
      role: dom.getAttribute(node, 'role'),
      disabled: node.disabled === true || dom.getAttribute(node, 'aria-disabled') === 'true',
      rect: [Math.round(rect.x), Math.round(rect.y), Math.round(rect.width), Math.round(rect.height)],
    });
  };

  // Whether a dispatched click goes on to load a document in this tab: a link's or a
  // submit button's own action that nothing prevented, aimed at this tab and not at a
  // place in the same document. Navigations the page's scripts start are not foreseen.
  const selfTargets = ['', '_self', '_top', '_parent'];
  // The schemes a tab loads itself. Any other address (mailto:, tel:, another program's
  // own) is handed to that program and the tab stays where it is; the browser's own
  // scheme loads only its artifacts here.
  const loadedSchemes = ['http:', 'https:', 'file:', 'about:', 'blob:', 'data:'];
  const loadsInTab = (address) => {
    if (loadedSchemes.includes(address.protocol)) return true;
    if (address.protocol !== 'tavrin:') return false;
    if (address.hostname.toLowerCase() === 'artifact') return true;
    const first = address.pathname.split('/').find((segment) => segment !== '') || '';
    try {
      return decodeURIComponent(first) === 'artifact';
    } catch (error) {
      return false;
    }
  };
  const clickNavigates = (origin, click, submit) => {
    if (!click || click.defaultPrevented || !origin) return false;
    const link = dom.closest(origin, 'a[href], area[href]');
    if (link) {
      if (dom.hasAttribute(link, 'download')) return false;
      if (!selfTargets.includes((dom.getAttribute(link, 'target') || '').toLowerCase())) return false;
      let address;
      try {
        address = new URL(textOf(link.href) || '', dom.baseURI());
      } catch (error) {
        return false;
      }
      if (!loadsInTab(address)) return false;
      const here = new URL(location.href);
      const sameDocument = address.hash !== '' && address.origin === here.origin &&
        address.pathname === here.pathname && address.search === here.search;
      return !sameDocument;
    }
    if (!submit || submit.defaultPrevented) return false;
    const form = submit.target;
    const submitter = submit.submitter;
    const method = ((submitter && dom.getAttribute(submitter, 'formmethod')) || dom.getAttribute(form, 'method') || '').toLowerCase();
    if (method === 'dialog') return false;
    const aim = ((submitter && dom.getAttribute(submitter, 'formtarget')) || dom.getAttribute(form, 'target') || '').toLowerCase();
    return selfTargets.includes(aim);
  };

  // The address of the link a click goes on to follow, as the page resolves it (null: it
  // follows none, or the page kept it). Whether the browser follows it is the browser's
  // to say: a link to another program or to the browser's own pages waits for a person.
  const followedLink = (origin, click) => {
    if (!click || click.defaultPrevented || !origin) return null;
    const link = dom.closest(origin, 'a[href], area[href]');
    if (!link || dom.hasAttribute(link, 'download')) return null;
    try {
      return new URL(String(dom.getAttribute(link, 'href') || ''), dom.baseURI()).href;
    } catch (error) {
      return null;
    }
  };

  // One action on a page element, the way a person would do it. Returns the outcome
  // word and, for a click, whether it goes on to load a document.
  const act = (action, target, options) => {
    const { text, value, key, amount, direction } = options;
    if (action === 'press') {
      const receiver = dom.activeElement() || dom.body();
      for (const type of ['keydown', 'keyup']) {
        dom.dispatchEvent(receiver, new KeyboardEvent(type, { key, bubbles: true, cancelable: true }));
      }
      return { status: 'pressed' };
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
      return { status: 'scrolled' };
    }
    if (!target) return { status: 'not_found' };
    if (!isVisible(target) && action !== 'fill' && action !== 'type' && action !== 'select') {
      return { status: 'not_interactable' };
    }
    const changed = () => {
      dom.dispatchEvent(target, new Event('input', { bubbles: true }));
      dom.dispatchEvent(target, new Event('change', { bubbles: true }));
    };
    // A list given a value none of its options has would drop its choice and still look set.
    const tag = dom.tagName(target);
    const lacksOption = (wanted) =>
      tag === 'SELECT' && !Array.from(target.options).some((option) => option.value === wanted);
    if (action === 'click') {
      dom.scrollIntoView(target, { block: 'center', inline: 'center' });
      // The click and the submit it may cause are dispatched before click() returns; by
      // then every listener has had its say on their default actions.
      let click = null;
      let submit = null;
      const noteClick = (event) => { if (!click) click = event; };
      const noteSubmit = (event) => { if (!submit) submit = event; };
      dom.addEventListener(window, 'click', noteClick, true);
      dom.addEventListener(window, 'submit', noteSubmit, true);
      try {
        dom.click(target);
      } finally {
        dom.removeEventListener(window, 'click', noteClick, true);
        dom.removeEventListener(window, 'submit', noteSubmit, true);
      }
      const origin = click && click.target && dom.nodeType(click.target) === 1 ? click.target : target;
      return { status: 'clicked', navigates: clickNavigates(origin, click, submit),
        link: followedLink(origin, click) };
    }
    // The field the person is typing in keeps the focus: moving it would send the rest of
    // their keys into the agent's field. The text goes in all the same.
    const focusUnlessTypingElsewhere = () => {
      const active = dom.activeElement();
      const typing = active && active !== target && dom.nodeType(active) === 1 &&
        (['INPUT', 'TEXTAREA', 'SELECT'].includes(dom.tagName(active)) || dom.isContentEditable(active));
      if (!typing) dom.focus(target);
    };
    if (action === 'type' || action === 'fill') {
      // An editable element's text is its content; an element that holds no text cannot
      // take any, and saying it did would be a success that never happened.
      // Whether it has a value is asked of its kind: a form's named control would answer
      // for the form itself.
      const field = ['INPUT', 'TEXTAREA', 'SELECT'].includes(tag);
      const editable = !field && dom.isContentEditable(target);
      if (!editable && !('value' in Object.getPrototypeOf(target))) return { status: 'not_interactable' };
      const next = (action === 'fill' ? '' : String(target.value || '')) + text;
      if (!editable && lacksOption(next)) return { status: 'not_found' };
      focusUnlessTypingElsewhere();
      if (editable) {
        if (action === 'fill') dom.setTextContent(target, '');
        dom.append(target, text);
      } else {
        target.value = next;
      }
      changed();
      return { status: action === 'fill' ? 'filled' : 'typed' };
    }
    if (action === 'select') {
      if (lacksOption(value)) return { status: 'not_found' };
      focusUnlessTypingElsewhere();
      target.value = value;
      changed();
      return { status: 'selected' };
    }
    return { status: 'unknown_action' };
  };

  // The first probe travels with the action: one round trip instead of two. The probe's
  // own failure is tolerated, the action's is the answer.
  const probedAction = (action, target, options) => {
    let probed = null;
    try {
      probed = probe(target);
    } catch (error) {}
    const outcome = act(action, target, options);
    return JSON.stringify({ probe: probed, status: String(outcome.status), navigates: outcome.navigates === true,
      link: typeof outcome.link === 'string' ? outcome.link : null });
  };

  Object.defineProperty(globalThis, helpersKey, {
    value: Object.freeze({ snapshot, query, probe, probedAction, dom }),
    configurable: true,
  });
