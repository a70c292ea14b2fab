/*
 * Holds a complete page as one string, script included. The script asks the bridge for
 * desktop_capabilities, shows the answer, then asks for job_queue and shows its counts; a failure
 * in either step lands in the error line. Later queue:changed events refresh the counts through
 * window.__TOLVO__.emit, which WindowHost calls by that name.
 */
#pragma once
// The page the window shows until the built front end is served to it: it
// names the application and shows that the command and event bridges work.
#include <string_view>

namespace platform::gtk {

// The bridge handler's name and the cmd and args keys must match what window_host.cpp registers
// and reads. __TOLVO__ is set before the first call, so events that arrive while an answer is
// pending already find emit. Values are shown through textContent, so markup inside them stays
// plain text.
inline constexpr std::string_view kPlaceholderPage = R"html(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>TolvoClip Offline</title>
<style>
  :root { color-scheme: light dark; font-family: system-ui, sans-serif; }
  body { margin: 0; min-height: 100vh; display: grid; place-items: center; background: #14161a; color: #e8eaed; }
  main { text-align: center; }
  h1 { font-size: 2.4rem; margin: 0 0 .4rem; letter-spacing: .02em; }
  p { margin: .3rem 0; color: #a9b0bb; }
  #status { margin-top: 1.2rem; color: #7fd1a8; }
  #error { color: #f28b82; }
</style>
</head>
<body>
<main>
  <h1>TolvoClip Offline</h1>
  <p>Turn long recordings into short clips on your own machine.</p>
  <p id="status">Connecting…</p>
  <p id="queue"></p>
  <p id="event"></p>
  <p id="error"></p>
</main>
<script>
  function call(cmd, args) {
    return window.webkit.messageHandlers.bridge.postMessage({ cmd: cmd, args: args || {} })
      .then(function (answer) { if (answer.ok) return answer.value; throw new Error(answer.error); });
  }
  function showQueue(view) {
    document.getElementById('queue').textContent =
      (view.running ? 'Processing one project, ' : 'Nothing processing, ') + view.waiting.length + ' waiting.';
  }
  window.__TOLVO__ = {
    emit: function (name, payload) {
      document.getElementById('event').textContent = 'Last event: ' + name;
      if (name === 'queue:changed') showQueue(payload);
    }
  };
  call('desktop_capabilities').then(function (caps) {
    document.getElementById('status').textContent =
      'Ready: ' + caps.edition + ' edition' + (caps.local_processing ? ', local processing' : '') + '.';
    return call('job_queue');
  }).then(showQueue).catch(function (e) {
    document.getElementById('error').textContent = String(e.message || e);
  });
</script>
</body>
</html>
)html";

}  // namespace platform::gtk
