;
  // Collects the page's console errors and warnings, uncaught errors and unhandled
  // promise rejections for agents. This part runs in the page's own world, the only one
  // that sees them; it never learns the tab id and cannot post to the browser. Each
  // report goes, as JSON text, in a document event to the diagnostics script in the
  // browser's world, which stamps and posts it. What a page could forge this way it could
  // as well write to its console.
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

  const record = (fields) => {
    try {
      document.dispatchEvent(new CustomEvent(eventName, { detail: JSON.stringify(fields) }));
    } catch (error) {}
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
