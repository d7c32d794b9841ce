// The window, the page bridge, where WebKit keeps its data, and the end of the process, through the real executable.
import { existsSync } from 'node:fs';
import { readdir } from 'node:fs/promises';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { launchApp, waitForNewDocument, WAIT_MS, type App } from './harness';
import { waitForInterface, waitForPath } from './support/pages';

// Every file below `dir`, as paths relative to it.
async function filesUnder(dir: string, prefix = ''): Promise<string[]> {
	const found: string[] = [];
	for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
		const path = join(prefix, entry.name);
		if (entry.isDirectory()) found.push(...(await filesUnder(join(dir, entry.name), path)));
		else found.push(path);
	}
	return found;
}

// Not "error": WebDriver clients take a returned object with that key for a protocol error.
type Outcome = { ok: true; value: unknown } | { ok: false; rejection: unknown };

describe('the desktop shell', () => {
	let app: App;

	beforeAll(async () => {
		app = await launchApp();
		await waitForInterface(app.browser);
	});

	afterAll(async () => {
		await app?.stop();
	});

	// Runs one command in the page and reports how its promise settled.
	const call = (cmd: string, args?: Record<string, unknown>) =>
		app.browser.execute(
			(cmd: string, args: Record<string, unknown> | undefined) =>
				window.__KESTROVA__!.invoke(cmd, args).then(
					(value: unknown): Outcome => ({ ok: true, value }),
					(rejection: unknown): Outcome => ({ ok: false, rejection })
				),
			cmd,
			args
		);

	it('loads the interface from the private origin into an undecorated 800 x 600 window', async () => {
		const page = await app.browser.execute(() => ({
			href: location.href,
			width: window.innerWidth,
			height: window.innerHeight,
			labels: window.__KESTROVA__!.metadata.currentWindow.label
		}));
		// The start page may already have gone on to the sign-in page.
		expect(page).toEqual({
			href: expect.stringMatching(/^kestrova:\/\/localhost\/(login)?$/),
			width: 800,
			height: 600,
			labels: 'main'
		});
		expect(await call('plugin:window|inner_size', { label: 'main' })).toEqual({
			ok: true,
			value: { width: 800, height: 600 }
		});
		expect(await call('plugin:window|is_decorated', { label: 'main' })).toEqual({ ok: true, value: false });
		expect(await call('plugin:window|is_resizable', { label: 'main' })).toEqual({ ok: true, value: false });
		expect(await call('plugin:window|is_maximizable', { label: 'main' })).toEqual({ ok: true, value: true });
		expect(await call('plugin:window|title', { label: 'main' })).toEqual({
			ok: true,
			value: 'Kestrova Desktop Syncer'
		});
		expect(await call('plugin:app|version')).toEqual({ ok: true, value: '0.0.5' });
		expect(await call('plugin:os|platform')).toEqual({ ok: true, value: 'linux' });

		// Centred on the screen.
		const monitor = (await call('plugin:window|primary_monitor')) as { ok: true; value: { size: { width: number; height: number } } };
		const screen = monitor.value.size;
		expect(await call('plugin:window|outer_position', { label: 'main' })).toEqual({
			ok: true,
			value: { x: Math.floor((screen.width - 800) / 2), y: Math.floor((screen.height - 600) / 2) }
		});

		await app.screenshot('shell-start');
	});

	it('answers greet, and refuses with the fixed texts as JSON strings', async () => {
		expect(await call('greet', { name: 'Ada' })).toEqual({
			ok: true,
			value: "Hello, Ada! You've been greeted from C++!"
		});
		expect(await call('greet', {})).toEqual({
			ok: false,
			rejection: '"invalid args `name` for command `greet`: command greet missing required key name"'
		});
		expect(await call('plugin:process|exit', { code: 3 })).toEqual({
			ok: false,
			rejection: '"Command plugin:process|exit not allowed by ACL"'
		});
		expect(await call('plugin:window|center', { label: 'main' })).toEqual({
			ok: false,
			rejection: '"Command plugin:window|center not allowed by ACL"'
		});
		expect(await call('Greet', { name: 'Ada' })).toEqual({ ok: false, rejection: '"Command Greet not found"' });
		// Names are compared whole: one that starts with a command's name and goes on after a NUL is not that command.
		expect(await call('greet\u0000junk', { name: 'Ada' })).toEqual({
			ok: false,
			rejection: '"Command greet\\u0000junk not found"'
		});
	});

	it('carries raw bytes both ways, with or without extra headers', async () => {
		// The write sends raw bytes (a request body with its arguments in headers); the read is a JSON call whose
		// answer is raw bytes. Every byte value, and the empty file.
		const result = await app.browser.execute(async () => {
			const bridge = window.__KESTROVA__!;
			const options = { baseDir: 14 }; // AppData
			const all = Uint8Array.from({ length: 256 }, (_, i) => i);
			const read = async (path: string) =>
				Array.from(new Uint8Array((await bridge.invoke('plugin:fs|read_file', { path, options })) as ArrayBuffer));
			await bridge.invoke('plugin:fs|mkdir', { path: 'bridge', options: { ...options, recursive: true } });
			for (const [path, bytes] of [['bridge/bytes.bin', all], ['bridge/empty.bin', new Uint8Array(0)]] as const)
				await bridge.invoke('plugin:fs|write_file', bytes, {
					headers: { path: encodeURIComponent(path), options: JSON.stringify(options) }
				});
			return { all: await read('bridge/bytes.bin'), empty: await read('bridge/empty.bin') };
		});
		expect(result).toEqual({ all: Array.from({ length: 256 }, (_, i) => i), empty: [] });
	});

	it('offers the page no message handler: every call is a request that carries the key', async () => {
		const outcome = await app.browser.execute(() => {
			const webkit = (window as unknown as { webkit?: { messageHandlers?: Record<string, unknown> } }).webkit;
			return { keyVisible: '__KESTROVA_IPC_KEY__' in window, handler: typeof webkit?.messageHandlers?.kestrova };
		});
		expect(outcome).toEqual({ keyVisible: false, handler: 'undefined' });
	});

	it('sends calls made before the transport exists once it is installed, in order', async () => {
		const replies = await app.browser.execute(() => {
			const transport = window.__KESTROVA_IPC__;
			delete window.__KESTROVA_IPC__;
			const calls = ['one', 'two', 'three'].map((name) => window.__KESTROVA__!.invoke('greet', { name }));
			setTimeout(() => {
				window.__KESTROVA_IPC__ = transport;
			}, 120);
			return Promise.all(calls);
		});
		expect(replies).toEqual(['one', 'two', 'three'].map((n) => `Hello, ${n}! You've been greeted from C++!`));
	});

	it('delivers host messages to the page callback, in the order they were sent', async () => {
		const received = await app.browser.execute(async () => {
			const bridge = window.__KESTROVA__!;
			const messages: unknown[] = [];
			const done = new Promise<void>((resolve) => {
				const handler = bridge.transformCallback((message: unknown) => {
					messages.push((message as { payload: unknown }).payload);
					if (messages.length === 5) resolve();
				});
				void bridge
					.invoke('plugin:event|listen', { event: 'ping', target: { kind: 'Any' }, handler })
					.then(async () => {
						for (let i = 1; i <= 5; i++) await bridge.invoke('plugin:event|emit', { event: 'ping', payload: i });
					});
			});
			await done;
			return messages;
		});
		expect(received).toEqual([1, 2, 3, 4, 5]);
	});

	it('ends the event listeners of a document with it: after reloads an event reaches the shown document alone', async () => {
		// Each document listens to "tick", then reloads the page.
		for (let reload = 0; reload < 3; reload++) {
			await app.browser.execute(async () => {
				const bridge = window.__KESTROVA__!;
				const handler = bridge.transformCallback(() => undefined);
				await bridge.invoke('plugin:event|listen', { event: 'tick', target: { kind: 'Any' }, handler });
				(window as unknown as { __reloading: boolean }).__reloading = true;
				setTimeout(() => location.reload(), 0);
			});
			await waitForNewDocument(app.browser, '__reloading');
		}
		// The shown document listens to "tick" and "done", and moves within itself (history and fragment) first: its
		// listeners stay. Every delivery makes the page fetch its message: the transport counts those fetches.
		const outcome = await app.browser.execute(async () => {
			const bridge = window.__KESTROVA__!;
			const transport = window.__KESTROVA_IPC__!;
			let fetches = 0;
			window.__KESTROVA_IPC__ = (message: unknown) => {
				if ((message as { cmd: string }).cmd === '__kestrova_channel__') fetches++;
				transport(message);
			};
			// Resolves once the host has the listener, with the message it will hear.
			const listen = async (event: string) => {
				let hear: (message: { payload: unknown }) => void = () => undefined;
				const heard = new Promise<{ payload: unknown }>((resolve) => (hear = resolve));
				const handler = bridge.transformCallback((message: unknown) => hear(message as { payload: unknown }));
				await bridge.invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler });
				return { heard };
			};
			const [tick, done] = await Promise.all([listen('tick'), listen('done')]);
			const shown = location.href;
			history.pushState(null, '', location.pathname + '?moved=1');
			location.hash = 'moved';
			await bridge.invoke('plugin:event|emit', { event: 'tick', payload: 'tock' });
			await bridge.invoke('plugin:event|emit', { event: 'done' });
			// Deliveries reach the page in the order they were sent: once "done" is heard, every "tick" has been.
			const [ticked] = await Promise.all([tick.heard, done.heard]);
			history.replaceState(history.state, '', shown);
			window.__KESTROVA_IPC__ = transport;
			return { tick: ticked.payload, fetches };
		});
		// The "tick" of this document and "done": nothing for the callbacks of the three documents before.
		expect(outcome).toEqual({ tick: 'tock', fetches: 2 });
	});

	it("serves the interface's illustrations as SVG images of their own", async () => {
		const names = ['new-site', 'scripts', 'error', 'diy', 'shopify-data', 'cloneables', 'reset'];
		const served = await app.browser.execute(
			(names: string[]) =>
				Promise.all(
					names.map(async (name) => {
						const response = await fetch(`/${name}.svg`);
						const text = await response.text();
						// An image of its own, not some other file under the same content type.
						const image = new DOMParser().parseFromString(text, 'image/svg+xml').documentElement;
						return { name, type: response.headers.get('content-type'), root: image.nodeName };
					})
				),
			names
		);
		expect(served).toEqual(names.map((name) => ({ name, type: 'image/svg+xml', root: 'svg' })));
	});

	it('shows the page of an address with a trailing slash, or the page its route leads to', async () => {
		// Nobody is signed in here: the signed-in pages lead to the sign-in page.
		for (const address of ['/login/', '/app/', '/app/site/', '/app/?q=1']) {
			await app.browser.execute((address: string) => {
				(window as unknown as { left?: boolean }).left = true;
				setTimeout(() => location.assign(address), 0);
			}, address);
			// The document of the address, no longer on its splash.
			await app.browser.waitUntil(
				() => app.browser.execute(() => !('left' in window) && !document.body.classList.contains('loading')),
				{ timeout: WAIT_MS, timeoutMsg: `the interface did not mount at ${address}` }
			);
			await waitForPath(app.browser, '/login');
			expect(await app.browser.$('#customer_login').isExisting(), address).toBe(true);
		}
	});

	// Not in folders named after the program: for an install under ~/.local, `$XDG_DATA_HOME/kestrova-desktop-syncer`
	// is the install's own resource folder.
	it("keeps WebKit's own data and cache in the app's data and cache folders", async () => {
		const data = join(app.home, 'data', 'desktop.kestrova', 'webkit');
		const cache = join(app.home, 'cache', 'desktop.kestrova', 'webkit');
		await vi.waitFor(
			async () => expect([...(await filesUnder(data)), ...(await filesUnder(cache))]).not.toEqual([]),
			{ timeout: WAIT_MS, interval: 100 }
		);
		for (const under of ['data', 'cache'])
			expect(existsSync(join(app.home, under, 'kestrova-desktop-syncer')), under).toBe(false);
	});

	it('ends the process with status 0 when the window closes', async () => {
		// The session ends with the window, so the driver may report the script as lost.
		await app.browser
			.execute(() => {
				void window.__KESTROVA__!.invoke('plugin:window|close', { label: 'main' });
			})
			.catch(() => {});
		expect(await app.exitStatus()).toBe(0);
	});
});
