// Links to web addresses open in the default browser, through the host's URL opener, and so does window.open: the
// window itself only ever shows the app. Links the page handles itself, and links to other schemes, are left to the
// page. The desktop's default browser is a stand-in that writes each address it is given to a file.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, WAIT_MS, type App } from './harness';
import { waitForInterface } from './support/pages';
import { fakeBrowser, type FakeBrowser } from './support/fake-browser';

const guide = 'https://docs.kestrova.localhost/guide?step=1';
const second = 'http://docs.kestrova.localhost/second';
const plain = 'https://docs.kestrova.localhost/plain';
const popup = 'https://docs.kestrova.localhost/popup';
const signInPage = 'kestrova://localhost/login';

describe('the link script', () => {
	let app: App;
	let browser: FakeBrowser;
	const openedAddresses = (count: number) => browser.addresses(count);

	beforeAll(async () => {
		browser = await fakeBrowser();
		app = await launchApp(browser.env);
		await waitForInterface(app.browser);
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
				'<a id="second" target="_blank" href="http://docs.kestrova.localhost/second">second</a>',
				'<a id="plain" href="https://docs.kestrova.localhost/plain">plain</a>',
				'<button id="popup" onclick="window.open(\'https://docs.kestrova.localhost/popup\')">popup</button>',
				'<button id="local-popup" onclick="window.open(\'kestrova://localhost/elsewhere\')">local popup</button>'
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
		await browser?.remove();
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

	it('opens a web link into the window, and window.open of a web address, in the default browser instead', async () => {
		await app.browser.$('#popup').click();
		await app.browser.$('#plain').click();
		await app.browser.$('#local-popup').click();
		// Two programs started side by side may write in either order; the refused one is never among them.
		expect((await openedAddresses(4)).sort()).toEqual([guide, second, plain, popup].sort());
		expect(await app.browser.execute(() => location.href)).toBe(signInPage);
		// The link went through the link script; window.open went to the host directly.
		expect(await app.browser.execute(() => (window as unknown as { openCalls: string[] }).openCalls)).toEqual([
			guide,
			second,
			plain
		]);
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
