// Run by the shell at each page-load event of the wizard window.
(function () {
  'use strict';
  window.dispatchEvent(new CustomEvent('vantoria:wizard-debug-probe'));
  var root = document.getElementById('root');
  console.info('[screenshare-wizard]', {
    href: location.href,
    title: document.title,
    standalone: new URLSearchParams(location.search).get('standalone'),
    rootText: root ? (root.textContent || '').slice(0, 200) : null,
    rootHtml: root ? root.innerHTML.slice(0, 200) : null
  });
})();
