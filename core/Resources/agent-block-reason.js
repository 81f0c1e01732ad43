  // Why the page is likely a wall rather than content: the first of these texts, in
  // this order, found in the title, the body's text or the address, whatever the capitals.
  const blockReasonOf = (title, bodyText, address) => {
    const haystack = [title, bodyText, String(address)].join('\n').toLowerCase();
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
