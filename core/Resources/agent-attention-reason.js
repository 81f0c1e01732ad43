  // Why a page needs attention rather than reading: the first of these phrases, in this
  // order, found in the lower-cased title, text and address.
  const attentionReasonOf = (haystack) => {
    const phrases = [
      ['captcha', 'captcha'],
      ['verify you are human', 'human_verification'],
      ['verifica que eres', 'human_verification'],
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
      ['something went wrong', 'x_internal_error'],
      ['privacy related extensions', 'x_internal_error'],
      ['try reloading', 'site_error'],
    ];
    const found = phrases.find(([phrase]) => haystack.includes(phrase));
    return found ? found[1] : null;
  };
