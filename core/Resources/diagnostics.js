;
  // Hands the diagnostics that the page's world collects (diagnostics-capture.js) to the
  // browser, with the tab id and the page's address. Until the browser has told this
  // world the tab id, reports wait in a short queue. Only the kinds the capture makes
  // pass: a page's own report can never read as one of the browser's navigation events.
  const queueLimit = 20;
  const queue = [];
  const kinds = ["console", "javascript"];
  const levels = ["error", "warn"];

  const post = (payload) => {
    try {
      window.webkit.messageHandlers[messageName].postMessage(payload);
    } catch (error) {}
  };

  const textOrNull = (value, limit) =>
    typeof value === "string" ? Array.from(value).slice(0, limit).join("") : null;
  const numberOrNull = (value) => (typeof value === "number" && isFinite(value) ? value : null);

  const payloadOf = (detail) => {
    if (typeof detail !== "string" || detail.length > 64 * 1024) {
      return null;
    }
    const fields = JSON.parse(detail);
    if (!fields || typeof fields !== "object" || !kinds.includes(fields.kind)) {
      return null;
    }
    return {
      tabID: window.__tavrinTabID,
      url: String(location.href),
      timestamp: Date.now(),
      kind: fields.kind,
      level: levels.includes(fields.level) ? fields.level : "error",
      message: textOrNull(fields.message, 800) || "",
      source: textOrNull(fields.source, 300),
      line: numberOrNull(fields.line),
      column: numberOrNull(fields.column),
    };
  };

  window.__tavrinFlushDiagnostics = () => {
    const tabID = window.__tavrinTabID;
    if (!tabID) {
      return;
    }
    while (queue.length > 0) {
      const payload = queue.shift();
      payload.tabID = tabID;
      post(payload);
    }
  };

  document.addEventListener(eventName, (event) => {
    try {
      const payload = payloadOf(event.detail);
      if (!payload) {
        return;
      }
      if (!payload.tabID) {
        queue.push(payload);
        while (queue.length > queueLimit) {
          queue.shift();
        }
        return;
      }
      post(payload);
    } catch (error) {}
  });
})();
