// Unit tests start with the HTTP and socket libraries in place, as a signed-in
// page has them: clients made at import are the library's own, and the socket
// registry connects at once.
import { loadHttp } from '../http';
import { loadSockets } from '../../realtime/socketRegistry';

await Promise.all([loadHttp(), loadSockets()]);
