// The app's own cost of a sync, with the request limiter and the listing's page pause made non-binding (this file
// only): a full import of a generated catalogue, then an incremental run after 50 products changed. The fakes and
// the host run in processes of their own; the app's CPU time is told apart from the test transport's by sampling.
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { startBench, measuredRun, recordRow, type Bench, type RunFigures } from './sync-measure';

vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));
vi.mock('$lib/webflow/limiter', async (original) => (await import('../support/unpaced-webflow')).unboundLimiter(original));

const WORLD = { products: 1_000, collections: 40, vendors: 25, locales: ['en', 'fr'] };
let bench: Bench;

beforeAll(async () => {
	bench = await startBench(WORLD);
});
afterAll(() => bench.stop());

const mib = (bytes: number) => `${(bytes / 2 ** 20).toFixed(0)} MiB`;

function row(name: string, run: RunFigures): Record<string, string> {
	const perItem = (value: number) => (value / run.items).toFixed(2);
	return {
		case: `${name}: ${run.items} items written`,
		'wall time': `${(run.wallMs / 1000).toFixed(1)} s (${perItem(run.wallMs)} ms/item)`,
		goal: 'app CPU < 2 ms/item',
		result:
			`app CPU ${perItem(run.appCpuMs)} ms/item (process ${perItem(run.cpuMs)}, test transport included), ` +
			`${perItem(run.hostCommands)} host commands/item, ${run.webflowRequests} Webflow requests, ` +
			`peak heap ${mib(run.peakHeapBytes)} (${mib(run.startHeapBytes)} at the start)`
	};
}

it('full import, then an incremental run after 50 products changed', async () => {
	// The Webflow client writes every answer to the console; in the webview that is cheap, in the test runner not.
	// A bare function: a spy would keep every answer it is given.
	const log = console.log;
	console.log = () => {};
	try {
		const full = await measuredRun(bench);
		expect(full.counters).toEqual({ product: 2_000, collection: 80, vendor: 50 });
		await bench.fakes.touch(50);
		const incremental = await measuredRun(bench);
		expect(incremental.counters).toEqual({ product: 100, collection: 0, vendor: 0 });

		await recordRow(row('full import (1,000 products, 40 collections, 25 vendors, 2 locales)', full));
		await recordRow(row('incremental run after 50 products changed', incremental));
	} finally {
		console.log = log;
	}
}, 600_000);
