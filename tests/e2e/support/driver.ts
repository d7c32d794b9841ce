// A program started under WebKitWebDriver, the way the end-to-end tests and the shell benchmark both start one: the
// driver on a free loopback port, a webdriverio session on the program, and the end of both, with the processes the
// program left behind and its home folder.
import { spawn, type ChildProcess } from 'node:child_process';
import { once } from 'node:events';
import { readdir, readFile, rm } from 'node:fs/promises';
import { remote } from 'webdriverio';
import { freePort } from '../../support/free-port';
import { WAIT_MS } from '../../support/waits';

export type Browser = Awaited<ReturnType<typeof remote>>;

export interface DriverOptions {
	/** What the driver starts: the executable, or a wrapper script that starts it. */
	binary: string;
	/** The environment of the driver, which the program inherits. */
	env: NodeJS.ProcessEnv;
	/** Where the driver's own output goes. */
	output: 'ignore' | 'inherit';
	logLevel: 'warn' | 'error';
	/**
	 * How long a script run in the page (`execute`, `executeAsync`) may take before the driver gives up on it; the
	 * driver's own default is 30 s. The client's requests wait at least that long, and are never sent twice.
	 */
	scriptTimeoutMs?: number;
}

export interface DriverSession {
	browser: Browser;
	/** Ends the session and the driver, and resolves once the driver has gone. */
	end(): Promise<void>;
}

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));

const ended = (child: ChildProcess) =>
	child.exitCode !== null || child.signalCode !== null ? Promise.resolve() : once(child, 'exit').then(() => {});

async function waitForDriver(port: number, driver: ChildProcess): Promise<void> {
	let spawnError: Error | null = null;
	driver.once('error', (error) => (spawnError = error));
	for (const start = Date.now(); ; await sleep(50)) {
		if (spawnError) throw new Error(`WebKitWebDriver did not start: ${(spawnError as Error).message}`);
		if (driver.exitCode !== null || driver.signalCode !== null) {
			throw new Error(`WebKitWebDriver ended with ${driver.exitCode ?? driver.signalCode}`);
		}
		try {
			if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) return;
		} catch {
			// not listening yet
		}
		if (Date.now() - start > WAIT_MS) throw new Error(`WebKitWebDriver did not answer on port ${port}`);
	}
}

/** Starts the driver and, through it, `options.binary`; a failure on the way leaves no driver behind. */
export async function startUnderDriver(options: DriverOptions): Promise<DriverSession> {
	const port = await freePort();
	const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
		env: options.env,
		stdio: ['ignore', options.output, options.output]
	});
	const endDriver = async () => {
		driver.kill();
		await ended(driver);
	};
	try {
		await waitForDriver(port, driver);
		const script = options.scriptTimeoutMs;
		const browser = await remote({
			hostname: '127.0.0.1',
			port,
			path: '/',
			logLevel: options.logLevel,
			waitforTimeout: WAIT_MS,
			...(script === undefined ? {} : { connectionRetryTimeout: script + WAIT_MS, connectionRetryCount: 0 }),
			capabilities: {
				'webkitgtk:browserOptions': { binary: options.binary, args: [] },
				...(script === undefined ? {} : { timeouts: { script } })
			} as WebdriverIO.Capabilities
		});
		return {
			browser,
			async end() {
				await browser.deleteSession().catch(() => {});
				await endDriver();
			}
		};
	} catch (error) {
		await endDriver();
		throw error;
	}
}

/** One line of the process table: "pid (name) state ppid ..." in `/proc/{pid}/stat`. */
export interface ProcessEntry {
	pid: number;
	ppid: number;
	/** The state letter: "Z" for a zombie. */
	state: string;
	name: string;
}

/** Every process of the machine, read from `/proc`. */
export async function processTable(): Promise<ProcessEntry[]> {
	const table: ProcessEntry[] = [];
	for (const entry of await readdir('/proc')) {
		if (!/^\d+$/.test(entry)) continue;
		const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
		if (!stat) continue;
		// The name may hold spaces and parentheses, so the fields are read after the last ")".
		const nameEnd = stat.lastIndexOf(')');
		const [state = '', ppid] = stat.slice(nameEnd + 2).split(' ');
		table.push({ pid: Number(entry), ppid: Number(ppid), state, name: stat.slice(stat.indexOf('(') + 1, nameEnd) });
	}
	return table;
}

/** The live processes started with `HOME=home` (a program run in that home, and the helpers it started). */
async function processesOf(home: string): Promise<number[]> {
	const found: number[] = [];
	for (const entry of await readdir('/proc')) {
		if (!/^\d+$/.test(entry)) continue;
		const environment = await readFile(`/proc/${entry}/environ`, 'latin1').catch(() => '');
		if (environment.split('\0').includes(`HOME=${home}`)) found.push(Number(entry));
	}
	return found;
}

/**
 * Ends what still runs of a program started with `HOME=home` (only the process `pid` when given, or else every
 * process of that home), and resolves once it has gone: asked to end first, killed when it has not after WAIT_MS.
 */
export async function endProcessesOf(home: string, pid?: number): Promise<void> {
	const left = async () => (await processesOf(home)).filter((p) => pid === undefined || p === pid);
	const signal = (pids: number[], name: NodeJS.Signals) => {
		for (const p of pids) {
			try {
				process.kill(p, name);
			} catch {
				// already gone
			}
		}
	};
	signal(await left(), 'SIGTERM');
	for (const start = Date.now(); ; await sleep(50)) {
		const pids = await left();
		if (pids.length === 0) return;
		if (Date.now() - start > WAIT_MS) signal(pids, 'SIGKILL');
	}
}

/** Removes a program's home folder; a process that is still ending may write a last file, so it retries a little. */
export const removeHome = (home: string) => rm(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
