(() => {
  // Ranks the page's icon links: touch icons first, then 32 and 16 pixel icons; among
  // equals the earliest link wins. The browser keeps the answer only when it is a web
  // address.
  const candidates = [];
  document.querySelectorAll("link[rel][href]").forEach((link, order) => {
    const rel = (link.getAttribute("rel") || "").toLowerCase();
    if (!rel.includes("icon") || rel.includes("mask-icon")) return;
    let score = 10;
    if (rel.includes("apple-touch-icon")) score += 10;
    if (rel.includes("shortcut")) score -= 1;
    const sizes = (link.getAttribute("sizes") || "").toLowerCase();
    if (sizes.includes("32x32")) score += 3;
    if (sizes.includes("16x16")) score += 2;
    let address;
    try {
      address = new URL(link.getAttribute("href"), document.baseURI).href;
    } catch (error) {
      return;
    }
    candidates.push({ score, order, address });
  });
  candidates.sort((a, b) => b.score - a.score || a.order - b.order);
  return candidates.length ? candidates[0].address : "";
})();
