;
  // Collects console errors and warnings, uncaught errors and unhandled promise
  // rejections for agents. Until the browser has told the page its tab id, events wait
  // in a short queue.
  const queueLimit = 20;
  const queue = [];

  const textOf = (value) => {
    try {
      return String(value);
    } catch (error) {
      return Object.prototype.toString.call(value);
    }
  };

  // Cuts by code points and mends lone surrogates: a broken pair would make the message
  // unreadable as JSON on the browser side.
  const trimTo = (value, limit) => {
    let text = value === null || value === undefined ? "" : textOf(value);
    if (typeof text.toWellFormed === "function") {
      text = text.toWellFormed();
    }
    return Array.from(text.replace(/\s+/g, " ").trim()).slice(0, limit).join("");
  };

  const post = (payload) => {
    try {
      window.webkit.messageHandlers[messageName].postMessage(payload);
    } catch (error) {}
  };

  const record = (fields) => {
    try {
      const payload = Object.assign(
        { tabID: window.__tavrinTabID, url: textOf(location.href), timestamp: Date.now() },
        fields
      );
      if (!window.__tavrinTabID) {
        queue.push(payload);
        while (queue.length > queueLimit) {
          queue.shift();
        }
        return;
      }
      post(payload);
    } catch (error) {}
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

  const wrapConsole = (methodName, level) => {
    const previous = console[methodName];
    console[methodName] = function (...args) {
      try {
        record({
          kind: "console",
          level,
          message: trimTo(args.map(textOf).join(" "), 800),
          source: "console",
        });
      } catch (error) {}
      return typeof previous === "function" ? previous.apply(this, args) : undefined;
    };
  };
  wrapConsole("error", "error");
  wrapConsole("warn", "warn");

  window.addEventListener(
    "error",
    (event) => {
      try {
        record({
          kind: "javascript",
          level: "error",
          message: trimTo(event && event.message ? event.message : "JavaScript error", 800),
          source: (event && event.filename) || null,
          line: (event && event.lineno) || null,
          column: (event && event.colno) || null,
        });
      } catch (error) {}
    },
    true
  );

  window.addEventListener(
    "unhandledrejection",
    (event) => {
      try {
        const reason = event ? event.reason : undefined;
        let text = "";
        if (reason !== undefined && reason !== null) {
          if (reason.stack) {
            text = textOf(reason.stack);
          } else if (reason.message) {
            text = textOf(reason.message);
          } else {
            text = textOf(reason);
          }
        }
        record({
          kind: "javascript",
          level: "error",
          message: trimTo(text || "Unhandled promise rejection", 800),
          source: "unhandledrejection",
        });
      } catch (error) {}
    },
    true
  );
})();
