// The real window under load: tens of thousands of calls in flight, plain and with extra headers, answered on the
// worker threads, while the page reloads under them, so that many replies arrive for a page that is gone. The host must stay up and keep answering every call of the page that
// waits for its answers.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, waitForNewDocument, type App } from './harness';

const ROUNDS = 8;
const CALLS_PER_FORM = 2_500;

describe('the bridge under load while the page navigates', () => {
	let app: App;

	const pageReady = () => waitForNewDocument(app.browser, '__stressRound', 30_000);

	beforeAll(async () => {
		app = await launchApp();
		await pageReady();
	});

	afterAll(async () => {
		await app?.stop();
	});

	// Starts `count` calls of each form (plain, with an extra header) of a command that runs on the worker pool; with `reload`, the page
	// reloads while they are in flight and nothing waits for them.
	const burst = (count: number, reload: boolean) =>
		app.browser.execute(
			async (count: number, reload: boolean) => {
				const bridge = window.__KESTROVA__!;
				const args = { path: 'stress', options: { baseDir: 14 } };
				const calls: Promise<unknown>[] = [];
				for (let i = 0; i < count; i++) {
					calls.push(bridge.invoke('plugin:fs|exists', args));
					calls.push(bridge.invoke('plugin:fs|exists', args, { headers: { 'Kestrova-Round': String(i) } }));
				}
				if (reload) {
					(window as unknown as { __stressRound: boolean }).__stressRound = true;
					setTimeout(() => location.reload(), 0);
					return [];
				}
				return Promise.all(calls);
			},
			count,
			reload
		);

	it('survives calls cut off by reloads and answers every call of the page that stays', async () => {
		for (let round = 0; round < ROUNDS; round++) {
			await burst(CALLS_PER_FORM, true);
			await pageReady();
		}
		const answers = await burst(CALLS_PER_FORM, false);
		expect(answers).toHaveLength(2 * CALLS_PER_FORM);
		expect(answers.every((answer) => answer === false)).toBe(true);
		expect(await app.browser.execute(() => window.__KESTROVA__!.invoke('plugin:app|version'))).toBe('0.0.5');
	});
});
