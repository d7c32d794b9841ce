// Benchmark of the shell against the floor of its stack (a bare WebKitGTK window with one static page).
// Run through tools/bench-shell.sh, which builds both and provides the display. Prints a Markdown table.
//
//   cold start   process start to the page's first contentful paint (median of RUNS starts)
//   memory       resident memory of the host process after load (its web and network processes apart)
//   executable   size of the stripped executable
//   round trip   invoke of a small JSON command: median and p99 over batches of 50 sequential calls (the
//                page clock ticks in whole milliseconds); calls per second with
//                32 calls in flight
//   largest file time to fetch the largest file of the interface from the asset table (median of 50)
import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { remote } from 'webdriverio';

const RUNS = Number(process.env.BENCH_RUNS ?? 7);
const app = resolve(process.argv[2] ?? 'out/kestrova-desktop-syncer');
const bare = resolve(process.argv[3] ?? 'out/kestrova-bench-bare');
const webBuild = resolve(process.argv[4] ?? 'build');

const sleep = (ms) => new Promise((done) => setTimeout(done, ms));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const percentile = (xs, p) => [...xs].sort((a, b) => a - b)[Math.min(xs.length - 1, Math.floor(xs.length * p))];

async function freePort() {
	return new Promise((done) => {
		const server = createServer();
		server.listen(0, '127.0.0.1', () => {
			const { port } = server.address();
			server.close(() => done(port));
		});
	});
}

// Waits until the driver answers on its port; when it ends or never answers, the run stops with one line.
async function waitForDriver(port, driver) {
	const fail = (why) => {
		driver.kill();
		console.error(`shell-bench: WebKitWebDriver ${why}`);
		process.exit(1);
	};
	let spawnError = null;
	driver.once('error', (error) => (spawnError = error));
	for (const start = Date.now(); ; await sleep(50)) {
		if (spawnError) fail(`did not start: ${spawnError.message}`);
		if (driver.exitCode !== null || driver.signalCode !== null) fail(`ended with ${driver.exitCode ?? driver.signalCode} before it answered`);
		try {
			if ((await fetch(`http://127.0.0.1:${port}/status`)).ok) return;
		} catch {
			// not listening yet
		}
		if (Date.now() - start > 60_000) fail(`did not answer on port ${port} within 60 s`);
	}
}

// Starts `binary` under WebKitWebDriver; the wrapper records the start time and pid, then execs the binary.
async function start(binary) {
	const home = await mkdtemp(join(tmpdir(), 'kestrova-bench-'));
	for (const dir of ['data', 'config', 'cache']) await mkdir(join(home, dir));
	const wrapper = join(home, 'launch.sh');
	await writeFile(wrapper, `#!/bin/sh\necho $$ > "${home}/pid"\ndate +%s%N > "${home}/started"\nexec "${binary}" "$@"\n`);
	await chmod(wrapper, 0o755);
	const port = await freePort();
	const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
		env: { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache') },
		stdio: 'ignore'
	});
	await waitForDriver(port, driver);
	const browser = await remote({
		hostname: '127.0.0.1',
		port,
		path: '/',
		logLevel: 'error',
		capabilities: { 'webkitgtk:browserOptions': { binary: wrapper, args: [] } }
	});
	const stop = async () => {
		await browser.deleteSession().catch(() => {});
		driver.kill();
		await rm(home, { recursive: true, force: true });
	};
	return { browser, home, stop };
}

// Milliseconds from process start to first contentful paint.
async function coldStart(binary) {
	const { browser, home, stop } = await start(binary);
	try {
		const paint = await browser.executeAsync((done) => {
			const find = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
			const poll = () => {
				const entry = find();
				if (entry) done(performance.timeOrigin + entry.startTime);
				else setTimeout(poll, 10);
			};
			poll();
		});
		const started = Number(await readFile(join(home, 'started'), 'utf8')) / 1e6;
		const pid = Number(await readFile(join(home, 'pid'), 'utf8'));
		await sleep(1000);
		const status = await readFile(`/proc/${pid}/status`, 'utf8');
		const rssKiB = Number(/VmRSS:\s+(\d+)/.exec(status)[1]);
		return { startMs: paint - started, rssMiB: rssKiB / 1024 };
	} finally {
		await stop();
	}
}

async function largestFile(dir) {
	let best = { path: '', size: 0 };
	for (const entry of await readdir(dir, { recursive: true, withFileTypes: true })) {
		if (!entry.isFile()) continue;
		const full = join(entry.parentPath ?? entry.path, entry.name);
		const { size } = await stat(full);
		if (size > best.size) best = { path: '/' + relative(dir, full), size };
	}
	return best;
}

async function bridgeFigures(largest) {
	const { browser, stop } = await start(app);
	try {
		await browser.waitUntil(() => browser.execute(() => !document.body.classList.contains('loading')), { timeout: 20000 });
		return await browser.executeAsync((path, done) => {
			const invoke = window.__KESTROVA__.invoke;
			(async () => {
				for (let i = 0; i < 200; i++) await invoke('plugin:app|version');
				// The page's clock ticks in whole milliseconds, so each sample is the mean of 50 sequential calls.
				const times = [];
				for (let i = 0; i < 100; i++) {
					const t0 = performance.now();
					for (let k = 0; k < 50; k++) await invoke('plugin:app|version');
					times.push((performance.now() - t0) / 50);
				}
				const total = 5000;
				let sent = 0;
				const t0 = performance.now();
				const worker = async () => {
					while (sent < total) {
						sent++;
						await invoke('plugin:app|version');
					}
				};
				await Promise.all(Array.from({ length: 32 }, worker));
				const perSecond = total / ((performance.now() - t0) / 1000);
				const assetTimes = [];
				for (let i = 0; i < 50; i++) {
					const a0 = performance.now();
					const response = await fetch(path, { cache: 'no-store' });
					await response.arrayBuffer();
					assetTimes.push(performance.now() - a0);
				}
				done({ times, perSecond, assetTimes });
			})();
		}, largest.path);
	} finally {
		await stop();
	}
}

const results = { app: [], bare: [] };
for (let i = 0; i < RUNS; i++) {
	results.bare.push(await coldStart(bare));
	results.app.push(await coldStart(app));
}
const largest = await largestFile(webBuild);
const bridge = await bridgeFigures(largest);
const size = async (file) => (await stat(file)).size / 1024 / 1024;

const appStart = median(results.app.map((r) => r.startMs));
const bareStart = median(results.bare.map((r) => r.startMs));
const rows = [
	['cold start to first paint (ms, median)', appStart.toFixed(0), bareStart.toFixed(0), `${(appStart / bareStart).toFixed(2)}× (goal ≤ 1.2×)`],
	['host process memory after load (MiB)', median(results.app.map((r) => r.rssMiB)).toFixed(1), median(results.bare.map((r) => r.rssMiB)).toFixed(1), ''],
	['stripped executable (MiB)', (await size(app)).toFixed(2), (await size(bare)).toFixed(2), 'goal < 4 MiB'],
	['invoke round trip, median of 50-call batches (ms)', median(bridge.times).toFixed(3), '', 'goal < 0.5 ms'],
	['invoke round trip, p99 of 50-call batches (ms)', percentile(bridge.times, 0.99).toFixed(3), '', ''],
	['invoke calls per second (32 in flight)', bridge.perSecond.toFixed(0), '', ''],
	[`largest file ${largest.path} (${(largest.size / 1024).toFixed(0)} KiB), median (ms)`, median(bridge.assetTimes).toFixed(2), '', '']
];
console.log(`| measure | kestrova-desktop-syncer | bare WebKitGTK window | note |\n|---|---|---|---|`);
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
console.log(`\n${RUNS} starts each; ${new Date().toISOString().slice(0, 10)}`);
