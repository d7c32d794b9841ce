// Starts the real executable under WebKitWebDriver, with HOME and the XDG directories in a fresh temporary
// folder, and hands back a webdriverio session on its window.
import { execFile } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { WAIT_MS } from '../support/waits';
import { startSessionBus, type SessionBus } from './session-bus';
import { endProcessesOf, removeHome, startUnderDriver, type Browser, type DriverSession } from './support/driver';
import { shellWriteWhole, waitForFile } from './support/files';

export type { Browser };

export const executable = resolve(process.env.KESTROVA_EXE ?? 'out/kestrova-desktop-syncer');
export const artifacts = resolve(process.env.KESTROVA_ARTIFACTS ?? 'test-artifacts');

export { WAIT_MS };

export interface App {
	browser: Browser;
	home: string;
	/** The environment the executable was started with (home, XDG folders, session bus). */
	env: Record<string, string>;
	/** Saves what the display shows of the window as test-artifacts/{name}.png. */
	screenshot(name: string): Promise<string>;
	/** Resolves with the process's exit status once it has ended. */
	exitStatus(timeoutMs?: number): Promise<number>;
	/** Ends the session, the driver and the app's process (whether the driver still knows it or not). */
	stop(): Promise<void>;
}

export interface LaunchOptions {
	/** The executable to start (default: the one under test). */
	executable?: string;
}

export async function launchApp(env: Record<string, string> = {}, options: LaunchOptions = {}): Promise<App> {
	const home = await mkdtemp(join(tmpdir(), 'kestrova-e2e-'));
	for (const dir of ['data', 'config', 'cache', 'runtime']) await mkdir(join(home, dir), { recursive: true });
	await chmod(join(home, 'runtime'), 0o700);

	// The driver starts the binary itself; a wrapper records the app's pid and exit status for the tests.
	const statusFile = join(home, 'exit-status');
	const pidFile = join(home, 'app-pid');
	const wrapper = join(home, 'launch.sh');
	await writeFile(
		wrapper,
		[
			'#!/bin/sh',
			`"${options.executable ?? executable}" "$@" &`,
			'pid=$!',
			shellWriteWhole('$pid', pidFile),
			'wait $pid',
			shellWriteWhole('$?', statusFile),
			''
		].join('\n')
	);
	await chmod(wrapper, 0o755);

	// Every start gets a session bus: the caller's, or a private one, so that suites running side by side never
	// meet each other's instance there (the app hands a second start over to the instance on its bus).
	let ownBus: SessionBus | undefined;
	if (!('DBUS_SESSION_BUS_ADDRESS' in env)) {
		ownBus = await startSessionBus();
		env = { DBUS_SESSION_BUS_ADDRESS: ownBus.address, NO_AT_BRIDGE: '1', ...env };
	}
	const appEnv: Record<string, string> = {
		...(process.env as Record<string, string>),
		HOME: home,
		XDG_DATA_HOME: join(home, 'data'),
		XDG_CONFIG_HOME: join(home, 'config'),
		XDG_CACHE_HOME: join(home, 'cache'),
		XDG_RUNTIME_DIR: join(home, 'runtime'),
		KESTROVA_CONSOLE: '1',
		...env
	};
	let session: DriverSession | undefined;
	const stopDriver = async () => {
		await session?.end();
		// A process the driver no longer knows (the app after a restart) would outlive the test, and with it the
		// test runner's output pipes that it inherited: end it, and wait until it is gone.
		const pid = Number(await readFile(pidFile, 'utf8').catch(() => ''));
		if (pid > 0) await endProcessesOf(home, pid);
		await ownBus?.stop();
		await removeHome(home);
	};
	try {
		session = await startUnderDriver({ binary: wrapper, env: appEnv, output: 'inherit', logLevel: 'warn' });
		const { browser } = session;
		return {
			browser,
			home,
			env: appEnv,
			screenshot: (name) => screenshot(browser, name),
			async exitStatus(timeoutMs = WAIT_MS) {
				return Number((await waitForFile(statusFile, timeoutMs, 'the application did not end')).trim());
			},
			stop: stopDriver
		};
	} catch (error) {
		await stopDriver();
		throw error;
	}
}

// WebDriver snapshots of a composited WebKitGTK view come out blank under Xvfb, so the picture is taken from the
// X display itself (ImageMagick's import), cut to the window.
async function screenshot(browser: Browser, name: string): Promise<string> {
	await mkdir(artifacts, { recursive: true });
	const file = join(artifacts, `${name}.png`);
	const box = await browser.execute(async () => {
		// Let the page paint what it has just rendered.
		await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
		await new Promise((done) => setTimeout(done, 500));
		const bridge = window.__KESTROVA__!;
		const label = bridge.metadata.currentWindow.label;
		const [position, size] = await Promise.all([
			bridge.invoke('plugin:window|outer_position', { label }),
			bridge.invoke('plugin:window|outer_size', { label })
		]);
		return { ...(position as { x: number; y: number }), ...(size as { width: number; height: number }) };
	});
	const crop = `${box.width}x${box.height}+${box.x}+${box.y}`;
	await new Promise<void>((done, fail) =>
		execFile('import', ['-window', 'root', '-crop', crop, file], (error) => (error ? fail(error) : done()))
	);
	return file;
}

/**
 * Waits until the window shows a new document with its bridge: loaded whole, without the window property `marker`
 * that the document before set as it left.
 */
export function waitForNewDocument(browser: Browser, marker: string, timeout = WAIT_MS): Promise<true | void> {
	return browser.waitUntil(
		async () =>
			browser.execute(
				(name: string) =>
					document.readyState === 'complete' && !(name in window) && typeof window.__KESTROVA_IPC__ === 'function',
				marker
			),
		{ timeout, timeoutMsg: 'the page did not load again' }
	);
}
