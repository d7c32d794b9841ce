// The app's own cost of a sync, with the request limiter and the listing's page pause made non-binding (this file
// only): a full import of a generated catalogue, then incremental runs after 50 products changed each time. Three
// fresh worlds, so each figure is a median over several runs with its spread. The fakes and the host run in
// processes of their own; the app's CPU time is told apart from the test transport's by sampling.
import { afterEach, expect, it, vi } from 'vitest';
import { startBench, measuredRun, recordRow, type Bench, type RunFigures } from './sync-measure';

vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));
vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));

const WORLD = { products: 1_000, collections: 40, vendors: 25, locales: ['en', 'fr'] };
// Fewer for a quick look: KESTROVA_BENCH_WORLDS=1.
const WORLDS = Number(process.env.KESTROVA_BENCH_WORLDS) || 3;
const INCREMENTAL_RUNS = 2;
let bench: Bench | undefined;

afterEach(async () => {
	await bench?.stop();
	bench = undefined;
});

const mib = (bytes: number) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

function median(values: number[]): number {
	const sorted = [...values].sort((a, b) => a - b);
	const middle = Math.floor(sorted.length / 2);
	return sorted.length % 2 === 1 ? sorted[middle]! : (sorted[middle - 1]! + sorted[middle]!) / 2;
}

/** "median (min–max)" of a figure per item over the runs. */
function spread(runs: RunFigures[], figure: (run: RunFigures) => number): string {
	const values = runs.map((run) => figure(run) / run.items);
	return `${median(values).toFixed(2)} (${Math.min(...values).toFixed(2)}–${Math.max(...values).toFixed(2)})`;
}

function row(name: string, runs: RunFigures[]): Record<string, string> {
	const last = runs.at(-1)!;
	const wallS = median(runs.map((run) => run.wallMs)) / 1000;
	return {
		case: `${name}: ${last.items} items written, ${runs.length} runs`,
		'wall time': `${wallS.toFixed(1)} s (${spread(runs, (run) => run.wallMs)} ms/item)`,
		goal: 'app CPU < 1.5 ms/item',
		result:
			`app CPU ${spread(runs, (run) => run.appCpuMs)} ms/item, of which garbage collection ` +
			`${spread(runs, (run) => run.appGcMs)} (process ${spread(runs, (run) => run.cpuMs)}, test transport ` +
			`included), ${(last.hostCommands / last.items).toFixed(2)} host commands/item, ${last.webflowRequests} ` +
			`Webflow requests, peak heap ${mib(Math.max(...runs.map((run) => run.peakHeapBytes)))} ` +
			`(${mib(last.startHeapBytes)} at the start); median (min–max)`
	};
}

it('full imports, each followed by incremental runs after 50 products changed', async () => {
	// The Webflow client writes every answer to the console; in the webview that is cheap, in the test runner not.
	// A bare function: a spy would keep every answer it is given.
	const log = console.log;
	console.log = () => {};
	const full: RunFigures[] = [];
	const incremental: RunFigures[] = [];
	try {
		for (let world = 0; world < WORLDS; world++) {
			bench = await startBench(WORLD);
			const imported = await measuredRun(bench);
			expect(imported.counters).toEqual({ product: 2_000, collection: 80, vendor: 50 });
			full.push(imported);
			for (let i = 0; i < INCREMENTAL_RUNS; i++) {
				await bench.fakes.touch(50);
				const run = await measuredRun(bench);
				expect(run.counters).toEqual({ product: 100, collection: 0, vendor: 0 });
				incremental.push(run);
			}
			await bench.stop();
			bench = undefined;
		}
		await recordRow(row('full import (1,000 products, 40 collections, 25 vendors, 2 locales)', full));
		await recordRow(row('incremental run after 50 products changed', incremental));
	} finally {
		console.log = log;
	}
}, 1_800_000);
