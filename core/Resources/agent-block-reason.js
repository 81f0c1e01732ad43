  // Why the page is likely a wall rather than content: the first of these texts, in
  // this order, found in the title, the body's text or the address, whatever the capitals.
  // Nearly every page holds none of them, and lowering a long page's whole text to look
  // took longer than the look: one case-blind pass over the parts tells first whether
  // any could be there. It finds every text the lowered search finds (their letters
  // are ASCII, í and ó, whose capitals it matches alike) and, rarely, a little more,
  // which the lowered search then settles.
  const mayHoldBlockText =
    /captcha|verify you are human|unusual traffic|rate limit|too many requests|l[ií]mite de frecuencia|alcanzado el l[ií]mite|sorry, you have been blocked|sign in to continue|iniciar sesión para continuar|verifica que eres/i;
  const blockReasonOf = (title, bodyText, address) => {
    const parts = [title, bodyText, String(address)];
    if (!parts.some((part) => mayHoldBlockText.test(part))) return null;
    const haystack = parts.join('\n').toLowerCase();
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
    return found ? found[1] : null;
  };
