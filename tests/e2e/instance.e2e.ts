// One app at a time: a second start on the same session bus hands over to the running instance, which shows its
// window (hidden or not) with the page as it was; the second process ends with status 0. Without a session bus
// every start runs on its own.
import { spawn, type ChildProcess } from 'node:child_process';
import { afterEach, describe, expect, it } from 'vitest';
import { executable, launchApp, type App } from './harness';
import { waitForInterface } from './support/pages';

const visible = (app: App) =>
	app.browser.execute(() => window.__KESTROVA__!.invoke('plugin:window|is_visible', { label: 'main' }));

const started: ChildProcess[] = [];

// Starts the executable as a user would (no WebDriver) and resolves with its exit status.
function startAgain(env: Record<string, string>): Promise<number | null> {
	const child = spawn(executable, [], { env, stdio: ['ignore', 'inherit', 'inherit'] });
	started.push(child);
	return new Promise((done, fail) => {
		child.once('error', fail);
		child.once('exit', (code) => done(code));
	});
}

describe('one app at a time', () => {
	let app: App | undefined;

	afterEach(async () => {
		// A start that did not hand over runs on: end it with the test.
		for (const child of started.splice(0)) if (child.exitCode === null && child.signalCode === null) child.kill();
		await app?.stop();
		app = undefined;
	});

	it('hands a second start over to the running instance, which shows its window', async () => {
		app = await launchApp();
		await waitForInterface(app.browser);
		await app.browser.execute(() => {
			(window as unknown as { firstPage: string }).firstPage = 'kept';
			return window.__KESTROVA__!.invoke('plugin:window|hide', { label: 'main' });
		});
		expect(await visible(app)).toBe(false);

		expect(await startAgain(app.env)).toBe(0);

		// The answer came after the window was shown: no waiting needed.
		expect(await visible(app)).toBe(true);
		expect(await app.browser.execute(() => (window as unknown as { firstPage?: string }).firstPage)).toBe('kept');
		// A third start finds the same instance.
		expect(await startAgain(app.env)).toBe(0);
		expect(await app.browser.execute(() => (window as unknown as { firstPage?: string }).firstPage)).toBe('kept');
	});

	it('starts without a session bus', async () => {
		app = await launchApp({ DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/kestrova-e2e-bus', NO_AT_BRIDGE: '1' });
		await waitForInterface(app.browser);
		expect(await visible(app)).toBe(true);
	});
});
