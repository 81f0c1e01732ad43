  const title = document.title || '';
  const bodyText = document.body ? (document.body.innerText || '') : '';
  const haystack = [title, bodyText, location.href].join('\n').toLowerCase();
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
  const found = needles.find(([needle]) => haystack.includes(needle));
  const blockReason = found ? found[1] : null;
  return JSON.stringify({
    protocolVersion: 2,
    snapshotId: null,
    title,
    url: location.href,
    text: bodyText.slice(0, 12000),
    headings: take('h1,h2,h3', 80),
    landmarks: take('main,article,nav,aside,section,[role=main],[role=navigation],[role=dialog],[role=banner],[role=contentinfo]', 80),
    links: take('a[href]', 80),
    buttons: take('button,[role=button],input[type=button],input[type=submit]', 80),
    inputs: take('input,textarea,select,[contenteditable=true]', 80),
    forms: take('form', 80),
    dialogs: take('dialog,[role=dialog],[aria-modal=true]', 80),
    blockedSource: blockReason !== null,
    blockReason,
  });
})()
