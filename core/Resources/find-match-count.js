;
  // Counts what a reader sees: text outside scripts, styles and form fields, matched
  // from left to right without overlap and without regard to case.
  const lowered = (text) => String(text).toLocaleLowerCase();
  const target = lowered(needle);
  if (!target || !document.body) return 0;
  const skipped = new Set(["SCRIPT", "STYLE", "NOSCRIPT", "TEXTAREA", "INPUT"]);
  const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
  let count = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const parent = node.parentElement;
    if (!parent || skipped.has(parent.tagName)) continue;
    const text = node.nodeValue || "";
    if (!text.trim()) continue;
    const haystack = lowered(text);
    let index = 0;
    while (index <= haystack.length) {
      const found = haystack.indexOf(target, index);
      if (found < 0) break;
      count += 1;
      index = found + Math.max(target.length, 1);
    }
  }
  return count;
})();
