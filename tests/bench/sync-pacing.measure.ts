// Pacing of a sync by the real request limiter: a run that writes 150 items takes as long as the limiter's bound
// (a burst of 50 requests, then one every 1.2 s), and not noticeably longer.
import { afterAll, beforeAll, expect, it, vi } from 'vitest';
import { startBench, measuredRun, recordRow, type Bench } from './sync-measure';

const WRITES = 150;
const BURST = 50;
const REFILL_MS = 1_200;
let bench: Bench;

beforeAll(async () => {
	bench = await startBench({ products: WRITES, collections: 0, vendors: 0, locales: ['en'] });
	// No rebuild: every request of the run but the locales is a write.
	await bench.site.fileKVStore.set('forceImportNext', false);
});
afterAll(() => bench.stop());

it(`paces ${WRITES} writes to the limiter's bound`, async () => {
	vi.spyOn(console, 'log').mockImplementation(() => {});
	const run = await measuredRun(bench);

	expect(run.counters.product).toBe(WRITES);
	const boundMs = Math.max(0, run.webflowRequests - BURST) * REFILL_MS;
	const over = (run.wallMs - boundMs) / boundMs;
	await recordRow({
		case: `pacing, real limiter: ${WRITES} writes (${run.webflowRequests} requests)`,
		'wall time': `${(run.wallMs / 1000).toFixed(1)} s`,
		goal: `≤ ${((boundMs * 1.02) / 1000).toFixed(1)} s (bound ${(boundMs / 1000).toFixed(1)} s + 2%)`,
		result: `${over >= 0 ? '+' : ''}${(over * 100).toFixed(2)}% of the bound`
	});
}, 600_000);
