// Benchmark of the shell against the floor of its stack (a bare WebKitGTK window with one static page).
// Run through tools/bench-shell.sh, which builds both and provides the display, a session bus and an unlocked
// keyring (as a user's desktop has). Prints a Markdown table.
//
//   cold start   process start to the page's first contentful paint, and (the app only) to the sign-in form
//                shown: the interface's own start-up, its update check and sign-in check included. Median of
//                RUNS starts, the two programs started in turn; each ratio to the bare window's first paint is
//                also given for each third of the starts, to show how stable it is
//   memory       resident memory after load: the host process alone, and the host and its web process together
//                (the web process holds the page); the network process apart
//   executable   size of the stripped executable
//   round trip   invoke of a small JSON command: each call timed on its own, median and p99 of the calls; the
//                mean of calls one after another, timed as a whole (the page's clock ticks in whole milliseconds,
//                which blurs each call's own time); calls per second with 32 calls in flight. The bare window's
//                figures are those of a script message answered at once by its host: the same transport with no
//                bridge on either side
//   largest file time to fetch the largest file of the interface from the asset table (median of 50)
import { spawn } from 'node:child_process';
import { chmod, mkdir, mkdtemp, readFile, readdir, rm, stat, writeFile } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { remote } from 'webdriverio';

const RUNS = Number(process.env.BENCH_RUNS ?? 21);
const CALLS = Number(process.env.BENCH_CALLS ?? 5000);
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

// Resident memory (MiB) of a process and, apart, of its descendants by kind (the web process, the network process).
async function memory(pid) {
	const rss = async (p) => Number(/VmRSS:\s+(\d+)/.exec(await readFile(`/proc/${p}/status`, 'utf8'))[1]) / 1024;
	const parents = new Map();
	for (const entry of await readdir('/proc')) {
		if (!/^\d+$/.test(entry)) continue;
		const stat = await readFile(`/proc/${entry}/stat`, 'utf8').catch(() => '');
		// "pid (comm) state ppid ...": comm may hold spaces and parentheses, so read after the last ")".
		const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
		if (stat) parents.set(Number(entry), { ppid, comm: stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')')) });
	}
	const descendants = [];
	const walk = (parent) => {
		for (const [child, { ppid, comm }] of parents)
			if (ppid === parent) {
				descendants.push({ pid: child, comm });
				walk(child);
			}
	};
	walk(pid);
	let web = 0;
	for (const { pid: child, comm } of descendants) if (comm.startsWith('WebKitWebProces')) web += await rss(child).catch(() => 0);
	return { host: await rss(pid), web };
}

// Milliseconds from process start to first contentful paint and, when `form` names an element, to that element
// shown (inserted and painted); memory once the page has settled.
async function coldStart(binary, form) {
	const { browser, home, stop } = await start(binary);
	try {
		const [paint, shown] = await browser.executeAsync((form, done) => {
			const find = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
			// The form's arrival is caught as it happens: the start page leads to it within the same document.
			const formShown = new Promise((resolve) => {
				if (!form) return resolve(null);
				const painted = () =>
					requestAnimationFrame(() => requestAnimationFrame(() => resolve(performance.timeOrigin + performance.now())));
				if (document.getElementById(form)) return resolve(Number.NaN); // too late to time
				const observer = new MutationObserver(() => {
					if (!document.getElementById(form)) return;
					observer.disconnect();
					painted();
				});
				observer.observe(document, { childList: true, subtree: true });
			});
			const poll = () => {
				const entry = find();
				if (entry) formShown.then((shownAt) => done([performance.timeOrigin + entry.startTime, shownAt]));
				else setTimeout(poll, 10);
			};
			poll();
		}, form);
		const started = Number(await readFile(join(home, 'started'), 'utf8')) / 1e6;
		const pid = Number(await readFile(join(home, 'pid'), 'utf8'));
		await sleep(1000);
		const { host, web } = await memory(pid);
		return { startMs: paint - started, formMs: shown === null ? null : shown - started, rssMiB: host, withWebMiB: host + web };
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

// Round trips from the page to the host and back. The app: its bridge's invoke of a small JSON command, and the
// fetch of `largest` from the asset table. The bare window (`largest` null): a script message to its handler,
// which answers at once, the floor under any bridge on this stack.
async function bridgeFigures(binary, largest) {
	const { browser, stop } = await start(binary);
	try {
		if (largest)
			await browser.waitUntil(() => browser.execute(() => !document.body.classList.contains('loading')), { timeout: 20000 });
		return await browser.executeAsync((path, calls, done) => {
			const invoke = path
				? window.__KESTROVA__.invoke
				: (command) => window.webkit.messageHandlers.floor.postMessage(['', command, '{}']);
			(async () => {
				for (let i = 0; i < 200; i++) await invoke('plugin:app|version');
				// The page's clock is coarse (it ticks in whole milliseconds), so each call is timed against its
				// ticks: it starts right on a tick, and once it is answered a busy loop counts until the next tick;
				// the loop's pace, measured over whole ticks, turns that count into the part of a tick still left.
				const now = () => performance.now();
				const edge = () => {
					const t = now();
					let u;
					while ((u = now()) === t);
					return u;
				};
				const paces = [];
				for (let i = 0; i < 200; i++) {
					const t0 = edge();
					let n = 0;
					let t;
					while ((t = now()) === t0) n++;
					paces.push(n / (t - t0));
				}
				const perMs = paces.sort((a, b) => a - b)[paces.length >> 1];
				const times = [];
				for (let i = 0; i < calls; i++) {
					const t0 = edge();
					await invoke('plugin:app|version');
					const answered = now();
					let n = 0;
					let t;
					while ((t = now()) === answered) n++;
					times.push(Math.max(0, t - t0 - n / perMs));
				}
				// One after another, timed as a whole: the mean per call, which the clock's ticks do not blur.
				const s0 = performance.now();
				for (let i = 0; i < calls; i++) await invoke('plugin:app|version');
				const meanMs = (performance.now() - s0) / calls;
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
				for (let i = 0; path && i < 50; i++) {
					const a0 = performance.now();
					const response = await fetch(path, { cache: 'no-store' });
					await response.arrayBuffer();
					assetTimes.push(performance.now() - a0);
				}
				done({ times, meanMs, perSecond, assetTimes });
			})();
		}, largest?.path ?? null, CALLS);
	} finally {
		await stop();
	}
}

const results = { app: [], bare: [] };
for (let i = 0; i < RUNS; i++) {
	results.bare.push(await coldStart(bare, null));
	results.app.push(await coldStart(app, 'customer_login'));
}
const largest = await largestFile(webBuild);
const bridge = await bridgeFigures(app, largest);
const floor = await bridgeFigures(bare, null);
const size = async (file) => (await stat(file)).size / 1024 / 1024;

const timed = (runs, key) => runs.map((r) => r[key]).filter((x) => Number.isFinite(x));
// A ratio of medians to the bare window's first paint, overall and for each third of the starts.
const ratio = (key) => {
	const of = (from, to) =>
		median(timed(results.app.slice(from, to), key)) / median(timed(results.bare.slice(from, to), 'startMs'));
	const third = Math.ceil(RUNS / 3);
	const thirds = [0, 1, 2].filter((k) => k * third < RUNS).map((k) => of(k * third, (k + 1) * third).toFixed(2));
	return `${of(0, RUNS).toFixed(2)}× (thirds ${thirds.join(', ')})`;
};
const late = results.app.filter((r) => !Number.isFinite(r.formMs)).length;
const bareStart = median(timed(results.bare, 'startMs'));
const memo = (key) => median(results.app.map((r) => r[key])) / median(results.bare.map((r) => r[key]));
const rows = [
	['cold start to first paint (ms, median)', median(timed(results.app, 'startMs')).toFixed(0), bareStart.toFixed(0), `${ratio('startMs')}; goal ≤ 1.2×`],
	['cold start to the sign-in form shown (ms, median)', median(timed(results.app, 'formMs')).toFixed(0), '', `${ratio('formMs')} of the bare first paint`],
	['host process memory after load (MiB)', median(results.app.map((r) => r.rssMiB)).toFixed(1), median(results.bare.map((r) => r.rssMiB)).toFixed(1), `${memo('rssMiB').toFixed(2)}×`],
	['host + web process memory after load (MiB)', median(results.app.map((r) => r.withWebMiB)).toFixed(1), median(results.bare.map((r) => r.withWebMiB)).toFixed(1), `${memo('withWebMiB').toFixed(2)}×`],
	['stripped executable (MiB)', (await size(app)).toFixed(2), (await size(bare)).toFixed(2), 'goal < 4 MiB'],
	[`invoke round trip, median of ${CALLS} calls (ms)`, median(bridge.times).toFixed(3), median(floor.times).toFixed(3), `${(median(bridge.times) / median(floor.times)).toFixed(2)}×; each call against the page's millisecond clock`],
	[`invoke round trip, mean of ${CALLS} calls one after another (ms)`, bridge.meanMs.toFixed(3), floor.meanMs.toFixed(3), `${(bridge.meanMs / floor.meanMs).toFixed(2)}×; goal < 0.5 ms`],
	[`invoke round trip, p99 of ${CALLS} calls (ms)`, percentile(bridge.times, 0.99).toFixed(3), percentile(floor.times, 0.99).toFixed(3), ''],
	['invoke calls per second (32 in flight)', bridge.perSecond.toFixed(0), floor.perSecond.toFixed(0), `${(bridge.perSecond / floor.perSecond).toFixed(2)}×`],
	[`largest file ${largest.path} (${(largest.size / 1024).toFixed(0)} KiB), median (ms)`, median(bridge.assetTimes).toFixed(2), '', '']
];
console.log(`| measure | kestrova-desktop-syncer | bare WebKitGTK window | note |\n|---|---|---|---|`);
for (const row of rows) console.log(`| ${row.join(' | ')} |`);
console.log(`\n${RUNS} starts each${late ? ` (${late} app starts left out of the sign-in figure: the form was there before the clock could see it come)` : ''}; ${new Date().toISOString().slice(0, 10)}`);
