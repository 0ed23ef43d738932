// Posts "first-paint" at the second animation frame after the document is parsed.
addEventListener('DOMContentLoaded', () =>
  requestAnimationFrame(() => requestAnimationFrame(() => window.webkit.messageHandlers.kevraBench.postMessage('first-paint'))));
