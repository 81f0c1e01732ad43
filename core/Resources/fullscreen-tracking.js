;
  // Reports element fullscreen to the browser as the document sees it. This script runs
  // in the browser's own world, so it cannot watch the page ask for fullscreen; WebKit's
  // own enter and leave signals tell the browser of that first.
  const isInFullscreen = () => !!(document.fullscreenElement || document.webkitFullscreenElement);

  const post = (payload) => {
    try {
      window.webkit.messageHandlers[messageName].postMessage(payload);
    } catch (error) {}
  };

  const postFullscreenState = (phase) => {
    try {
      const tabID = window.__tavrinTabID;
      if (!tabID) {
        return;
      }
      const resolvedPhase = phase || (isInFullscreen() ? "didEnter" : "didExit");
      post({ tabID, phase: resolvedPhase, isActive: isInFullscreen() });
    } catch (error) {}
  };

  window.__tavrinPostFullscreenState = postFullscreenState;
  ["fullscreenchange", "webkitfullscreenchange"].forEach((type) =>
    document.addEventListener(type, () => postFullscreenState(), true)
  );
  ["fullscreenerror", "webkitfullscreenerror"].forEach((type) =>
    document.addEventListener(type, () => postFullscreenState("didExit"), true)
  );
  window.addEventListener(
    "pagehide",
    () => {
      try {
        const tabID = window.__tavrinTabID;
        if (!tabID) {
          return;
        }
        post({ tabID, phase: "didExit", isActive: false });
      } catch (error) {}
    },
    true
  );
  setTimeout(() => postFullscreenState(), 0);
})();
