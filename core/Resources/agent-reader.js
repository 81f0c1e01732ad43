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
  // innerText of a detached copy lays out nothing; textContent stands in for it then.
  const readable = (element) => {
    const inner = dom.innerText(element);
    if (typeof inner === 'string' && inner.length > 0) {
      return inner;
    }
    return dom.textContent(element) || '';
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
