// Benchmark of the shell against the floor of its stack (a bare WebKitGTK window with one static page).
// Run through tools/bench-shell.sh, which builds both and provides the display, a session bus and an unlocked
// keyring (as a user's desktop has). Prints a Markdown table.
//
//   cold start   process start to the page's first contentful paint, and (the app only) to the sign-in form
//                shown: the interface's own start-up, its update check and sign-in check included. Median of
//                RUNS starts, the two programs started in turn; each ratio to the bare window's first paint is
//                also given for each third of the starts, to show how stable it is. The two checks' own round
//                trips are taken from the timings the start page records, and the form's time is also given
//                without them
//   memory       resident memory after load: the host process alone, and the host and its web process together
//                (the web process holds the page); the network process apart
//   executable   size of the stripped executable
//   round trip   invoke of a small JSON command: each call timed on its own, median and p99 of the calls; the
//                mean of calls one after another, timed as a whole (the page's clock ticks in whole milliseconds,
//                which blurs each call's own time); calls per second with 32 calls in flight. The bare window's
//                figures are those of a POST on its private scheme answered at once by its host: the transport the
//                app's calls take, with no bridge on either side
//   largest file time to fetch the largest file of the interface from the asset table (median of 50)
import { chmod, mkdir, mkdtemp, readFile, readdir, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative, resolve } from 'node:path';
import { startTimings } from '../../web/lib/pages/start-timing';
import { endProcessesOf, processTable, removeHome, startUnderDriver, type Browser } from '../e2e/support/driver';

const RUNS = Number(process.env.BENCH_RUNS ?? 21);
const CALLS = Number(process.env.BENCH_CALLS ?? 5000);
const app = resolve(process.argv[2] ?? 'out/kestrova-desktop-syncer');
const bare = resolve(process.argv[3] ?? 'out/kestrova-bench-bare');
const webBuild = resolve(process.argv[4] ?? 'build');
// A script in the page may take this long: far beyond what the longest step (thousands of calls) needs on a
// loaded machine, so that no run is cut short, while one that hangs still ends.
const SCRIPT_TIMEOUT_MS = 10 * 60_000;

const sleep = (ms: number) => new Promise((done) => setTimeout(done, ms));
const sorted = (xs: number[]) => [...xs].sort((a, b) => a - b);
const percentile = (xs: number[], p: number) => sorted(xs)[Math.min(xs.length - 1, Math.floor(xs.length * p))] ?? Number.NaN;
const median = (xs: number[]) => percentile(xs, 0.5);

interface Started {
	browser: Browser;
	home: string;
	stop(): Promise<void>;
}

// Starts `binary` under WebKitWebDriver; the wrapper records the start time and pid, then execs the binary. The
// stop waits until every process of the run (the program and its web processes, which write their caches as they
// end) has gone before it removes the run's home folder.
async function start(binary: string): Promise<Started> {
	const home = await mkdtemp(join(tmpdir(), 'kestrova-bench-'));
	for (const dir of ['data', 'config', 'cache']) await mkdir(join(home, dir));
	const wrapper = join(home, 'launch.sh');
	await writeFile(wrapper, `#!/bin/sh\necho $$ > "${home}/pid"\ndate +%s%N > "${home}/started"\nexec "${binary}" "$@"\n`);
	await chmod(wrapper, 0o755);
	const env = { ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'data'), XDG_CONFIG_HOME: join(home, 'config'), XDG_CACHE_HOME: join(home, 'cache') };
	const stop = async () => {
		await endProcessesOf(home);
		await removeHome(home);
	};
	try {
		const session = await startUnderDriver({ binary: wrapper, env, output: 'ignore', logLevel: 'error', scriptTimeoutMs: SCRIPT_TIMEOUT_MS });
		return {
			browser: session.browser,
			home,
			async stop() {
				await session.end();
				await stop();
			}
		};
	} catch (error) {
		await stop();
		throw error;
	}
}

// Resident memory (MiB) of a process and, apart, of its descendants by kind (the web process, the network process).
async function memory(pid: number): Promise<{ host: number; web: number }> {
	const rss = async (p: number) => Number(/VmRSS:\s+(\d+)/.exec(await readFile(`/proc/${p}/status`, 'utf8'))?.[1]) / 1024;
	const table = await processTable();
	const descendants: { pid: number; comm: string }[] = [];
	const walk = (parent: number) => {
		for (const { pid: child, ppid, name } of table)
			if (ppid === parent) {
				descendants.push({ pid: child, comm: name });
				walk(child);
			}
	};
	walk(pid);
	let web = 0;
	for (const { pid: child, comm } of descendants) if (comm.startsWith('WebKitWebProces')) web += await rss(child).catch(() => 0);
	return { host: await rss(pid), web };
}

interface ColdStart {
	startMs: number;
	/** To the sign-in form shown (the app only): null for the bare window, NaN when the form came too early to time. */
	formMs: number | null;
	/** The start page's own update check and sign-in check, each from its call to its answer (the app only). */
	updateCheckMs: number | null;
	signInCheckMs: number | null;
	rssMiB: number;
	withWebMiB: number;
}

// Milliseconds from process start to first contentful paint and, when `form` names an element, to that element
// shown (inserted and painted), with the durations of the start page's two checks; memory once the page has settled.
async function coldStart(binary: string, form: string | null): Promise<ColdStart> {
	const { browser, home, stop } = await start(binary);
	try {
		const [paint, shown, checks] = await browser.executeAsync(
			(form: string | null, names: string[], done: (result: [number, number | null, (number | null)[]]) => void) => {
				const find = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
				// The form's arrival is caught as it happens: the start page leads to it within the same document.
				const formShown = new Promise<number | null>((resolve) => {
					if (!form) return resolve(null);
					// Timed as the first paint is: at the frame that paints the form. WebKit stamps its paint entry with
					// the time of the frame whose layout and paint first show content, the time that frame's
					// animation callbacks receive (the two agree to the millisecond); the frame's own layout and
					// paint come after it, on either side.
					const painted = () => requestAnimationFrame((frame) => resolve(performance.timeOrigin + frame));
					if (document.getElementById(form)) return resolve(Number.NaN); // too late to time
					const observer = new MutationObserver(() => {
						if (!document.getElementById(form)) return;
						observer.disconnect();
						painted();
					});
					observer.observe(document, { childList: true, subtree: true });
				});
				const measured = (name: string) => performance.getEntriesByName(name, 'measure')[0]?.duration ?? null;
				const poll = () => {
					const entry = find();
					if (entry)
						void formShown.then((shownAt) => done([performance.timeOrigin + entry.startTime, shownAt, names.map(measured)]));
					else setTimeout(poll, 10);
				};
				poll();
			},
			form,
			[startTimings.updateCheck, startTimings.signInCheck]
		);
		const started = Number(await readFile(join(home, 'started'), 'utf8')) / 1e6;
		const pid = Number(await readFile(join(home, 'pid'), 'utf8'));
		await sleep(1000);
		const { host, web } = await memory(pid);
		return {
			startMs: paint - started,
			formMs: shown === null ? null : shown - started,
			updateCheckMs: checks[0] ?? null,
			signInCheckMs: checks[1] ?? null,
			rssMiB: host,
			withWebMiB: host + web
		};
	} finally {
		await stop();
	}
}

async function largestFile(dir: string): Promise<{ path: string; size: number }> {
	let best = { path: '', size: 0 };
	for (const entry of await readdir(dir, { recursive: true, withFileTypes: true })) {
		if (!entry.isFile()) continue;
		const full = join(entry.parentPath, entry.name);
		const { size } = await stat(full);
		if (size > best.size) best = { path: '/' + relative(dir, full), size };
	}
	return best;
}

interface BridgeFigures {
	times: number[];
	meanMs: number;
	perSecond: number;
	assetTimes: number[];
}

// Round trips from the page to the host and back. The app: its bridge's invoke of a small JSON command, and the
// fetch of `largest` from the asset table. The bare window (`largest` null): a POST on its private scheme, which
// its host answers at once, the floor under any bridge on this transport. Each kind of figure is one script in the page.
async function bridgeFigures(binary: string, largest: { path: string } | null): Promise<BridgeFigures> {
	const { browser, stop } = await start(binary);
	try {
		if (largest)
			await browser.waitUntil(() => browser.execute(() => !document.body.classList.contains('loading')), { timeout: 20000 });
		// The page's calls, as the scripts below make them: the app's invoke, or a request to the bare window's host.
		await browser.execute((app: boolean) => {
			const scope = window as unknown as { __benchInvoke: (command: string) => Promise<unknown> };
			scope.__benchInvoke = app
				? (command) => window.__KESTROVA__!.invoke(command)
				: (command) =>
						fetch('bare://localhost/floor', {
							method: 'POST',
							headers: { 'Content-Type': 'application/json' },
							body: JSON.stringify({ cmd: command })
						}).then((response) => response.json());
		}, largest !== null);
		type Invoke = (command: string) => Promise<unknown>;
		const times = await browser.executeAsync((calls: number, done: (times: number[]) => void) => {
			const invoke = (window as unknown as { __benchInvoke: Invoke }).__benchInvoke;
			void (async () => {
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
				const paces: number[] = [];
				for (let i = 0; i < 200; i++) {
					const t0 = edge();
					let n = 0;
					let t;
					while ((t = now()) === t0) n++;
					paces.push(n / (t - t0));
				}
				const perMs = paces.sort((a, b) => a - b)[paces.length >> 1]!;
				const times: number[] = [];
				for (let i = 0; i < calls; i++) {
					const t0 = edge();
					await invoke('plugin:app|version');
					const answered = now();
					let n = 0;
					let t;
					while ((t = now()) === answered) n++;
					times.push(Math.max(0, t - t0 - n / perMs));
				}
				done(times);
			})();
		}, CALLS);
		// One after another, timed as a whole: the mean per call, which the clock's ticks do not blur.
		const meanMs = await browser.executeAsync((calls: number, done: (mean: number) => void) => {
			const invoke = (window as unknown as { __benchInvoke: Invoke }).__benchInvoke;
			void (async () => {
				const s0 = performance.now();
				for (let i = 0; i < calls; i++) await invoke('plugin:app|version');
				done((performance.now() - s0) / calls);
			})();
		}, CALLS);
		const perSecond = await browser.executeAsync((done: (perSecond: number) => void) => {
			const invoke = (window as unknown as { __benchInvoke: Invoke }).__benchInvoke;
			const total = 5000;
			let sent = 0;
			const t0 = performance.now();
			const worker = async () => {
				while (sent < total) {
					sent++;
					await invoke('plugin:app|version');
				}
			};
			void Promise.all(Array.from({ length: 32 }, worker)).then(() => done(total / ((performance.now() - t0) / 1000)));
		});
		const assetTimes = !largest
			? []
			: await browser.executeAsync((path: string, done: (times: number[]) => void) => {
					void (async () => {
						const times: number[] = [];
						for (let i = 0; i < 50; i++) {
							const a0 = performance.now();
							const response = await fetch(path, { cache: 'no-store' });
							await response.arrayBuffer();
							times.push(performance.now() - a0);
						}
						done(times);
					})();
				}, largest.path);
		return { times, meanMs, perSecond, assetTimes };
	} finally {
		await stop();
	}
}

const results: { app: ColdStart[]; bare: ColdStart[] } = { app: [], bare: [] };
for (let i = 0; i < RUNS; i++) {
	results.bare.push(await coldStart(bare, null));
	results.app.push(await coldStart(app, 'customer_login'));
}
if (process.env.BENCH_RAW) await writeFile(process.env.BENCH_RAW, JSON.stringify(results, null, 1));
const largest = await largestFile(webBuild);
const bridge = await bridgeFigures(app, largest);
const floor = await bridgeFigures(bare, null);
const size = async (file: string) => (await stat(file)).size / 1024 / 1024;

type Figure = 'startMs' | 'formMs' | 'updateCheckMs' | 'signInCheckMs' | 'formLessChecksMs';
// The form's time less the two checks' own round trips: what the start costs beyond waiting on them.
const figure = (run: ColdStart, key: Figure): number =>
	key === 'formLessChecksMs' ? (run.formMs ?? Number.NaN) - (run.updateCheckMs ?? Number.NaN) - (run.signInCheckMs ?? Number.NaN) : (run[key] ?? Number.NaN);
const timed = (runs: ColdStart[], key: Figure) => runs.map((r) => figure(r, key)).filter((x) => Number.isFinite(x));
// A ratio of medians to the bare window's first paint, overall and for each third of the starts.
const ratio = (key: Figure) => {
	const of = (from: number, to: number) =>
		median(timed(results.app.slice(from, to), key)) / median(timed(results.bare.slice(from, to), 'startMs'));
	const third = Math.ceil(RUNS / 3);
	const thirds = [0, 1, 2].filter((k) => k * third < RUNS).map((k) => of(k * third, (k + 1) * third).toFixed(2));
	return `${of(0, RUNS).toFixed(2)}× (thirds ${thirds.join(', ')})`;
};
const late = results.app.filter((r) => !Number.isFinite(r.formMs)).length;
const bareStart = median(timed(results.bare, 'startMs'));
const appMedian = (key: Figure) => median(timed(results.app, key));
const memo = (key: 'rssMiB' | 'withWebMiB') => median(results.app.map((r) => r[key])) / median(results.bare.map((r) => r[key]));
const rows = [
	['cold start to first paint (ms, median)', appMedian('startMs').toFixed(0), bareStart.toFixed(0), `${ratio('startMs')}; goal ≤ 1.2×`],
	['cold start to the sign-in form shown (ms, median)', appMedian('formMs').toFixed(0), '', `${ratio('formMs')} of the bare first paint`],
	['update check at start, its own round trip (ms, median)', appMedian('updateCheckMs').toFixed(0), '', 'from the call to its answer, as the start page times it'],
	['sign-in check at start, its own round trip (ms, median)', appMedian('signInCheckMs').toFixed(0), '', 'from the call to its answer, as the start page times it'],
	['sign-in form shown, less the two checks (ms, median)', appMedian('formLessChecksMs').toFixed(0), '', `${ratio('formLessChecksMs')} of the bare first paint; goal ≤ 1.3×`],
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
