;
  // A reading view of the page: its main content without navigation, forms and
  // embedded media, as plain text and as an outline in Markdown.
  const limit = 200000;
  const body = dom.body();
  const root = dom.first('article, main, [role=main]') || body || dom.documentElement();
  const title = dom.title() || '';
  // The content is read where it stands, leaving out these elements below the root as it
  // goes: a deep copy to remove them from cost a whole page's clone on every read (and
  // could start the copy's images loading), for the same text.
  const leftOutSelector = 'script,style,noscript,svg,canvas,iframe,nav,aside,form,button';
  const leftOut = new Set(leftOutSelector.split(','));
  // The text is read the way innerText reads a laid-out page: whitespace collapsed outside
  // preformatted text, a line break around each block (two around a paragraph), one per
  // row and a tab between the cells of a row. The page's own innerText cannot serve: it
  // would keep what is left out.
  const blocks = new Set(['address', 'article', 'aside', 'blockquote', 'body', 'caption',
    'center', 'dd', 'details', 'dialog', 'dir', 'div', 'dl', 'dt', 'fieldset', 'figcaption',
    'figure', 'footer', 'form', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'header', 'hgroup', 'hr',
    'html', 'legend', 'li', 'listing', 'main', 'menu', 'nav', 'ol', 'p', 'plaintext', 'pre',
    'section', 'summary', 'table', 'tbody', 'tfoot', 'thead', 'tr', 'ul', 'xmp']);
  const unread = new Set(['head', 'template', 'title', 'meta', 'link', 'base', 'datalist']);
  const preformatted = new Set(['pre', 'listing', 'plaintext', 'xmp', 'textarea']);
  // The readable text of `start` and what lies below it. With `enough`, the walk stops
  // once the text holds more than `enough` characters that are not whitespace: every
  // rule below changes only whitespace, and only next to where it stands, so the text
  // up to that point is the whole text's beginning and the whole text is longer still.
  const readable = (start, enough) => {
    // Runs of requested breaks give the largest of them, none at either end; collapsed
    // spaces never start or end a line. The text is kept as a list of parts and every
    // rule reads only its end (its last character, the spaces it ends with): a regular
    // expression over the whole text at each piece made an article's reading grow with
    // the square of its length.
    const parts = [];
    let last = ''; // the text's last character, '' while it is empty
    let pendingBreaks = 0;
    // Characters other than whitespace so far, counted once the text could hold more
    // than `enough` of them (-1 before).
    let length = 0;
    let settled = -1;
    const nonWhitespace = (text) => text.replace(/\s+/g, '').length;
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
    const lineBreaks = (count) => {
      pendingBreaks = Math.max(pendingBreaks, count);
    };
    const add = (piece, collapsed) => {
      let value = piece;
      const lineStart = pendingBreaks > 0 || last === '' || last === '\n' || last === '\t' || last === ' ';
      if (collapsed && lineStart && value.charCodeAt(0) === 32) {
        value = value.slice(1);
      }
      if (value === '') {
        return;
      }
      if (pendingBreaks > 0 && last !== '') {
        dropEndingSpaces();
        parts.push('\n'.repeat(pendingBreaks));
      }
      pendingBreaks = 0;
      parts.push(value);
      last = value[value.length - 1];
      length += value.length;
      if (enough !== undefined && length > enough) {
        settled = settled < 0 ? parts.reduce((sum, part) => sum + nonWhitespace(part), 0)
          : settled + nonWhitespace(value);
      }
    };
    // Depth first in document order, without recursion (a page can nest deeper than the
    // stack goes): `open` holds each element whose children are being read, with the
    // breaks it asks for after them and whether its surroundings were preformatted.
    const open = [];
    let pre = false;
    let node = start;
    while (node !== null) {
      const type = dom.nodeType(node);
      let descended = false;
      if (type === 3 || type === 4) {
        const value = String(dom.textContent(node) || '');
        if (pre) add(value, false);
        else add(value.replace(/[ \t\n\r\f]+/g, ' '), true);
      } else if (type === 1 || type === 11) {
        const local = type === 1 ? String(dom.localName(node)) : '';
        const name = local.toLowerCase();
        if ((node !== start && leftOut.has(local)) || unread.has(name) ||
            (type === 1 && dom.hasAttribute(node, 'hidden'))) {
          // Left out, with everything below it.
        } else if (name === 'br') {
          add('\n', false);
        } else {
          if (name === 'td' || name === 'th') {
            // A cell's neighbour is the element before it that is not left out.
            let before = dom.previousElementSibling(node);
            while (before !== null && leftOut.has(String(dom.localName(before)))) {
              before = dom.previousElementSibling(before);
            }
            const beforeName = before ? String(dom.localName(before)).toLowerCase() : '';
            if (beforeName === 'td' || beforeName === 'th') add('\t', false);
          }
          const breaks = name === 'p' ? 2 : blocks.has(name) ? 1 : 0;
          if (breaks > 0) lineBreaks(breaks);
          const child = dom.firstChild(node);
          if (child !== null) {
            open.push({ node: node, breaks: breaks, pre: pre });
            pre = pre || preformatted.has(name);
            node = child;
            descended = true;
          } else if (breaks > 0) {
            lineBreaks(breaks);
          }
        }
      }
      if (enough !== undefined && settled > enough) break;
      if (descended) continue;
      // On to the next sibling, closing every element whose last child this was.
      for (;;) {
        if (open.length === 0) {
          node = null;
          break;
        }
        const next = dom.nextSibling(node);
        if (next !== null) {
          node = next;
          break;
        }
        const element = open.pop();
        if (element.breaks > 0) lineBreaks(element.breaks);
        pre = element.pre;
        node = element.node;
      }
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
  // Past `limit` the text is cut: the walk stops a little beyond it, whatever the page's
  // length, and still knows the text was longer.
  const fullText = root ? readable(root, limit).replace(/\n{3,}/g, '\n\n').trim() : '';
  // The wall check (blockReasonOf) reads the body's laid-out text (innerText), which costs
  // a whole page's layout and reading, as much as the agent's read of its text: the text
  // as written (textContent, with hidden parts, and each run of whitespace taken as one
  // space) holds every text the laid-out one can, and nearly every page holds none of
  // them, so the laid-out text is read only for a page whose written text may hold one.
  const mayHoldSpacedBlockText =
    new RegExp(mayHoldBlockText.source.replace(/ /g, '[ \\t\\n\\r\\f]+'), 'i');
  const written = body ? String(dom.textContent(body) || '') : '';
  const bodyText = body && mayHoldSpacedBlockText.test(written) ? (dom.innerText(body) || '') : '';
  const blockReason = blockReasonOf(title, bodyText, location.href);
  // Every heading below the root that is not inside what is left out, in document order,
  // until the outline alone fills the Markdown.
  const headings = [];
  let outlineLength = 0;
  for (const heading of root ? dom.allIn(root, 'h1,h2,h3') : []) {
    if (outlineLength > limit) break;
    const around = dom.closest(heading, leftOutSelector);
    if (around !== null && !dom.contains(around, root)) continue;
    const level = parseInt(String(dom.tagName(heading)).slice(1), 10);
    const marks = '#'.repeat(level >= 1 && level <= 6 ? level : 2);
    // Most headings hold one run of text, read without the walk's machinery.
    const only = dom.firstChild(heading);
    const plain = only !== null && dom.nextSibling(only) === null && dom.nodeType(only) === 3 &&
      !dom.hasAttribute(heading, 'hidden');
    const text = plain ? String(dom.textContent(only) || '').replace(/[ \t\n\r\f]+/g, ' ')
      : readable(heading);
    const line = marks + ' ' + text.trim();
    headings.push(line);
    outlineLength += line.length + 1;
  }
  // The Markdown is this outline followed by the text, cut to `limit`. The text goes
  // once: the browser joins the two, so a long page's text does not cross twice.
  const outline = ['# ' + title, '', ...headings, '', ''].join('\n').slice(0, limit);
  return JSON.stringify({
    title: title,
    url: String(location.href),
    outline: outline,
    text: fullText.slice(0, limit),
    truncated: fullText.length > limit,
    blockedSource: blockReason !== null,
    blockReason: blockReason,
  });
})();
