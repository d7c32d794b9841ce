// The Linux form of the standard menu bar: its shortcuts, typed on the real display (xdotool), end the process.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { afterEach, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import { waitForInterface } from './support/pages';

const run = promisify(execFile);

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
		const box = await browser.execute(async () => {
			const invoke = window.__KESTROVA__!.invoke;
			const [position, size] = await Promise.all([
				invoke('plugin:window|outer_position', { label: 'main' }),
				invoke('plugin:window|outer_size', { label: 'main' })
			]);
			return { ...(position as { x: number; y: number }), ...(size as { width: number; height: number }) };
		});
		// No window manager runs under Xvfb: the keyboard goes to the window under the pointer.
		await run('xdotool', ['mousemove', String(box.x + box.width / 2), String(box.y + box.height / 2)]);
		await run('xdotool', ['key', keys]);
		expect(await app.exitStatus()).toBe(0);
	});
});
