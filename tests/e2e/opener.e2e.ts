// Links with target "_blank" to web addresses open in the default browser, through the host's URL opener; other
// links are left to the page. The desktop's default browser is a stand-in that writes each address it is given to
// a file.
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, WAIT_MS, type App } from './harness';

// XDG data and configuration directories naming "fake-browser.desktop" as the program for http and https.
async function fakeBrowser(): Promise<{ dir: string; opened: string }> {
	const dir = await mkdtemp(join(tmpdir(), 'kestrova-browser-'));
	const opened = join(dir, 'opened');
	const record = join(dir, 'record');
	await writeFile(record, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
	await chmod(record, 0o755);
	await mkdir(join(dir, 'share', 'applications'), { recursive: true });
	await writeFile(
		join(dir, 'share', 'applications', 'fake-browser.desktop'),
		[
			'[Desktop Entry]',
			'Type=Application',
			'Name=Fake Browser',
			`Exec=${record} %u`,
			'MimeType=x-scheme-handler/http;x-scheme-handler/https;',
			''
		].join('\n')
	);
	await mkdir(join(dir, 'config'), { recursive: true });
	await writeFile(
		join(dir, 'config', 'mimeapps.list'),
		'[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n'
	);
	return { dir, opened };
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const guide = 'https://docs.kestrova.localhost/guide?step=1';
const second = 'http://docs.kestrova.localhost/second';
const signInPage = 'kestrova://localhost/login';

describe('the link script', () => {
	let app: App;
	let browser: { dir: string; opened: string };

	// The addresses the stand-in browser has been given so far, once there are `count` of them.
	async function openedAddresses(count: number): Promise<string[]> {
		for (let waited = 0; waited < WAIT_MS; waited += 100) {
			const lines = (await readFile(browser.opened, 'utf8').catch(() => '')).split('\n').filter(Boolean);
			if (lines.length >= count) return lines;
			await sleep(100);
		}
		throw new Error(`the browser was not given ${count} addresses`);
	}

	beforeAll(async () => {
		browser = await fakeBrowser();
		app = await launchApp({
			// In front of the system's directories, which the toolkit needs for its own files.
			XDG_DATA_DIRS: `${join(browser.dir, 'share')}:${process.env.XDG_DATA_DIRS || '/usr/local/share:/usr/share'}`,
			XDG_CONFIG_DIRS: `${join(browser.dir, 'config')}:${process.env.XDG_CONFIG_DIRS || '/etc/xdg'}`
		});
		await app.browser.waitUntil(async () => app.browser.execute(() => !document.body.classList.contains('loading')), {
			timeout: WAIT_MS,
			timeoutMsg: 'the interface did not mount'
		});
		// Nobody is signed in: the start page goes on to the sign-in page, where the links are tried.
		await app.browser.waitUntil(async () => (await app.browser.execute(() => location.href)) === signInPage, {
			timeout: WAIT_MS,
			timeoutMsg: 'the start page did not go on to the sign-in page'
		});
		// Links of every kind, on top of the interface where a click reaches them.
		await app.browser.execute(() => {
			const box = document.createElement('div');
			box.style.cssText = 'position:fixed;top:0;left:0;z-index:2147483647;background:#fff;padding:8px';
			box.innerHTML = [
				'<a id="blank" target="_blank" href="https://docs.kestrova.localhost/guide?step=1"><span id="inner">guide</span></a>',
				'<a id="same" href="https://docs.kestrova.localhost/same-window">same window</a>',
				'<a id="local" target="_blank" href="kestrova://localhost/elsewhere">local</a>',
				'<a id="file" target="_blank" href="file:///etc/hostname">file</a>',
				'<a id="second" target="_blank" href="http://docs.kestrova.localhost/second">second</a>'
			].join(' ');
			document.body.prepend(box);
			// The page keeps the same-window link from navigating; the link script must still leave it alone.
			document.getElementById('same')!.addEventListener('click', (event) => event.preventDefault());
			// Every address the page asks the host to open, recorded as the call leaves the page.
			const transport = window.__KESTROVA_IPC__!;
			const asked: string[] = [];
			(window as unknown as { openCalls: string[] }).openCalls = asked;
			window.__KESTROVA_IPC__ = (message: unknown) => {
				const call = message as { cmd: string; payload: string };
				if (call.cmd === 'plugin:shell|open') asked.push(JSON.parse(call.payload).path);
				transport(message);
			};
		});
	});

	afterAll(async () => {
		await app?.stop();
		if (browser) await rm(browser.dir, { recursive: true, force: true });
	});

	it('opens a target="_blank" web link in the default browser, also when a child of the link is clicked', async () => {
		await app.browser.$('#inner').click();
		expect(await openedAddresses(1)).toEqual([guide]);
		expect(await app.browser.execute(() => location.href)).toBe(signInPage);
	});

	it('leaves links without target "_blank" and links to other schemes alone', async () => {
		for (const id of ['#same', '#local', '#file']) await app.browser.$(id).click();
		await app.browser.$('#second').click();
		expect(await openedAddresses(2)).toEqual([guide, second]);
		// The script asks the host at the moment of the click, so by now every click has had its say.
		expect(await app.browser.execute(() => (window as unknown as { openCalls: string[] }).openCalls)).toEqual([
			guide,
			second
		]);
		expect(await app.browser.execute(() => location.href)).toBe(signInPage);
	});

	it('refuses to open anything but web, mail and phone addresses when asked directly', async () => {
		const outcome = await app.browser.execute(() =>
			window.__KESTROVA__!.invoke('plugin:shell|open', { path: 'file:///etc/hostname' }).then(
				() => 'opened',
				(rejection: unknown) => rejection
			)
		);
		expect(outcome).toBe('"not allowed to open file:///etc/hostname: only http, https, mailto and tel addresses are opened"');
	});
});
