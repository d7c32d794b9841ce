// Starts the real executable under WebKitWebDriver, with HOME and the XDG directories in a fresh temporary
// folder, and hands back a webdriverio session on its window.
import { execFile, spawn, type ChildProcess } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { remote } from 'webdriverio';
import { freePort } from '../support/free-port';
import { startSessionBus, type SessionBus } from './session-bus';

export type Browser = Awaited<ReturnType<typeof remote>>;

export const executable = resolve(process.env.KESTROVA_EXE ?? 'out/kestrova-desktop-syncer');
export const artifacts = resolve(process.env.KESTROVA_ARTIFACTS ?? 'test-artifacts');

export interface App {
	browser: Browser;
	home: string;
	/** The environment the executable was started with (home, XDG folders, session bus). */
	env: Record<string, string>;
	/** Saves what the display shows of the window as test-artifacts/{name}.png. */
	screenshot(name: string): Promise<string>;
	/** Resolves with the process's exit status once it has ended. */
	exitStatus(timeoutMs?: number): Promise<number>;
	stop(): Promise<void>;
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function waitForDriver(port: number, driver: ChildProcess): Promise<void> {
	for (let i = 0; i < 100; i++) {
		if (driver.exitCode !== null) throw new Error(`WebKitWebDriver ended with ${driver.exitCode}`);
		try {
			const response = await fetch(`http://127.0.0.1:${port}/status`);
			if (response.ok) return;
		} catch {
			// not listening yet
		}
		await sleep(100);
	}
	throw new Error('WebKitWebDriver did not start');
}

export async function launchApp(env: Record<string, string> = {}): Promise<App> {
	const home = await mkdtemp(join(tmpdir(), 'kestrova-e2e-'));
	for (const dir of ['data', 'config', 'cache', 'runtime']) await mkdir(join(home, dir), { recursive: true });
	await chmod(join(home, 'runtime'), 0o700);

	// The driver starts the binary itself; a wrapper records the exit status for the tests.
	const statusFile = join(home, 'exit-status');
	const wrapper = join(home, 'launch.sh');
	await writeFile(wrapper, `#!/bin/sh\n"${executable}" "$@"\necho $? > "${statusFile}"\n`);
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
	const port = await freePort();
	const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
		env: appEnv,
		stdio: ['ignore', 'inherit', 'inherit']
	});
	try {
		await waitForDriver(port, driver);
		const browser = await remote({
			hostname: '127.0.0.1',
			port,
			path: '/',
			logLevel: 'warn',
			capabilities: { 'webkitgtk:browserOptions': { binary: wrapper, args: [] } } as WebdriverIO.Capabilities
		});
		return {
			browser,
			home,
			env: appEnv,
			screenshot: (name) => screenshot(browser, name),
			async exitStatus(timeoutMs = 10_000) {
				for (let waited = 0; waited < timeoutMs; waited += 100) {
					const text = await readFile(statusFile, 'utf8').catch(() => '');
					if (text.trim() !== '') return Number(text.trim());
					await sleep(100);
				}
				throw new Error('the application did not end');
			},
			async stop() {
				await browser.deleteSession().catch(() => {});
				driver.kill();
				await ownBus?.stop();
				// The ending app may still be writing its caches: retry the removal a little.
				await rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
			}
		};
	} catch (error) {
		driver.kill();
		await ownBus?.stop();
		await rm(home, { recursive: true, force: true });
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
