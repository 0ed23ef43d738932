// Puts the peer-connection layer in place of the engine's missing WebRTC
// interfaces. It does so only inside the desktop program (its bridge is there)
// and only where the engine has no RTCPeerConnection: everywhere else the
// engine's own interfaces stay untouched.
import { followMediaElements } from './audioBridge';
import { type Endpoint, type EndpointSource, setSocketFactory } from './link';
import { installMicrophone } from './microphone';
import { nativeSocketFactory } from './nativeSocket';
import {
  configurePeerConnections,
  DataChannel,
  IceCandidate,
  PeerConnection,
  peerConnections,
  RtpReceiver,
  RtpSender,
  RtpTransceiver,
  SessionDescription,
} from './peerConnection';

interface KevraBridge {
  core?: { invoke?: (command: string, args: Record<string, unknown>) => Promise<unknown> };
}

function readEndpoint(reply: unknown): Endpoint {
  const record = (reply ?? {}) as Record<string, unknown>;
  if (typeof record.url !== 'string' || typeof record.secret !== 'string') {
    throw new Error(typeof record.message === 'string' ? record.message : 'The media service is unavailable.');
  }
  return { url: record.url, secret: record.secret, microphone: record.microphone !== false };
}

export function installPeerConnectionLayer(scope: typeof globalThis = globalThis): boolean {
  const target = scope as unknown as Record<string, unknown>;
  if (typeof target.RTCPeerConnection === 'function') return false;
  const invoke = (target.__KEVRA__ as KevraBridge | undefined)?.core?.invoke;
  if (typeof invoke !== 'function') return false;

  let endpoint: Promise<Endpoint> | null = null;
  let last: string | null = null;
  const endpoints: EndpointSource = (fresh) => {
      if (fresh || !endpoint) {
        // a fresh one is asked for when the last address refused the connection: the service there ended
        endpoint = invoke('media_endpoint', fresh && last ? { refused: last } : {})
          .then(readEndpoint)
          .then((found) => {
            last = found.url;
            return found;
          });
        endpoint.catch(() => {
          endpoint = null;
        });
      }
      return endpoint;
  };
  // the web process's own sockets where it offers them: frames then skip the engine's network process
  const sockets = nativeSocketFactory(scope);
  if (sockets) setSocketFactory(sockets);
  configurePeerConnections({ endpoints });
  const devices = (scope.navigator as Navigator | undefined)?.mediaDevices;
  if (devices && typeof devices.getUserMedia === 'function') {
    installMicrophone(devices, endpoints, async () => (await endpoints(false)).microphone !== false);
  }
  const globals: Record<string, unknown> = {
    RTCPeerConnection: PeerConnection,
    RTCSessionDescription: SessionDescription,
    RTCIceCandidate: IceCandidate,
    RTCRtpSender: RtpSender,
    RTCRtpReceiver: RtpReceiver,
    RTCRtpTransceiver: RtpTransceiver,
    RTCDataChannel: DataChannel,
  };
  followMediaElements();
  // what the layer holds, for a look from outside (the desktop tests' diagnostics)
  Object.defineProperty(scope, '__vantoriaPeerConnections', { get: peerConnections, configurable: true });
  for (const [name, value] of Object.entries(globals)) {
    if (typeof target[name] !== 'function') {
      Object.defineProperty(scope, name, { value, configurable: true, writable: true });
    }
  }
  return true;
}
