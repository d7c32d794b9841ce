// One HTTPS server on loopback for every remote service, chosen by the Host header: "{store}.{domain}:PORT" is a
// shop (Storefront API at /api/2024-01/graphql.json, Admin API at /admin/api/2023-10/graphql.json) and
// "webflow.{domain}:PORT" the Webflow Data API under /v2. Certificates come from a test authority made at start,
// one per host name on demand. Faults can be injected, and every request is recorded for the tests (in memory only).
import { createServer, type Server } from 'node:https';
import type { IncomingHttpHeaders, IncomingMessage, ServerResponse } from 'node:http';
import { createSecureContext, type SecureContext } from 'node:tls';
import type { AddressInfo, Socket } from 'node:net';
import { adminRequest } from './admin';
import { makeTestAuthority, type TestAuthority } from './certs';
import { demoFixture, type Fixture } from './fixture';
import { shopState, storefrontRequest, type ShopState } from './storefront';
import { itemsOf, webflowRequest, webflowState, type WebflowOptions, type WebflowState } from './webflow';

export interface FakeOptions {
	/** What the services serve; a deep copy is kept. Default: the demo fixture. */
	fixture?: Fixture;
	/** Default: any free port. */
	port?: number;
	/** Hosts are "{store}.{domain}" and "webflow.{domain}". Default "localhost". */
	domain?: string;
	webflow?: WebflowOptions;
	/** Reuse an authority (for example one whose file a process was already told to trust). */
	authority?: TestAuthority;
}

/** A switch that makes matching requests fail. */
export interface Fault {
	/** Host name without the port, or a pattern for it. Default: any host. */
	host?: string | RegExp;
	method?: string;
	/** Path (with query) or a pattern for it. Default: any path. */
	path?: string | RegExp;
	/** How many requests it applies to. Default: every one. */
	times?: number;
	/** Wait this long before the rest of the fault (or the normal answer). */
	delayMs?: number;
	/** Hold the request until this settles, then go on with the rest of the fault (or the normal answer). */
	until?: Promise<unknown>;
	/** Close the connection without an answer. */
	reset?: boolean;
	/** Answer with this status (and body, headers) instead of the service. */
	status?: number;
	body?: string | object;
	headers?: Record<string, string>;
	/** Answer 200 with a body that is not JSON. */
	malformed?: boolean;
	/** Let the service act on the request, then never answer it (the connection stays open until close). */
	answerLost?: boolean;
	/** Let the service act on the request, then answer with the fault's status, body and headers in place of its own. */
	afterWrite?: boolean;
}

export interface RecordedRequest {
	host: string;
	method: string;
	path: string;
	headers: IncomingHttpHeaders;
	body: string;
}

export interface Fakes {
	port: number;
	domain: string;
	/** The build setting `shopDomain` that points the app at these shops: "{domain}:{port}". */
	shopDomain: string;
	/** The build setting `webflowApiBase`. */
	webflowApiBase: string;
	/** The authority's certificate: give it to the host as SSL_CERT_FILE. */
	caFile: string;
	authority: TestAuthority;
	/** The live state: shops and Webflow sites as changed by the requests so far. */
	fixture: Fixture;
	shop(store: string): ShopState;
	webflow: WebflowState;
	/** Items of a Webflow collection, as created and updated so far. */
	items(collectionId: string): ReturnType<typeof itemsOf>;
	requests: RecordedRequest[];
	injectFault(fault: Fault): void;
	clearFaults(): void;
	/** The app's build settings for these fakes (KESTROVA_* names), tokens of the account shop included. */
	buildSettings(accountStore?: string): Record<string, string>;
	close(): Promise<void>;
}

function readBody(request: IncomingMessage): Promise<string> {
	return new Promise((done, fail) => {
		const chunks: Buffer[] = [];
		request.on('data', (chunk: Buffer) => chunks.push(chunk));
		request.on('end', () => done(Buffer.concat(chunks).toString('utf8')));
		request.on('error', fail);
	});
}

function send(response: ServerResponse, status: number, body: unknown, headers: Record<string, string> = {}): void {
	const text = typeof body === 'string' ? body : JSON.stringify(body);
	const type = typeof body === 'string' ? 'text/plain; charset=utf-8' : 'application/json; charset=utf-8';
	response.writeHead(status, { 'content-type': type, 'content-length': Buffer.byteLength(text), ...headers });
	response.end(text);
}

const matches = (pattern: string | RegExp | undefined, value: string) =>
	pattern === undefined || (typeof pattern === 'string' ? pattern === value : pattern.test(value));

// A held answer never keeps the process alive once the tests are done with it.
const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms).unref());

export async function startFakes(options: FakeOptions = {}): Promise<Fakes> {
	const domain = options.domain ?? 'localhost';
	const fixture = structuredClone(options.fixture ?? demoFixture());
	// An authority made here goes with the fakes; a given one stays for its owner.
	const authority = options.authority ?? (await makeTestAuthority());
	const ownAuthority = options.authority ? undefined : authority;
	const shops = new Map(Object.entries(fixture.shops).map(([store, shop]) => [store, shopState(store, shop)]));
	const webflow = webflowState(fixture.webflow, options.webflow);
	const requests: RecordedRequest[] = [];
	const faults: Fault[] = [];
	const sockets = new Set<Socket>();

	const contexts = new Map<string, Promise<SecureContext>>();
	const contextFor = (name: string) => {
		let context = contexts.get(name);
		if (!context) {
			context = authority.issue([name]).then((pair) => createSecureContext(pair));
			contexts.set(name, context);
		}
		return context;
	};
	const fallback = await authority.issue(['localhost', '127.0.0.1']);

	async function answer(request: IncomingMessage, response: ServerResponse): Promise<void> {
		const host = (request.headers.host ?? '').replace(/:\d+$/, '');
		const method = request.method ?? 'GET';
		const path = request.url ?? '/';
		const body = await readBody(request);
		requests.push({ host, method, path, headers: request.headers, body });

		const fault = faults.find(
			(f) => (f.times ?? 1) > 0 && matches(f.host, host) && matches(f.path, path) && (!f.method || f.method === method)
		);
		if (fault) {
			if (fault.times !== undefined) fault.times--;
			if (fault.delayMs) await sleep(fault.delayMs);
			if (fault.until) await fault.until.catch(() => {});
			if (fault.reset) {
				request.socket.destroy();
				return;
			}
			if (fault.malformed) return send(response, 200, '{"truncated": ', { 'content-type': 'application/json' });
			if (fault.status !== undefined && !fault.afterWrite) {
				return send(response, fault.status, fault.body ?? '', fault.headers);
			}
		}

		if (host === `webflow.${domain}`) {
			const result = webflowRequest(webflow, { method, path, authorization: request.headers.authorization, body });
			if (fault?.answerLost) return;
			if (fault?.afterWrite) return send(response, fault.status ?? 500, fault.body ?? '', fault.headers);
			return send(response, result.status, result.body, result.headers);
		}
		const shop = host.endsWith(`.${domain}`) ? shops.get(host.slice(0, -domain.length - 1)) : undefined;
		if (!shop) return send(response, 404, 'Not Found');
		if (method !== 'POST') return send(response, 405, 'Method Not Allowed');
		let graphqlRequest: Record<string, unknown>;
		try {
			graphqlRequest = JSON.parse(body) as Record<string, unknown>;
		} catch {
			return send(response, 400, { errors: { query: 'Required parameter missing or invalid' } });
		}
		if (path === '/api/2024-01/graphql.json') {
			if (request.headers['x-shopify-storefront-access-token'] !== shop.fixture.storefrontToken) {
				return send(response, 401, { errors: [{ message: '', extensions: { code: 'UNAUTHORIZED' } }] });
			}
			return send(response, 200, await storefrontRequest(shop, graphqlRequest));
		}
		if (path === '/admin/api/2023-10/graphql.json') {
			const token = request.headers['x-shopify-access-token'];
			if (!shop.fixture.adminToken || token !== shop.fixture.adminToken) {
				return send(response, 401, {
					errors: '[API] Invalid API key or access token (unrecognized login or wrong password)'
				});
			}
			return send(response, 200, await adminRequest(shop, graphqlRequest));
		}
		return send(response, 404, 'Not Found');
	}

	const server: Server = createServer(
		{
			...fallback,
			SNICallback: (name, done) => {
				contextFor(name).then(
					(context) => done(null, context),
					(error: Error) => done(error)
				);
			}
		},
		(request, response) => {
			answer(request, response).catch((error: unknown) => {
				if (!response.headersSent) send(response, 500, { message: String(error) });
			});
		}
	);
	server.on('connection', (socket: Socket) => {
		sockets.add(socket);
		socket.on('close', () => sockets.delete(socket));
	});
	await new Promise<void>((done, fail) => {
		server.once('error', fail);
		server.listen(options.port ?? 0, '127.0.0.1', () => done());
	});
	const port = (server.address() as AddressInfo).port;

	return {
		port,
		domain,
		shopDomain: `${domain}:${port}`,
		webflowApiBase: `https://webflow.${domain}:${port}/v2`,
		caFile: authority.caFile,
		authority,
		fixture,
		shop(store) {
			const shop = shops.get(store);
			if (!shop) throw new Error(`no shop ${store} in the fixture`);
			return shop;
		},
		webflow,
		items: (collectionId) => itemsOf(webflow, collectionId),
		requests,
		injectFault: (fault) => void faults.push({ ...fault }),
		clearFaults: () => void faults.splice(0),
		buildSettings(accountStore = 'kestrova-app') {
			const account = fixture.shops[accountStore];
			return {
				KESTROVA_ACCOUNT_SHOP_STORE: accountStore,
				KESTROVA_ACCOUNT_STOREFRONT_TOKEN: account?.storefrontToken ?? '',
				KESTROVA_ACCOUNT_ADMIN_TOKEN: account?.adminToken ?? '',
				KESTROVA_SHOP_DOMAIN: `${domain}:${port}`,
				KESTROVA_WEBFLOW_API_BASE: `https://webflow.${domain}:${port}/v2`
			};
		},
		async close() {
			await new Promise<void>((done) => {
				for (const socket of sockets) socket.destroy();
				server.close(() => done());
			});
			await ownAuthority?.remove();
		}
	};
}
