;
  // Reports element fullscreen to the browser, including the moment a page asks for it,
  // before WebKit has changed anything.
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
      const isActive =
        resolvedPhase === "willEnter" || resolvedPhase === "willExit" ? true : isInFullscreen();
      post({ tabID, phase: resolvedPhase, isActive });
    } catch (error) {}
  };

  const wrap = (prototype, methodName, entering) => {
    if (!prototype) {
      return;
    }
    let descriptor;
    try {
      descriptor = Object.getOwnPropertyDescriptor(prototype, methodName);
    } catch (error) {
      return;
    }
    if (!descriptor || typeof descriptor.value !== "function" || descriptor.value.__tavrinFullscreenWrapped) {
      return;
    }
    const original = descriptor.value;
    const wrapped = function (...args) {
      if (entering ? !isInFullscreen() : isInFullscreen()) {
        postFullscreenState(entering ? "willEnter" : "willExit");
      }
      return original.apply(this, args);
    };
    wrapped.__tavrinFullscreenWrapped = true;
    try {
      Object.defineProperty(prototype, methodName, Object.assign({}, descriptor, { value: wrapped }));
    } catch (error) {}
  };

  ["requestFullscreen", "webkitRequestFullscreen", "webkitRequestFullScreen"].forEach((name) =>
    wrap(Element.prototype, name, true)
  );
  if (window.HTMLVideoElement) {
    ["webkitEnterFullscreen", "webkitEnterFullScreen"].forEach((name) =>
      wrap(HTMLVideoElement.prototype, name, true)
    );
  }
  ["exitFullscreen", "webkitExitFullscreen", "webkitCancelFullScreen"].forEach((name) =>
    wrap(Document.prototype, name, false)
  );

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
