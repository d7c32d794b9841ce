import { describe, expect, it } from 'vitest';
import { afterEarlierRuns } from './site-runs';

function gate() {
	let open = () => {};
	const opened = new Promise<void>((done) => (open = done));
	return { opened, open };
}

describe('afterEarlierRuns', () => {
	it('starts a run of a site only after the earlier one ended, failed or not, and lets other sites through', async () => {
		const log: string[] = [];
		const first = gate();
		const a1 = afterEarlierRuns('site-a', async () => {
			log.push('a1 start');
			await first.opened;
			log.push('a1 end');
			throw new Error('a1 failed');
		});
		const a2 = afterEarlierRuns('site-a', async () => {
			log.push('a2 start');
			return 'a2';
		});
		const b1 = afterEarlierRuns('site-b', async () => {
			log.push('b1 start');
			return 'b1';
		});

		await expect(b1).resolves.toBe('b1');
		expect(log).toEqual(['a1 start', 'b1 start']);

		first.open();
		await expect(a1).rejects.toThrow('a1 failed');
		await expect(a2).resolves.toBe('a2');
		expect(log).toEqual(['a1 start', 'b1 start', 'a1 end', 'a2 start']);
	});
});
