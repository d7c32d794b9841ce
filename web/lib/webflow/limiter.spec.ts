import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RequestLimiter } from './limiter';

beforeEach(() => {
	vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
	vi.useRealTimers();
});

/** Issues `count` requests and records, per request, the time it was granted (null while waiting). */
function issue(limiter: RequestLimiter, count: number): (number | null)[] {
	const granted: (number | null)[] = Array.from({ length: count }, () => null);
	for (let i = 0; i < count; i++) void limiter.throttle().then(() => (granted[i] = Date.now() - 1_000_000));
	return granted;
}

describe('RequestLimiter', () => {
	it('lets a burst of 50 through at once, then paces one request every 1.2 s in the order issued', async () => {
		const limiter = new RequestLimiter();
		const granted = issue(limiter, 53);
		await vi.advanceTimersByTimeAsync(0);

		expect(granted.slice(0, 50).every((at) => at === 0)).toBe(true);
		expect(granted.slice(50)).toEqual([null, null, null]);
		expect(limiter.waiting).toBe(3);

		await vi.advanceTimersByTimeAsync(1_199);
		expect(granted[50]).toBeNull();
		await vi.advanceTimersByTimeAsync(1);
		expect(granted.slice(50)).toEqual([1_200, null, null]);
		await vi.advanceTimersByTimeAsync(2_400);
		expect(granted.slice(50)).toEqual([1_200, 2_400, 3_600]);
		expect(limiter.waiting).toBe(0);
	});

	it('serves a request issued while others wait after them, even when a unit has come back meanwhile', async () => {
		const limiter = new RequestLimiter({ capacity: 2, intervalMs: 2_000 });
		const order: string[] = [];
		await limiter.throttle();
		await limiter.throttle();
		void limiter.throttle().then(() => order.push('first'));
		await vi.advanceTimersByTimeAsync(600);
		void limiter.throttle().then(() => order.push('second'));

		await vi.advanceTimersByTimeAsync(400);
		expect(order).toEqual(['first']);
		await vi.advanceTimersByTimeAsync(1_000);
		expect(order).toEqual(['first', 'second']);
	});

	it.each([
		['half a minute', 30_000, 25],
		['a full minute', 60_000, 50],
		['ten minutes', 600_000, 50]
	])('refills continuously: after %s without requests an emptied bucket holds %i units', async (_, idle, units) => {
		const limiter = new RequestLimiter();
		issue(limiter, 50);
		await vi.advanceTimersByTimeAsync(0);
		expect(limiter.units).toBe(0);

		await vi.advanceTimersByTimeAsync(idle);

		expect(limiter.units).toBeCloseTo(units, 9);
	});

	it('starts a fresh burst after the bucket has refilled', async () => {
		const limiter = new RequestLimiter();
		issue(limiter, 50);
		await vi.advanceTimersByTimeAsync(60_000);

		const granted = issue(limiter, 51);
		await vi.advanceTimersByTimeAsync(0);

		expect(granted.filter((at) => at !== null)).toHaveLength(50);
	});
});
