// window.electron: the page's only way to native code, built on the shell's
// __KEVRA__ object. Injected into the top frame of windows "main" and
// "screenshare-wizard" before any page script; frames get nothing.
(function () {
  'use strict';
  if (window.electron) return;

  // The shell's global is looked up at each call, never kept.
  function invoke(command, args) {
    return window.__KEVRA__.core.invoke(command, args);
  }

  function makeListener(eventName, mapPayload) {
    return function (callback) {
      if (typeof callback !== 'function') return function () {};
      var registration = window.__KEVRA__.event.listen(eventName, function (event) {
        callback(mapPayload ? mapPayload(event.payload) : event.payload);
      });
      // Unsubscribing before the registration completes still takes effect once
      // it does. Failures are swallowed here, and only here.
      return function () {
        registration
          .then(function (unlisten) {
            return unlisten();
          })
          .catch(function () {});
      };
    };
  }

  function base64ToArrayBuffer(value) {
    var binary = atob(String(value || ''));
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes.buffer;
  }

  function normalizeAppAudioData(payload) {
    if (!payload || typeof payload !== 'object') return payload;
    if (payload.chunkBase64 && !payload.chunk) {
      return Object.assign({}, payload, { chunk: base64ToArrayBuffer(payload.chunkBase64) });
    }
    return payload;
  }

  function orNull(value) {
    return value === undefined || value === null ? null : value;
  }

  window.electron = {
    getDesktopSources: function (opts) { return invoke('desktop_sources', { opts: orNull(opts) }); },
    getDesktopAudioCaptureSupport: function () { return invoke('desktop_audio_capture_support'); },
    startAppAudioCapture: function (opts) { return invoke('app_audio_capture_start', { opts: orNull(opts) }); },
    stopAppAudioCapture: function (captureId) { return invoke('app_audio_capture_stop', { captureId: orNull(captureId) }); },
    getNativeWhipPublisherSupport: function (opts) { return invoke('native_whip_publisher_support', { opts: orNull(opts) }); },
    listScreenShareGpus: function () { return invoke('list_screenshare_gpus'); },
    listVideoCaptureDevices: function () { return invoke('list_video_capture_devices'); },
    startNativeWhipPublisher: function (opts) { return invoke('native_whip_publisher_start', { opts: orNull(opts) }); },
    stopNativeWhipPublisher: function (publisherId) {
      return invoke('native_whip_publisher_stop', { publisherId: orNull(publisherId) });
    },
    onAppAudioCaptureData: makeListener('app-audio-capture-data', normalizeAppAudioData),
    onAppAudioCaptureStatus: makeListener('app-audio-capture-status'),
    onAppAudioCaptureStopped: makeListener('app-audio-capture-stopped'),
    onNativeWhipPublisherStatus: makeListener('native-whip-publisher-status'),
    onNativeWhipPublisherStopped: makeListener('native-whip-publisher-stopped'),
    getAppVersion: function () { return invoke('get_app_version'); },
    openScreenshareWizard: function () { return invoke('open_screenshare_wizard'); },
    relaunchApp: function () { return invoke('app_relaunch'); },
    checkForUpdates: function () { return invoke('check_for_updates'); },
    queueNextUpdateInstall: function () { return invoke('queue_next_update_install'); },
    downgradeClient: function () { return invoke('downgrade_client'); },
    setUpdateChannel: function (channel) { return invoke('set_update_channel', { channel: channel }); },
    getUpdateChannel: function () { return invoke('get_update_channel'); },
    getUpdateStatus: function () { return invoke('get_update_status'); },
    getNextUpdateCheckAt: function () { return invoke('get_next_update_check_at'); },
    setVoiceDebugConsoleEnabled: function (enabled) {
      return invoke('set_voice_debug_console_enabled', { enabled: !!enabled });
    },
    voiceDebugLog: function (entry) { return invoke('voice_debug_log', { entry: orNull(entry) }); },
    clientDebugLog: function (entry) { return invoke('client_debug_log', { entry: orNull(entry) }); },
    captureTestDebugEnabled: function () { return true; },
    getDebugLogPaths: function () { return invoke('get_debug_log_paths'); },
    getAppMetrics: function () { return invoke('get_app_metrics'); },
    getOpenOnStartup: function () { return invoke('get_open_on_startup'); },
    setOpenOnStartup: function (enabled) { return invoke('set_open_on_startup', { enabled: !!enabled }); },
    getMinimizeToTray: function () { return invoke('get_minimize_to_tray'); },
    setMinimizeToTray: function (enabled) { return invoke('set_minimize_to_tray', { enabled: !!enabled }); },
    fixScreenshareFirewallRule: function () { return invoke('fix_screenshare_firewall_rule'); },
    onScreenshareFirewallRuleStatus: makeListener('screenshare-firewall-rule-status'),
    getOpenLinksInApp: function () { return invoke('get_open_links_in_app'); },
    setOpenLinksInApp: function (enabled) { return invoke('set_open_links_in_app', { enabled: !!enabled }); },
    getScreenShareVideoEncoding: function () { return invoke('get_screen_share_video_encoding'); },
    setScreenShareVideoEncoding: function (config) {
      return invoke('set_screen_share_video_encoding', { config: orNull(config) });
    },
    getGameActivityState: function () { return invoke('get_game_activity_state'); },
    setGameActivityEnabled: function (enabled) { return invoke('set_game_activity_enabled', { enabled: !!enabled }); },
    invalidateGameActivityCatalog: function () { return invoke('invalidate_game_activity_catalog'); },
    quitApp: function () { return invoke('quit_app'); },
    installUpdate: function () { return invoke('install_update'); },
    openExternal: function (url) { return invoke('open_external_url', { url: url }); },
    openPasskeyWindow: function (url) { return invoke('open_passkey_window', { url: url }); },
    onUpdateStatus: makeListener('app-update-status'),
    obsOverlaySetEnabled: function (enabled, port) {
      return invoke('obs_overlay_set_enabled', { enabled: !!enabled, port: orNull(port) });
    },
    obsOverlayUpdateState: function (state) { return invoke('obs_overlay_update_state', { overlayState: orNull(state) }); },
    embedLoginOpen: function (platform) { return invoke('embed_login_open', { platform: platform }); },
    embedLoginStatus: function (platform) { return invoke('embed_login_status', { platform: platform }); },
    embedLoginLogout: function (platform) { return invoke('embed_login_logout', { platform: platform }); },
    theaterYouTubeCookieOpen: function () { return invoke('theater_youtube_cookie_open'); },
    theaterYouTubeCookieStatus: function () { return invoke('theater_youtube_cookie_status'); },
    theaterYouTubeCookieExport: function () { return invoke('theater_youtube_cookie_export'); },
    theaterYouTubeCookieClear: function () { return invoke('theater_youtube_cookie_clear'); },
    onGameActivityState: makeListener('game-activity-state'),
    setWindowFullscreen: function (fullscreen) { return invoke('set_window_fullscreen', { fullscreen: !!fullscreen }); },
    getWindowFullscreen: function () { return invoke('get_window_fullscreen'); },
    onWindowFullscreenChanged: makeListener('window-fullscreen-changed')
  };
})();
