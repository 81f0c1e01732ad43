;
  // A reading view of the page: its main content without navigation, forms and
  // embedded media, as plain text and as an outline in Markdown.
  const limit = 200000;
  const root = document.querySelector('article, main, [role=main]') ||
    document.body || document.documentElement;
  const copy = root ? root.cloneNode(true) : document.createElement('div');
  copy.querySelectorAll('script,style,noscript,svg,canvas,iframe,nav,aside,form,button')
    .forEach((element) => element.remove());
  const title = document.title || '';
  // innerText of a detached copy lays out nothing; textContent stands in for it then.
  const readable = (element) => {
    const inner = element.innerText;
    if (typeof inner === 'string' && inner.length > 0) {
      return inner;
    }
    return element.textContent || '';
  };
  const fullText = readable(copy).replace(/\n{3,}/g, '\n\n').trim();
  const blockReason = blockReasonOf(title,
    document.body ? (document.body.innerText || '') : '', location.href);
  const headings = Array.from(copy.querySelectorAll('h1,h2,h3')).map((heading) => {
    const level = parseInt(String(heading.tagName).slice(1), 10);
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
