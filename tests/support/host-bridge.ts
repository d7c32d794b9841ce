// The real host's commands for the web interface's modules in Node: starts kestrova-bridge-server (the host's
// dispatcher and window-free services on a loopback port) with HOME and the XDG directories in a fresh temporary
// folder, and makes a page-like `window` that runs the host's own injected bridge script, with a transport that
// posts each call to the server as the page's transport does on the private scheme. Host-to-page messages
// (channels) are fetched by polling and handed to the bridge's `receive`, as the host's evaluated script does.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdir, mkdtemp, readFile, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';

export interface HostBridge {
	/** The temporary HOME. */
	home: string;
	/** The application's data directory (the file commands' base directory AppData). */
	appData: string;
	/** Names of the commands sent so far, in order. */
	commands: string[];
	/**
	 * Ends the host process at once, as when the app is killed (SIGKILL) or quits (its input closed), and leaves its
	 * HOME in place for a fresh host (`home` of the options). Calls still in flight fail.
	 */
	end(how: 'killed' | 'quit'): Promise<void>;
	stop(): Promise<void>;
}

export interface HostBridgeOptions {
	/** Certificate authority the host's HTTP service trusts (SSL_CERT_FILE). */
	caFile?: string;
	env?: Record<string, string>;
	/** The HOME of an earlier host that was ended, to go on with its data; made afresh when absent. */
	home?: string;
}

interface PageMessage {
	cmd: string;
	callback: number;
	error: number;
	payload: string | ArrayBuffer | ArrayBufferView | number[];
	options?: { headers?: HeadersInit };
}

type Page = Record<string, unknown> & { __KESTROVA__?: { receive(id: number, number: number): void } };

const APP_IDENTIFIER = 'desktop.kestrova';
const BRIDGE_SCRIPT = resolve(import.meta.dirname, '../../host/src/bridge/js/bridge.js');

function serverPath(): string {
	const path = process.env.KESTROVA_BRIDGE_SERVER;
	if (!path) throw new Error('KESTROVA_BRIDGE_SERVER must name the kestrova-bridge-server executable');
	return path;
}

async function waitForPort(server: ChildProcess): Promise<number> {
	const lines = createInterface({ input: server.stdout! });
	return new Promise((done, fail) => {
		server.once('exit', (code) => fail(new Error(`kestrova-bridge-server ended with ${code}`)));
		lines.on('line', (line) => {
			const match = /^listening (\d+)$/.exec(line);
			if (match) done(Number(match[1]));
		});
	});
}

/** Starts the server and installs the page globals (`window`); `stop` removes both. */
export async function startHostBridge(options: HostBridgeOptions = {}): Promise<HostBridge> {
	const home = options.home ?? (await mkdtemp(join(tmpdir(), 'kestrova-host-')));
	const dirs = { XDG_DATA_HOME: 'data', XDG_CONFIG_HOME: 'config', XDG_CACHE_HOME: 'cache' };
	for (const dir of Object.values(dirs)) await mkdir(join(home, dir), { recursive: true });
	const env: Record<string, string> = { ...(process.env as Record<string, string>), HOME: home, ...options.env };
	for (const [name, dir] of Object.entries(dirs)) env[name] = join(home, dir);
	if (options.caFile) env.SSL_CERT_FILE = options.caFile;

	const server = spawn(serverPath(), [], { env, stdio: ['pipe', 'pipe', 'inherit'] });
	const port = await waitForPort(server);
	const endpoint = `http://127.0.0.1:${port}`;
	const commands: string[] = [];
	let inFlight = 0;
	let drained = () => {};

	const page: Page = {
		crypto: globalThis.crypto,
		console,
		__KESTROVA_INIT__: {
			metadata: {
				currentWindow: { label: 'main' },
				currentWebview: { windowLabel: 'main', label: 'main' },
				windows: [{ label: 'main' }],
				webviews: [{ windowLabel: 'main', label: 'main' }]
			},
			path: { sep: '/', delimiter: ':' }
		}
	};

	// As the window's transport does: the bridge finds the call's callback by its number.
	function deliver(id: number, value: unknown): void {
		(page.__KESTROVA__ as unknown as { reply(id: number, value: unknown): void }).reply(id, value);
	}

	// The transport: one POST per call, the reply to the call's callback numbers.
	page.__KESTROVA_IPC__ = (message: PageMessage) => {
		commands.push(message.cmd);
		const headers: Record<string, string> = {
			'Content-Type': typeof message.payload === 'string' ? 'application/json' : 'application/octet-stream',
			'Kestrova-Callback': String(message.callback),
			'Kestrova-Error': String(message.error)
		};
		for (const [name, value] of new Headers(message.options?.headers ?? {})) headers[name] = value;
		const body = Array.isArray(message.payload)
			? new Uint8Array(message.payload)
			: (message.payload as BodyInit);
		inFlight++;
		fetch(`${endpoint}/${encodeURIComponent(message.cmd)}`, { method: 'POST', body, headers })
			.finally(() => {
				if (--inFlight === 0) drained();
			})
			.then(async (response) => {
				const type = response.headers.get('Content-Type') ?? '';
				const value = !response.ok
					? await response.text()
					: type.startsWith('application/json')
						? await response.json()
						: await response.arrayBuffer();
				deliver(response.ok ? message.callback : message.error, value);
			})
			.catch((error: unknown) => deliver(message.error, JSON.stringify(String(error))));
	};

	// The host's own page script, run against the page object as its `window`.
	const script = await readFile(BRIDGE_SCRIPT, 'utf8');
	new Function('window', script)(page);
	const globals = globalThis as { window?: unknown };
	globals.window = page;

	const poller = setInterval(() => {
		fetch(`${endpoint}/__kestrova_poll`, { method: 'POST' })
			.then((response) => response.json() as Promise<[number, number][]>)
			.then((pending) => {
				for (const [id, number] of pending) page.__KESTROVA__?.receive(id, number);
			})
			.catch(() => undefined);
	}, 20);

	const exited = new Promise((done) => server.once('exit', done));
	return {
		home,
		appData: join(env.XDG_DATA_HOME!, APP_IDENTIFIER),
		commands,
		async end(how) {
			if (how === 'killed') server.kill('SIGKILL');
			else server.stdin?.end();
			await exited;
			clearInterval(poller);
		},
		async stop() {
			// Steps the modules started without waiting for them still finish against the host.
			if (inFlight > 0) await new Promise<void>((done) => (drained = done));
			clearInterval(poller);
			if (globals.window === page) delete globals.window;
			server.stdin?.end();
			await exited;
			await rm(home, { recursive: true, force: true });
		}
	};
}
