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
  const haystack = [
    title,
    document.body ? (document.body.innerText || '') : '',
    String(location.href),
  ].join('\n').toLowerCase();
  const needles = [
    ['captcha', 'captcha'],
    ['verify you are human', 'human_verification'],
    ['unusual traffic', 'unusual_traffic'],
    ['rate limit', 'rate_limited'],
    ['rate limited', 'rate_limited'],
    ['too many requests', 'rate_limited'],
    ['límite de frecuencia', 'rate_limited'],
    ['limite de frecuencia', 'rate_limited'],
    ['alcanzado el límite', 'rate_limited'],
    ['alcanzado el limite', 'rate_limited'],
    ['sorry, you have been blocked', 'blocked'],
    ['sign in to continue', 'login_wall'],
    ['iniciar sesión para continuar', 'login_wall'],
    ['verifica que eres', 'human_verification'],
  ];
  let blockReason = null;
  for (const [needle, reason] of needles) {
    if (haystack.includes(needle)) {
      blockReason = reason;
      break;
    }
  }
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
