// The Linux form of the standard menu bar: its shortcuts, typed on the real display (xdotool), end the process.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { launchApp, type App, type Browser } from './harness';
import { waitForInterface } from './support/pages';

const run = promisify(execFile);

/** Puts the pointer over the app's window: no window manager runs under Xvfb, so the keyboard goes there. */
async function pointAtWindow(browser: Browser): Promise<void> {
	const box = await browser.execute(async () => {
		const invoke = window.__KESTROVA__!.invoke;
		const [position, size] = await Promise.all([
			invoke('plugin:window|outer_position', { label: 'main' }),
			invoke('plugin:window|outer_size', { label: 'main' })
		]);
		return { ...(position as { x: number; y: number }), ...(size as { width: number; height: number }) };
	});
	await run('xdotool', ['mousemove', String(box.x + box.width / 2), String(box.y + box.height / 2)]);
}

describe.each([
	['Ctrl+W closes the window', 'ctrl+w'],
	['Ctrl+Q quits', 'ctrl+q']
])('%s', (_name, keys) => {
	let app: App | undefined;

	afterEach(async () => {
		await app?.stop();
	});

	it('and the process ends with status 0', async () => {
		app = await launchApp();
		const { browser } = app;
		await waitForInterface(browser);
		await pointAtWindow(browser);
		await run('xdotool', ['key', keys]);
		expect(await app.exitStatus()).toBe(0);
	});
});

// The window has no browser navigation: none of the usual keys or mouse buttons for back, forward or reload moves
// it or reloads its page, inside a text field or not.
describe('browser navigation keys and buttons', () => {
	let app: App | undefined;

	afterEach(async () => {
		await app?.stop();
	});

	it('neither go back, go forward nor reload', async () => {
		app = await launchApp();
		const { browser } = app;
		await waitForInterface(browser);
		// Two documents of the app in the history, so that there is somewhere to go back to.
		const second = 'kestrova://localhost/login?second';
		await browser.execute((url: string) => location.assign(url), second);
		await browser.waitUntil(async () => (await browser.execute(() => location.href)) === second);
		await waitForInterface(browser);
		await browser.execute(() => {
			const marked = window as unknown as { marker: string; sentinel: Promise<void> };
			marked.marker = 'this page';
			// A key typed after the others tells the test that they have all been handled.
			marked.sentinel = new Promise((done) =>
				addEventListener('keydown', (event) => event.key === 'F12' && done(), { capture: true })
			);
		});
		await pointAtWindow(browser);
		await run('xdotool', ['click', '8', 'click', '9']);
		for (const keys of ['alt+Left', 'alt+Right', 'BackSpace', 'shift+BackSpace', 'F5', 'ctrl+r', 'ctrl+shift+r',
			'XF86Back', 'XF86Forward', 'XF86Reload', 'alt+Home', 'Escape', 'F12'])
			await run('xdotool', ['key', keys]);
		await browser.execute(() => (window as unknown as { sentinel: Promise<void> }).sentinel);
		// WebDriver runs a script once a load of the window in progress has ended.
		expect(await browser.execute(() => [location.href, (window as unknown as { marker?: string }).marker])).toEqual([
			second,
			'this page'
		]);
	});
});
