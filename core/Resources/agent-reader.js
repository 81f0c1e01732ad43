;
  // A reading view of the page: its main content without navigation, forms and
  // embedded media, as plain text and as an outline in Markdown.
  const limit = 200000;
  const body = dom.body();
  const root = dom.first('article, main, [role=main]') || body || dom.documentElement();
  const copy = root ? dom.cloneNode(root, true) : dom.create('div');
  dom.allIn(copy, 'script,style,noscript,svg,canvas,iframe,nav,aside,form,button')
    .forEach((element) => dom.remove(element));
  const title = dom.title() || '';
  // The copy is detached, so nothing in it is laid out and its innerText is only its
  // textContent: every heading, paragraph, list item and cell would run into the next.
  // The text is read the way innerText reads a laid-out page instead: whitespace
  // collapsed outside preformatted text, a line break around each block (two around a
  // paragraph), one per row and a tab between the cells of a row.
  const blocks = new Set(['address', 'article', 'aside', 'blockquote', 'body', 'caption',
    'center', 'dd', 'details', 'dialog', 'dir', 'div', 'dl', 'dt', 'fieldset', 'figcaption',
    'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr',
    'html', 'legend', 'li', 'listing', 'main', 'menu', 'nav', 'ol', 'p', 'plaintext', 'pre',
    'section', 'summary', 'table', 'tbody', 'tfoot', 'thead', 'tr', 'ul', 'xmp']);
  const unread = new Set(['head', 'template', 'title', 'meta', 'link', 'base', 'datalist']);
  const preformatted = new Set(['pre', 'listing', 'plaintext', 'xmp', 'textarea']);
  const readable = (element) => {
    // Pieces of text, and numbers: the line breaks a block asks for around it.
    const pieces = [];
    const stack = [{ node: element, pre: false }];
    while (stack.length > 0) {
      const entry = stack.pop();
      if (typeof entry === 'number') {
        pieces.push(entry);
        continue;
      }
      const node = entry.node;
      const type = dom.nodeType(node);
      if (type === 3 || type === 4) {
        const value = String(dom.textContent(node) || '');
        pieces.push(entry.pre ? { pre: value } : value.replace(/[ \t\n\r\f]+/g, ' '));
        continue;
      }
      if (type !== 1 && type !== 11) {
        continue;
      }
      const name = type === 1 ? String(dom.localName(node)).toLowerCase() : '';
      if (unread.has(name) || (type === 1 && dom.hasAttribute(node, 'hidden'))) {
        continue;
      }
      if (name === 'br') {
        pieces.push({ pre: '\n' });
        continue;
      }
      const cell = name === 'td' || name === 'th';
      if (cell) {
        const before = dom.previousElementSibling(node);
        const beforeName = before ? String(dom.localName(before)).toLowerCase() : '';
        if (beforeName === 'td' || beforeName === 'th') {
          pieces.push({ pre: '\t' });
        }
      }
      const breaks = name === 'p' ? 2 : blocks.has(name) ? 1 : 0;
      const pre = entry.pre || preformatted.has(name);
      if (breaks > 0) {
        pieces.push(breaks);
        stack.push(breaks);
      }
      const children = dom.childNodes(node);
      for (let index = children.length - 1; index >= 0; index -= 1) {
        stack.push({ node: children[index], pre: pre });
      }
    }
    // Runs of requested breaks give the largest of them, none at either end; collapsed
    // spaces never start or end a line. The text is kept as a list of parts and every
    // rule reads only its end (its last character, the spaces it ends with): a regular
    // expression over the whole text at each piece made an article's reading grow with
    // the square of its length.
    const parts = [];
    let last = ''; // the text's last character, '' while it is empty
    let pendingBreaks = 0;
    const dropEndingSpaces = () => {
      while (parts.length > 0) {
        const part = parts[parts.length - 1];
        let end = part.length;
        while (end > 0 && part.charCodeAt(end - 1) === 32) end -= 1;
        if (end > 0) {
          if (end < part.length) parts[parts.length - 1] = part.slice(0, end);
          return;
        }
        parts.pop();
      }
    };
    for (const piece of pieces) {
      if (typeof piece === 'number') {
        pendingBreaks = Math.max(pendingBreaks, piece);
        continue;
      }
      let value = typeof piece === 'string' ? piece : piece.pre;
      const lineStart = pendingBreaks > 0 || last === '' || last === '\n' || last === '\t' || last === ' ';
      if (typeof piece === 'string' && lineStart && value.charCodeAt(0) === 32) {
        value = value.slice(1);
      }
      if (value === '') {
        continue;
      }
      if (pendingBreaks > 0 && last !== '') {
        dropEndingSpaces();
        parts.push('\n'.repeat(pendingBreaks));
      }
      pendingBreaks = 0;
      parts.push(value);
      last = value[value.length - 1];
    }
    // No line ends in spaces: each line's are dropped by a walk back from its end (a
    // pattern for spaces before a line break tries again at every space of a long run).
    const lines = parts.join('').split('\n');
    for (let index = 0; index + 1 < lines.length; index += 1) {
      const line = lines[index];
      let end = line.length;
      while (end > 0 && line.charCodeAt(end - 1) === 32) end -= 1;
      if (end < line.length) lines[index] = line.slice(0, end);
    }
    return lines.join('\n');
  };
  const fullText = readable(copy).replace(/\n{3,}/g, '\n\n').trim();
  const blockReason = blockReasonOf(title, body ? (dom.innerText(body) || '') : '', location.href);
  const headings = Array.from(dom.allIn(copy, 'h1,h2,h3')).map((heading) => {
    const level = parseInt(String(dom.tagName(heading)).slice(1), 10);
    const marks = '#'.repeat(level >= 1 && level <= 6 ? level : 2);
    return marks + ' ' + readable(heading).trim();
  });
  const markdown = ['# ' + title, '', ...headings, '', fullText].join('\n').slice(0, limit);
  return JSON.stringify({
    title: title,
    url: String(location.href),
    markdown: markdown,
    text: fullText.slice(0, limit),
    truncated: fullText.length > limit,
    blockedSource: blockReason !== null,
    blockReason: blockReason,
  });
})();
