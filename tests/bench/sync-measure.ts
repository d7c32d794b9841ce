// Helpers of the sync benchmark: the fakes' process, the host bridge, and one measured sync run.
import { spawn, type ChildProcess } from 'node:child_process';
import { appendFile, writeFile } from 'node:fs/promises';
import { Session } from 'node:inspector/promises';
import { createInterface, type Interface } from 'node:readline';
import { join, resolve } from 'node:path';
import { CatalogueClient } from '$lib/shop/catalogue-client';
import { syncSite } from '$lib/sync/sync-site';
import type { SyncCounters } from '$lib/sync/counters';
import { WebflowSite } from '$lib/webflow/site';
import { SHOP, SHOP_TOKEN, SITE_ID, WEBFLOW_TOKEN, worldSettings, type WorldOptions } from '../support/catalogue-world';
import { startHostBridge, type HostBridge } from '../support/host-bridge';

const ROOT = resolve(import.meta.dirname, '../..');

export interface FakesProcess {
	touch(products: number): Promise<void>;
	/** Webflow requests and item writes since the last call. */
	stats(): Promise<{ requests: number; writes: number }>;
	stop(): Promise<void>;
}

export interface Bench {
	fakes: FakesProcess;
	host: HostBridge;
	site: WebflowSite;
	stop(): Promise<void>;
}

function ask(child: ChildProcess, lines: Interface, command: object): Promise<Record<string, unknown>> {
	return new Promise((done) => {
		lines.once('line', (line) => done(JSON.parse(line) as Record<string, unknown>));
		child.stdin!.write(`${JSON.stringify(command)}\n`);
	});
}

/** Starts the fakes with a generated world, the host bridge trusting them, and the world's site with its settings. */
export async function startBench(world: WorldOptions): Promise<Bench> {
	const child = spawn(resolve(ROOT, 'node_modules/.bin/tsx'), ['tests/bench/sync-fakes.ts', JSON.stringify(world)], {
		cwd: ROOT,
		stdio: ['pipe', 'pipe', 'inherit']
	});
	const lines = createInterface({ input: child.stdout! });
	const ready = await new Promise<{ caFile: string }>((done, fail) => {
		child.once('exit', (code) => fail(new Error(`the fakes ended with ${code}`)));
		lines.once('line', (line) => done(JSON.parse(line) as { caFile: string }));
	});
	const fakes: FakesProcess = {
		touch: async (products) => void (await ask(child, lines, { touch: products })),
		stats: async () => (await ask(child, lines, { stats: true })) as { requests: number; writes: number },
		stop: async () => {
			const ended = new Promise((done) => child.once('exit', done));
			child.stdin!.end();
			await ended;
		}
	};
	const host = await startHostBridge({ caFile: ready.caFile });
	const site = new WebflowSite(WEBFLOW_TOKEN, SITE_ID);
	await site.fileKVStore.set('collection_settings', worldSettings());
	return {
		fakes,
		host,
		site,
		async stop() {
			await host.stop();
			await fakes.stop();
		}
	};
}

export interface RunFigures {
	counters: SyncCounters;
	/** Items created or updated (the counters' sum). */
	items: number;
	wallMs: number;
	/** CPU time of this process, user and system: the interface, the test transport and the test runner. */
	cpuMs: number;
	/**
	 * The part of it spent in the interface's own code (sampled, see appCpuMs), garbage collection included in
	 * proportion to that code's share of the other busy samples.
	 */
	appCpuMs: number;
	/** Garbage collection counted in appCpuMs. */
	appGcMs: number;
	hostCommands: number;
	webflowRequests: number;
	/** Highest JavaScript heap in use during the run, sampled every 50 ms. */
	peakHeapBytes: number;
	/** The heap in use when the run started. */
	startHeapBytes: number;
}

interface ProfileNode {
	id: number;
	callFrame: { url: string; functionName: string };
	children?: number[];
}

interface CpuProfile {
	nodes: ProfileNode[];
	samples: number[];
	timeDeltas: number[];
}

// The interface's own code: its modules, and the page side of the host's bridge, which runs in its window too.
const APP_CODE = /\/web\/lib\/|\/host\/src\/bridge\/js\//;
// The test transport, which stands in for the window's private scheme: Node's fetch to the bridge server.
const TRANSPORT = /\/tests\/support\/host-bridge\.ts|node:internal\/deps\/undici|^node:net$/;

/**
 * CPU time of samples whose call stack runs through the interface's code and not through the test transport, and
 * the app's share of the garbage collector's samples (which have no call stack of their own): the collector's time
 * times the app's part of the other busy samples (all but idle and collection). Milliseconds.
 */
function appCpuMs(profile: CpuProfile): { appMs: number; gcMs: number } {
	const parent = new Map<number, number>();
	for (const node of profile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
	const byId = new Map(profile.nodes.map((node) => [node.id, node]));
	const verdict = new Map<number, boolean>();
	const isApp = (id: number): boolean => {
		const known = verdict.get(id);
		if (known !== undefined) return known;
		let app = false;
		for (let at: number | undefined = id; at !== undefined; at = parent.get(at)) {
			const url = byId.get(at)?.callFrame.url ?? '';
			if (TRANSPORT.test(url)) {
				app = false;
				break;
			}
			if (APP_CODE.test(url)) app = true;
		}
		verdict.set(id, app);
		return app;
	};
	let app = 0;
	let gc = 0;
	let busy = 0;
	profile.samples.forEach((id, i) => {
		const micros = profile.timeDeltas[i] ?? 0;
		const name = byId.get(id)?.callFrame.functionName;
		if (name === '(garbage collector)') gc += micros;
		else if (name !== '(idle)') busy += micros;
		if (isApp(id)) app += micros;
	});
	const gcShare = busy > 0 ? (gc * app) / busy : 0;
	return { appMs: (app + gcShare) / 1000, gcMs: gcShare / 1000 };
}

/** One sync run of the bench's site with a fresh shop client, measured. */
export async function measuredRun(bench: Bench, force = false): Promise<RunFigures> {
	await bench.fakes.stats();
	const commandsBefore = bench.host.commands.length;
	const startHeapBytes = process.memoryUsage().heapUsed;
	let peakHeapBytes = startHeapBytes;
	const sampler = setInterval(() => {
		peakHeapBytes = Math.max(peakHeapBytes, process.memoryUsage().heapUsed);
	}, 50);
	const profiler = new Session();
	profiler.connect();
	await profiler.post('Profiler.enable');
	// A sample every 0.1 ms: at the default 1 ms an incremental run's app share is about a hundred samples, too few
	// for a figure that repeats.
	await profiler.post('Profiler.setSamplingInterval', { interval: 100 });
	await profiler.post('Profiler.start');
	const cpu = process.cpuUsage();
	const start = performance.now();
	const counters = await syncSite(bench.site, new CatalogueClient(SHOP_TOKEN, SHOP), () => {}, force);
	const wallMs = performance.now() - start;
	const used = process.cpuUsage(cpu);
	const { profile } = (await profiler.post('Profiler.stop')) as { profile: CpuProfile };
	// KESTROVA_BENCH_PROFILES=folder keeps each run's profile there, for a look in a profile viewer.
	const profiles = process.env.KESTROVA_BENCH_PROFILES;
	if (profiles) await writeFile(join(profiles, `sync-${Date.now()}.cpuprofile`), JSON.stringify(profile));
	profiler.disconnect();
	clearInterval(sampler);
	const { requests } = await bench.fakes.stats();
	const { appMs, gcMs } = appCpuMs(profile);
	return {
		counters,
		items: counters.product + counters.collection + counters.vendor,
		wallMs,
		cpuMs: (used.user + used.system) / 1000,
		appCpuMs: appMs,
		appGcMs: gcMs,
		hostCommands: bench.host.commands.length - commandsBefore,
		webflowRequests: requests,
		peakHeapBytes,
		startHeapBytes
	};
}

/** Adds one row of the printed table (tools/bench-sync.sh prints them all). */
export async function recordRow(row: Record<string, string>): Promise<void> {
	const file = process.env.KESTROVA_BENCH_ROWS;
	if (file) await appendFile(file, `${JSON.stringify(row)}\n`);
	else console.info(row);
}
