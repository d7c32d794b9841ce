import { afterEach, describe, expect, it } from 'vitest';
import { timed } from './start-timing';

const name = 'test:step';
const measured = () => performance.getEntriesByName(name, 'measure');

describe('a timed step', () => {
	afterEach(() => performance.clearMeasures(name));

	it.each([
		['settles', () => new Promise<string>((done) => setTimeout(() => done('ok'), 20)), 'ok'],
		['fails', () => new Promise<string>((_, fail) => setTimeout(() => fail(new Error('refused')), 20)), 'refused']
	])('is measured from its start to its end when it %s, and hands on its outcome', async (_, step, outcome) => {
		const before = performance.now();
		const result = await timed(name, step).catch((error: Error) => error.message);
		const after = performance.now();
		expect(result).toBe(outcome);
		expect(measured()).toHaveLength(1);
		const [entry] = measured();
		expect(entry!.startTime).toBeGreaterThanOrEqual(before);
		expect(entry!.startTime + entry!.duration).toBeLessThanOrEqual(after);
		// It spans the step's wait, not only the call that began it.
		expect(entry!.duration).toBeGreaterThanOrEqual(15);
	});
});
