// One app at a time: a second start on the same session bus hands over to the running instance, which shows its
// window (hidden or not) with the page as it was; the second process ends with status 0. A running instance that
// does not answer (stopped) makes the second start give up with a word on standard error and a failure status.
// Without a session bus every start runs on its own.
import { spawn, type ChildProcess } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { join } from 'node:path';
import { afterEach, describe, expect, it } from 'vitest';
import { executable, launchApp, type App } from './harness';
import { waitForInterface } from './support/pages';

const visible = (app: App) =>
	app.browser.execute(() => window.__KESTROVA__!.invoke('plugin:window|is_visible', { label: 'main' }));

const started: ChildProcess[] = [];

// Starts the executable as a user would (no WebDriver) and resolves with its exit status and what it wrote to
// standard error.
function startAgainWithError(env: Record<string, string>): Promise<{ status: number | null; stderr: string }> {
	const child = spawn(executable, [], { env, stdio: ['ignore', 'inherit', 'pipe'] });
	started.push(child);
	let stderr = '';
	child.stderr!.on('data', (chunk: Buffer) => {
		stderr += chunk.toString();
		process.stderr.write(chunk);
	});
	return new Promise((done, fail) => {
		child.once('error', fail);
		child.once('close', (status) => done({ status, stderr }));
	});
}

const startAgain = async (env: Record<string, string>) => (await startAgainWithError(env)).status;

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

	it('gives up with a clear word and a failure status when the running instance does not answer', async () => {
		app = await launchApp();
		await waitForInterface(app.browser);
		const pid = Number(await readFile(join(app.home, 'app-pid'), 'utf8'));
		process.kill(pid, 'SIGSTOP');
		try {
			const second = await startAgainWithError(app.env);
			expect(second.status).not.toBe(0);
			expect(second.stderr).toMatch(/another instance .* is running but does not answer/);
		} finally {
			process.kill(pid, 'SIGCONT');
		}
		// The first one goes on as before, and a start now hands over to it again.
		expect(await startAgain(app.env)).toBe(0);
		expect(await visible(app)).toBe(true);
	});

	it('starts without a session bus', async () => {
		app = await launchApp({ DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/kestrova-e2e-bus', NO_AT_BRIDGE: '1' });
		await waitForInterface(app.browser);
		expect(await visible(app)).toBe(true);
	});
});
