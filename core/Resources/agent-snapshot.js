  const title = document.title || '';
  const bodyText = document.body ? (document.body.innerText || '') : '';
  const blockReason = blockReasonOf(title, bodyText, location.href);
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
