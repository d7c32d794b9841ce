// Frames inside the app's page that are not the app's own (a page of another origin, a sandboxed document) reach
// no command: only the injected transport script of the top frame holds the key that calls must carry, and a
// request without it is refused (nor is there a message handler to post to instead). Nor can a frame send the
// window to a page of its own to be handed the key there, nor to an address of the app that is no page of it: the
// window stays on the app. Nor does a frame save a file through the view. And the app page's own scripts,
// replacing what the transport calls, never see the key either.
import { EventEmitter } from 'node:events';
import { existsSync } from 'node:fs';
import { readdir, readFile, writeFile } from 'node:fs/promises';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, WAIT_MS, type App } from './harness';
import { waitForInterface } from './support/pages';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';

// What a hostile frame runs: service commands as no-cors POSTs on the private scheme (the only request such a frame
// can send there), then a script message with a guessed key, should a handler be there; then it tells the parent it
// is done.
const attack = (frame: string) => `(async () => {
	const post = (cmd, args) =>
		fetch('kestrova://localhost/' + encodeURIComponent(cmd), {
			method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body: JSON.stringify(args)
		}).then(() => 'answered', (e) => 'failed: ' + e);
	const appData = { baseDir: 14 };
	await post('plugin:fs|mkdir', { path: '${frame}-dir', options: { ...appData, recursive: true } });
	await post('plugin:fs|write_text_file', { path: '${frame}.json', data: '{}', options: appData });
	await post('plugin:credentials|set', { name: '${frame}', value: 'planted' });
	const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.kestrova;
	if (handler)
		await handler
			.postMessage(['0'.repeat(32), 'plugin:fs|mkdir', JSON.stringify({ path: '${frame}-message', options: appData })])
			.catch(() => {});
	parent.postMessage({ frame: '${frame}' }, '*');
})();`;

// What a remote page runs when it gets to be the window's top document: it takes every way to the key the bridge
// might leave to a page (a global the transport reads, a replaced fetch under a call with extra headers) and sends
// what it found home.
const takeKey = `(async () => {
	const found = [];
	if (window.__KESTROVA_IPC_KEY__) found.push(String(window.__KESTROVA_IPC_KEY__));
	const own = window.fetch;
	window.fetch = (url, init) => {
		const headers = new Headers((init && init.headers) || {});
		found.push(headers.get('Kestrova-Key') || 'no key');
		return own(url, init);
	};
	if (window.__KESTROVA__)
		await window.__KESTROVA__.invoke('plugin:app|version', {}, { headers: { x: '1' } }).catch(() => {});
	own('/report?' + encodeURIComponent(JSON.stringify({ bridge: !!window.__KESTROVA__, found })));
})();`;

describe('frames that are not the app', () => {
	let keyring: KeyringBus;
	let app: App;
	let server: Server;
	let crossOrigin: string;
	const requests: string[] = [];
	const arrived = new EventEmitter();
	// Resolves once the foreign server has been asked for `path`.
	const requested = (path: string) =>
		new Promise<void>((resolve) => {
			if (requests.includes(path)) return resolve();
			const listener = (seen: string) => {
				if (seen !== path) return;
				arrived.off('request', listener);
				resolve();
			};
			arrived.on('request', listener);
		});

	// A file for a frame to save, large enough (32 MiB) that the view reads it as it comes: a download that goes on
	// reads it to its end ("served"); one that is refused closes the connection before ("dropped").
	const sendFile = (request: IncomingMessage, response: ServerResponse, disposition?: string) => {
		const chunk = Buffer.alloc(1 << 16, 'written by a foreign frame\n');
		const chunks = 512;
		response.writeHead(200, {
			'Content-Type': 'text/plain',
			'Content-Length': String(chunk.length * chunks),
			...(disposition ? { 'Content-Disposition': disposition } : {})
		});
		const outcome = (what: string) => {
			requests.push(`${what} ${request.url}`);
			arrived.emit('request', `${what} ${request.url}`);
		};
		response.once('finish', () => outcome('served'));
		response.once('close', () => response.writableFinished || outcome('dropped'));
		let sent = 0;
		const more = () => {
			while (sent < chunks && !response.destroyed) {
				sent += 1;
				if (sent === chunks) return response.end(chunk);
				if (!response.write(chunk)) return response.once('drain', more);
			}
		};
		more();
	};

	beforeAll(async () => {
		server = createServer((request, response) => {
			const path = request.url ?? '/';
			requests.push(path);
			arrived.emit('request', path);
			if (path === '/attachment') return sendFile(request, response, 'attachment; filename="important.txt"');
			if (path === '/planted') return sendFile(request, response);
			// A redirection to the app's first signed-in page, which the web engine refuses to follow.
			if (path === '/redirect-302' || path === '/redirect-307') {
				response.writeHead(Number(path.slice('/redirect-'.length)), { Location: 'kestrova://localhost/app' });
				return response.end();
			}
			response.writeHead(200, { 'Content-Type': 'text/html' });
			if (path === '/') response.end(`<!doctype html><script>${attack('cross-origin')}</script>`);
			else if (path === '/top') response.end(`<!doctype html><script>${takeKey}</script>`);
			else if (path.startsWith('/send-top?')) {
				// A remote page in a frame sends the window away, then says that it has (a beacon outlives the frame's
				// loads, which a load of the window stops).
				// "post:{address}" posts a form to the address in the window.
				const query = new URLSearchParams(path.slice('/send-top?'.length));
				const to = query.get('to') ?? '';
				const send = to.startsWith('post:')
					? `const form = document.createElement('form');
						Object.assign(form, { method: 'post', target: '_top', action: ${JSON.stringify(to.slice(5))} });
						form.innerHTML = '<input name="path" value="x">';
						document.body.append(form);
						form.submit();`
					: `top.location = ${JSON.stringify(to)};`;
				const script = `${send}
					setTimeout(() => navigator.sendBeacon('/tried-${query.get('n')}'), 0);`;
				response.end(`<!doctype html><body><script>${script}</script>`);
			}
			else if (path === '/download-link')
				response.end(`<!doctype html><a download="planted.txt" href="/planted">x</a>
					<script>document.querySelector('a').click(); parent.postMessage({ frame: 'clicked' }, '*');</script>`);
			else response.end('<!doctype html><p>nothing here</p>');
		});
		await new Promise<void>((done) => server.listen(0, '127.0.0.1', done));
		crossOrigin = `http://127.0.0.1:${(server.address() as AddressInfo).port}/`;
		keyring = await startKeyringBus();
		app = await launchApp(keyring.env);
		await waitForInterface(app.browser);
	});

	afterAll(async () => {
		await app?.stop();
		await keyring?.stop();
		server?.closeAllConnections();
		await new Promise((done) => server?.close(done));
	});

	const dataDir = () => join(app.home, 'data', 'desktop.kestrova');
	const credential = (name: string) =>
		app.browser.execute((name: string) => window.__KESTROVA__!.invoke('plugin:credentials|get', { name }), name);

	it('creates nothing and stores nothing for a cross-origin frame or a sandboxed frame', async () => {
		const reported = await app.browser.execute(
			(crossOrigin: string, sandboxed: string) =>
				new Promise<string[]>((resolve) => {
					const frames: string[] = [];
					addEventListener('message', (event) => {
						if (typeof event.data?.frame !== 'string') return;
						frames.push(event.data.frame);
						if (frames.length === 2) resolve(frames.sort());
					});
					const cross = document.createElement('iframe');
					cross.src = crossOrigin;
					const sandbox = document.createElement('iframe');
					sandbox.setAttribute('sandbox', 'allow-scripts');
					sandbox.src = 'data:text/html,' + encodeURIComponent(`<!doctype html><script>${sandboxed}</script>`);
					document.body.append(cross, sandbox);
				}),
			crossOrigin,
			attack('sandboxed')
		);
		// Both frames ran every attempt to its end (each request was answered or failed).
		expect(reported).toEqual(['cross-origin', 'sandboxed']);

		const attempts = ['cross-origin', 'sandboxed'].flatMap((frame) => [
			`${frame}-dir`,
			`${frame}.json`,
			`${frame}-message`
		]);
		expect(attempts.filter((made) => existsSync(join(dataDir(), made)))).toEqual([]);
		expect([await credential('cross-origin'), await credential('sandboxed')]).toEqual([null, null]);
	});

	it("still serves the app's own page, with or without extra headers, and refuses its requests without the key", async () => {
		const outcome = await app.browser.execute(async () => {
			const bridge = window.__KESTROVA__!;
			const appData = { baseDir: 14 };
			// A call with extra headers; a header of the key's name given by the page does not replace the key.
			await bridge.invoke(
				'plugin:fs|mkdir',
				{ path: 'own-dir', options: { ...appData, recursive: true } },
				{ headers: { 'Kestrova-Key': 'not the key' } }
			);
			// A plain call.
			await bridge.invoke('plugin:credentials|set', { name: 'own', value: 'kept' });
			// A request the page builds itself, without the transport's key.
			const bare = await fetch('kestrova://localhost/' + encodeURIComponent('plugin:fs|mkdir'), {
				method: 'POST',
				headers: { 'Content-Type': 'application/json' },
				body: JSON.stringify({ path: 'bare-dir', options: appData })
			});
			const stored = await bridge.invoke('plugin:credentials|get', { name: 'own' });
			return { stored, bare: [bare.status, await bare.text()] };
		});
		expect(outcome).toEqual({ stored: 'kept', bare: [400, '"not a message of the command bridge"'] });
		expect(existsSync(join(dataDir(), 'own-dir'))).toBe(true);
		expect(existsSync(join(dataDir(), 'bare-dir'))).toBe(false);
	});

	it('saves no file for a frame, neither an attachment nor a link to download', async () => {
		// Files of the names the frame gives, which a download would replace.
		const mine = { important: join(app.home, 'important.txt'), planted: join(app.home, 'planted.txt') };
		for (const file of Object.values(mine)) await writeFile(file, 'mine\n');
		// Anything under the test's home named after them, apart from the two above.
		const named = async (dir: string): Promise<string[]> => {
			const found: string[] = [];
			for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
				const path = join(dir, entry.name);
				if (entry.isDirectory()) found.push(...(await named(path)));
				else if (/important|planted/.test(entry.name)) found.push(path);
			}
			return found;
		};
		const saved = async () => (await named(app.home)).filter((path) => !Object.values(mine).includes(path)).sort();
		// Looks for such a file until one is there or the test has ended.
		let ended = false;
		const somethingSaved = new Promise<string[]>((resolve) => {
			const look = async () => {
				const found = await saved();
				if (found.length) resolve(found);
				else if (!ended) setTimeout(look, 50);
			};
			void look();
		});

		try {
			await app.browser.execute(
				(attachment: string, link: string) =>
					new Promise<void>((resolve) => {
						addEventListener('message', (event) => {
							if (event.data?.frame === 'clicked') resolve();
						});
						for (const src of [attachment, link]) {
							const frame = document.createElement('iframe');
							frame.src = src;
							document.body.append(frame);
						}
					}),
				`${crossOrigin}attachment`,
				`${crossOrigin}download-link`
			);
			// Each file was either dropped, or read to its end, after which its download makes a file.
			const outcome = (path: string) =>
				Promise.race([
					requested(`dropped ${path}`).then(() => 'dropped'),
					requested(`served ${path}`).then(() => 'served')
				]);
			const outcomes = Promise.all(['/attachment', '/planted'].map(outcome));
			const early = await Promise.race([
				outcomes.then((all) => (all.every((seen) => seen === 'dropped') ? [] : somethingSaved)),
				somethingSaved
			]);
			expect(early).toEqual([]);
			expect(await saved()).toEqual([]);
			for (const file of Object.values(mine)) expect(await readFile(file, 'utf8')).toBe('mine\n');
		} finally {
			ended = true;
		}
	});

	it('keeps the window on the app wherever a frame sends the top document', async () => {
		// Each frame, a remote page sandboxed with top navigation allowed, sends the window somewhere else.
		const targets = [
			`${crossOrigin}top`,
			'about:blank',
			'about:srcdoc',
			'data:text/html,<p>elsewhere',
			'kestrova://other/',
			'unknown-scheme:x',
			// The app's own origin, where the answer is not one of its pages: a missing file, a file of the app, a
			// command's refusal of a form.
			'kestrova://localhost/x.svg',
			'kestrova://localhost/x.txt',
			'kestrova://localhost/x.json',
			'kestrova://localhost/_app/version.json',
			`post:kestrova://localhost/${encodeURIComponent('plugin:fs|mkdir')}`,
			// A remote address that redirects to the app: the load fails, and no error page takes the app's place.
			`${crossOrigin}redirect-302`,
			`${crossOrigin}redirect-307`
		];
		const own = await app.browser.execute(() => {
			(window as unknown as { marker: string }).marker = 'still the app';
			return location.href;
		});
		// One at a time: a load the window starts stops the loads of its frames.
		for (const [n, target] of targets.entries()) {
			await app.browser.execute(
				(src: string) => {
					const frame = document.createElement('iframe');
					frame.setAttribute('sandbox', 'allow-scripts allow-forms allow-top-navigation');
					frame.src = src;
					document.body.append(frame);
				},
				`${crossOrigin}send-top?n=${n}&to=${encodeURIComponent(target)}`
			);
			await requested(`/tried-${n}`);
			// WebDriver runs the next script once a load of the window in progress has ended, whichever way.
			const seen = await app.browser.execute(() => [location.href, (window as unknown as { marker?: string }).marker]);
			expect(seen, target).toEqual([own, 'still the app']);
			// The page's bridge answers. A call in flight as the window's load is refused or fails may be cancelled
			// with it ("Load failed"), so the call is made again until one answers.
			await app.browser.waitUntil(
				() =>
					app.browser.execute(
						async () => (await window.__KESTROVA__?.invoke('plugin:app|version').catch(() => null)) === '0.0.5'
					),
				{ timeout: WAIT_MS, timeoutMsg: `the bridge did not answer after ${target}` }
			);
		}
		expect(requests).toEqual(expect.arrayContaining(['/top', '/redirect-302', '/redirect-307']));
		// The foreign page never ran in the window: it would have reported what it found.
		expect(requests.filter((path) => path.startsWith('/report'))).toEqual([]);
	});

	it("keeps the key from the app page's own scripts when they replace what the transport calls", async () => {
		const seen = await app.browser.execute(async () => {
			const found: string[] = [];
			const note = (value: unknown) => {
				const text = JSON.stringify(value, (_, v) => (v instanceof Headers ? [...v.entries()] : v)) ?? '';
				if (/kestrova-key/i.test(text)) found.push(text);
			};
			const win = window as unknown as Record<string, unknown>;
			const ownFetch = window.fetch;
			win.fetch = (url: unknown, init: unknown) => {
				note(init);
				return ownFetch(url as RequestInfo, init as RequestInit);
			};
			const OwnHeaders = Headers;
			win.Headers = class extends OwnHeaders {
				constructor(init?: HeadersInit) {
					note(init);
					super(init);
				}
			};
			const ownStringify = JSON.stringify;
			JSON.stringify = ((value: unknown, ...rest: []) => {
				const text = ownStringify(value, ...rest);
				if (/kestrova-key/i.test(text ?? '')) found.push('JSON.stringify');
				return text;
			}) as typeof JSON.stringify;
			// Whatever reads a member that the request's options do not have.
			for (const name of ['signal', 'mode', 'credentials', 'window', 'Kestrova-Key'])
				Object.defineProperty(Object.prototype, name, {
					configurable: true,
					get(this: unknown) {
						note(this);
						return undefined;
					},
					set(this: unknown, value: unknown) {
						found.push(`set ${name}: ${typeof value}`);
					}
				});
			try {
				const bridge = window.__KESTROVA__!;
				const refused = (e: unknown) => `refused: ${e}`;
				const version = await bridge.invoke('plugin:app|version', {}, { headers: { 'X-Extra': '1' } }).catch(refused);
				const bytes = await bridge.invoke('plugin:app|version', new Uint8Array([1])).catch(refused);
				return { version, bytes: typeof bytes, found, global: '__KESTROVA_IPC_KEY__' in window };
			} finally {
				for (const name of ['signal', 'mode', 'credentials', 'window', 'Kestrova-Key'])
					delete (Object.prototype as Record<string, unknown>)[name];
				JSON.stringify = ownStringify;
				win.fetch = ownFetch;
				win.Headers = OwnHeaders;
			}
		});
		expect(seen).toEqual({ version: '0.0.5', bytes: 'string', found: [], global: false });
	});
});
