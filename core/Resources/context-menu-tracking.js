;
  // Remembers which link, if any, the user right-clicked, so the browser's page menu can
  // offer to open it. The page's own context-menu handling stays as it is.
  document.addEventListener(
    "contextmenu",
    (event) => {
      try {
        const tabID = window.__tavrinTabID;
        if (!tabID) {
          return;
        }
        let link = null;
        const target = event.target;
        if (target && typeof target.closest === "function") {
          const anchor = target.closest("a[href]");
          if (anchor) {
            // SVG links keep their address in an animated value, not a string.
            link =
              typeof anchor.href === "string"
                ? anchor.href
                : new URL(anchor.getAttribute("href"), document.baseURI).href;
          }
        }
        window.webkit.messageHandlers[messageName].postMessage({ tabID, link });
      } catch (error) {}
    },
    true
  );
})();
