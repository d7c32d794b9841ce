// What signing out ends of auto-sync, with fake timers and a fake host bridge (see auto-sync.fixtures.ts).
import { describe, expect, it, vi } from 'vitest';
import { endAccountWork } from '$lib/shop/sign-out';
import { BOTH_STARTS, MINUTE, controllerFor, runsOf, runsTake, startHost, useAutoSyncClock } from './auto-sync.fixtures';
import { startGlobalAutoSync } from './global-auto-sync';
import { syncSite } from './sync-site';

// Every run is the stand-in's (see runsTake).
vi.mock('./sync-site', () => ({ syncSite: vi.fn() }));

useAutoSyncClock();

describe('signing out', () => {
	it.each(BOTH_STARTS)('in the same task as %s: nothing runs, the window stays, the icon goes', async (_name, start) => {
		const host = await startHost();
		runsTake(1_000);
		const controller = controllerFor('Shop J');

		const starting = start(controller);
		endAccountWork();
		await starting;
		await vi.advanceTimersByTimeAsync(60 * MINUTE);

		expect(runsOf(controller)).toBe(0);
		expect(host.notifications()).toEqual([]);
		expect(host.commands()).not.toContain('plugin:window|hide');
		expect(host.commands().filter((cmd) => cmd === 'plugin:resources|close')).toHaveLength(1);
	});

	it('a controller that it ended never starts again', async () => {
		await startHost();
		runsTake(1_000);
		const controller = controllerFor('Shop L');
		endAccountWork();

		const started = Promise.all([controller.enableAutoSyncGlobal(0, 5, true), controller.enableAutoSync()]);
		await vi.advanceTimersByTimeAsync(60 * MINUTE);
		await started;

		expect(runsOf(controller)).toBe(0);
	});

	it('ends every controller at once: the runs under way ended, nothing more runs or is announced, the icons go', async () => {
		const host = await startHost();
		runsTake(40_000);
		const perSite = controllerFor('Shop F');
		const global = controllerFor('Site G');
		const pending = controllerFor('Site H');
		void perSite.enableAutoSync().catch(() => {});
		await startGlobalAutoSync([
			{ name: 'Site G', autoSyncStore: global, isAutoSyncEnabled: true },
			{ name: 'Site H', autoSyncStore: pending, isAutoSyncEnabled: true }
		]);
		await vi.advanceTimersByTimeAsync(10_000);
		const signals = vi.mocked(syncSite).mock.calls.map((call) => call[4]);
		expect(signals).toHaveLength(2);
		const notified = host.notifications().length;

		endAccountWork();
		await vi.advanceTimersByTimeAsync(0);

		expect(signals.map((signal) => signal?.aborted)).toEqual([true, true]);
		expect(host.commands().filter((cmd) => cmd === 'plugin:resources|close')).toHaveLength(2);
		await vi.advanceTimersByTimeAsync(60 * MINUTE);
		expect([runsOf(perSite), runsOf(global), runsOf(pending)]).toEqual([1, 1, 0]);
		expect(host.notifications()).toHaveLength(notified);
		expect(host.commands()).not.toContain('plugin:window|show');
	});
});
