// Frames inside the app's page that are not the app's own (a page of another origin, a sandboxed document) reach
// no command on either transport: only the injected transport script of the top frame holds the key that calls
// must carry, and a request without it is refused like a script message without it.
import { existsSync } from 'node:fs';
import { createServer, type Server } from 'node:http';
import type { AddressInfo } from 'node:net';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import { waitForInterface } from './support/pages';
import { startKeyringBus, type KeyringBus } from './support/keyring-bus';

// What a hostile frame runs: service commands as no-cors POSTs on the private scheme (the only request such a frame
// can send there), then a script message with a guessed key; then it tells the parent it is done.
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

describe('frames that are not the app', () => {
	let keyring: KeyringBus;
	let app: App;
	let server: Server;
	let crossOrigin: string;

	beforeAll(async () => {
		server = createServer((_, response) => {
			response.writeHead(200, { 'Content-Type': 'text/html' });
			response.end(`<!doctype html><script>${attack('cross-origin')}</script>`);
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
					sandbox.srcdoc = `<!doctype html><script>${sandboxed}</script>`;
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

	it("still serves the app's own page on both transports, and refuses its requests without the key", async () => {
		const outcome = await app.browser.execute(async () => {
			const bridge = window.__KESTROVA__!;
			const appData = { baseDir: 14 };
			// A request on the private scheme (extra headers take that transport); a header of the key's name given by
			// the page does not replace the key.
			await bridge.invoke(
				'plugin:fs|mkdir',
				{ path: 'own-dir', options: { ...appData, recursive: true } },
				{ headers: { 'Kestrova-Key': 'not the key' } }
			);
			// A script message.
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
});
