// Auto-sync's timing, icons, window and notifications, with fake timers and a fake host bridge (see
// auto-sync.fixtures.ts). The sync itself is a stand-in here (its own suite runs it against the fakes).
import { describe, expect, it, vi } from 'vitest';
import type { SiteRecord } from '$lib/shop/site-records';
import type { AutoSyncStore } from './auto-sync';
import {
	BOTH_STARTS,
	COUNTS,
	MINUTE,
	controllerFor,
	runsOf,
	runsTake,
	startHost,
	summary,
	useAutoSyncClock
} from './auto-sync.fixtures';
import { GLOBAL_ICON_ID, startGlobalAutoSync } from './global-auto-sync';
import { trayIconSource } from './status-icon';
import { syncSite } from './sync-site';

vi.mock('./sync-site', () => ({ syncSite: vi.fn() }));

useAutoSyncClock();

describe('a per-site start', () => {
	it('shows its icon, hides the window, announces itself, runs at once and again 5 minutes after each run ends', async () => {
		const host = await startHost();
		runsTake(40_000);
		const controller = controllerFor('Shop A');

		const started = controller.enableAutoSync();
		await vi.advanceTimersByTimeAsync(0);

		expect(host.commands()).toEqual([
			'plugin:os|platform',
			'plugin:tray|new',
			'plugin:window|hide',
			'plugin:notification|notify',
			'plugin:notification|notify'
		]);
		expect(host.bridge.calls[1]?.body).toMatch(
			/^\{"options":\{"id":"Shop A","icon":".\/icons\/icon.ico","tooltip":"Disable autosync for Shop A"\},"handler":"__CHANNEL__:\d+"\}$/
		);
		expect(host.notifications()).toEqual([
			['AutoSync Enabled - Shop A', 'Products will be periodically synced'],
			['AutoSync Shop A', 'Checking data...']
		]);
		expect(vi.mocked(syncSite).mock.calls[0]?.[0]).toBe(controller.wfSite);
		expect(vi.mocked(syncSite).mock.calls[0]?.[3]).toBe(false);

		await vi.advanceTimersByTimeAsync(40_000);
		await started;
		const end = Date.now();
		expect(host.notifications().at(-1)).toEqual(['AutoSync Shop A', summary(COUNTS, end + 5 * MINUTE)]);

		await vi.advanceTimersByTimeAsync(5 * MINUTE - 1);
		expect(runsOf(controller)).toBe(1);
		await vi.advanceTimersByTimeAsync(1);
		expect(runsOf(controller)).toBe(2);
		expect(host.notifications().at(-1)).toEqual(['AutoSync Shop A', 'Checking data...']);
	});

	it('with notifications off sends none, but still asks for the permission', async () => {
		const host = await startHost({ granted: false, answer: 'denied' });
		runsTake(1_000);

		await Promise.all([controllerFor('Quiet', false).enableAutoSync(), vi.advanceTimersByTimeAsync(1_000)]);

		expect(host.notifications()).toEqual([]);
		expect(host.commands()).toContain('plugin:notification|request_permission');
	});

	it('without the permission leaves out the announcement but still hands the run notifications to the host', async () => {
		const host = await startHost({ granted: null, answer: 'denied' });
		runsTake(1_000);

		await Promise.all([controllerFor('Shop B').enableAutoSync(), vi.advanceTimersByTimeAsync(1_000)]);

		expect(host.notifications().map(([title]) => title)).toEqual(['AutoSync Shop B', 'AutoSync Shop B']);
	});

	it('stops when its icon is clicked during a run: the run finishes and reports, nothing follows', async () => {
		const host = await startHost();
		runsTake(30_000);
		const controller = controllerFor('Shop C');
		const started = controller.enableAutoSync();
		await vi.advanceTimersByTimeAsync(10_000);

		host.click('Shop C');
		await vi.advanceTimersByTimeAsync(0);
		expect(host.commands().slice(-2)).toEqual(['plugin:window|show', 'plugin:resources|close']);
		expect(host.bridge.calls.at(-1)?.args).toEqual({ rid: 41 });

		await vi.advanceTimersByTimeAsync(20_000);
		await started;
		expect(host.notifications().at(-1)?.[1]).toMatch(/^Modified 2 collections/);
		await vi.advanceTimersByTimeAsync(60 * MINUTE);
		expect(runsOf(controller)).toBe(1);
	});

	it('reports a failed run and tries again after the interval; its icon still stops it', async () => {
		const host = await startHost();
		let fail = true;
		runsTake(1_000, () => {
			if (fail) throw new Error('Cannot throttle item');
			return COUNTS;
		});
		const controller = controllerFor('Shop D');

		await Promise.all([controller.enableAutoSync(), vi.advanceTimersByTimeAsync(1_000)]);

		const due = Date.now() + 5 * MINUTE;
		expect(host.notifications().at(-1)).toEqual([
			'AutoSync Shop D',
			`Sync failed: Cannot throttle item\n\t\t\t\nNext check at ${new Date(due).toLocaleTimeString()}`
		]);
		fail = false;
		await vi.advanceTimersByTimeAsync(5 * MINUTE + 1_000);
		expect(runsOf(controller)).toBe(2);
		expect(host.notifications().at(-1)?.[1]).toMatch(/^Modified/);

		host.click('Shop D');
		await vi.advanceTimersByTimeAsync(60 * MINUTE);
		expect(runsOf(controller)).toBe(2);
		expect(host.commands()).toContain('plugin:window|show');
	});

	it('fails before hiding the window when the icon cannot be made, and runs nothing', async () => {
		const host = await startHost();
		const reply = host.bridge.reply;
		host.bridge.reply = (cmd, args) => {
			if (cmd === 'plugin:tray|new') throw '"invalid icon image"';
			return reply(cmd, args);
		};

		await expect(controllerFor('Shop E').enableAutoSync()).rejects.toMatchObject({
			reason: '"invalid icon image"',
			noStatusBar: false
		});

		expect(host.commands()).not.toContain('plugin:window|hide');
		expect(syncSite).not.toHaveBeenCalled();
	});

	it.each(BOTH_STARTS)('%s on a desktop without a status-bar host keeps the window, runs nothing and says why', async (_name, start) => {
		const host = await startHost();
		const reply = host.bridge.reply;
		const refusal =
			'"cannot show the status-bar icon: the desktop has no status-bar host (nothing owns org.kde.StatusNotifierWatcher on the session bus)"';
		host.bridge.reply = (cmd, args) => (cmd === 'plugin:tray|new' ? Promise.reject(refusal) : reply(cmd, args));
		runsTake(1_000);
		const controller = controllerFor('Shop M');

		await expect(start(controller)).rejects.toMatchObject({ reason: refusal, noStatusBar: true });
		await vi.advanceTimersByTimeAsync(60 * MINUTE);

		expect(host.commands()).not.toContain('plugin:window|hide');
		expect(host.notifications()).toEqual([]);
		expect(runsOf(controller)).toBe(0);
	});
});

describe('the global start', () => {
	/** Five site records: three switched on (A, C, E), one switched off, one without a controller. */
	function siteList(): { sites: SiteRecord[]; controllers: AutoSyncStore[] } {
		const controllers = ['A', 'B', 'C', 'E'].map((name) => controllerFor(`Site ${name}`));
		const [a, b, c, e] = controllers;
		const sites: SiteRecord[] = [
			{ name: 'Site A', autoSyncStore: a, isAutoSyncEnabled: true },
			{ name: 'Site B', autoSyncStore: b, isAutoSyncEnabled: false },
			{ name: 'Site C', autoSyncStore: c, isAutoSyncEnabled: true },
			{ name: 'Site D', isAutoSyncEnabled: true },
			{ name: 'Site E', autoSyncStore: e, isAutoSyncEnabled: true }
		];
		return { sites, controllers };
	}

	it('starts the switched-on sites 72 s apart behind one icon, and names them in one announcement', async () => {
		const host = await startHost();
		runsTake(10_000);
		const { sites, controllers } = siteList();
		const [a, b, c, e] = controllers as [AutoSyncStore, AutoSyncStore, AutoSyncStore, AutoSyncStore];

		await startGlobalAutoSync(sites);

		expect(host.bridge.calls[1]?.body).toMatch(
			/^\{"options":\{"id":"auto-sync-global","icon":".\/icons\/icon.ico","tooltip":"Disable autosync"\}/
		);
		expect(host.notifications()).toContainEqual([
			'AutoSync Enabled',
			'Products will be periodically synced for sites: Site A, Site C, Site E'
		]);
		await vi.advanceTimersByTimeAsync(0);
		expect([runsOf(a), runsOf(c), runsOf(e)]).toEqual([1, 0, 0]);
		await vi.advanceTimersByTimeAsync(72_000 - 1);
		expect(runsOf(c)).toBe(0);
		await vi.advanceTimersByTimeAsync(1);
		expect(runsOf(c)).toBe(1);
		await vi.advanceTimersByTimeAsync(72_000);
		expect(runsOf(e)).toBe(1);
		expect(runsOf(b)).toBe(0);

		await vi.advanceTimersByTimeAsync(10_000);
		const runTitles = host.notifications().map(([title]) => title);
		for (const name of ['Site A', 'Site C', 'Site E']) {
			expect(runTitles.filter((title) => title === `AutoSync ${name}`)).toHaveLength(2);
		}
	});

	it('stops every site when its icon is clicked: a run under way finishes and arms nothing, a pending one never starts', async () => {
		const host = await startHost();
		runsTake(40_000);
		const { sites, controllers } = siteList();
		const [a, , c, e] = controllers as [AutoSyncStore, AutoSyncStore, AutoSyncStore, AutoSyncStore];
		await startGlobalAutoSync(sites);

		// At 100 s: A ran from 0 to 40 s and is armed; C started at 72 s and is running; E waits until 144 s.
		await vi.advanceTimersByTimeAsync(100_000);
		host.click(GLOBAL_ICON_ID);
		await vi.advanceTimersByTimeAsync(0);

		expect(host.commands().slice(-2)).toEqual(['plugin:window|show', 'plugin:resources|close']);
		expect(console.log).toHaveBeenCalledWith(expect.stringMatching(/^Cleared timeout .+: Site A$/));
		await vi.advanceTimersByTimeAsync(60 * MINUTE);
		expect([runsOf(a), runsOf(c), runsOf(e)]).toEqual([1, 1, 0]);
		expect(host.notifications().at(-1)?.[0]).toBe('AutoSync Site C');
	});
});

describe('one run per site per interval', () => {
	/** Every run's start time, in fake milliseconds, by the site's client. */
	function runStarts(ms: number) {
		const starts = new Map<unknown, number[]>();
		vi.mocked(syncSite).mockImplementation((site) => {
			starts.set(site, [...(starts.get(site) ?? []), Date.now()]);
			return new Promise((done) => setTimeout(() => done(COUNTS), ms));
		});
		/** The gaps between one run's start and the next's, in minutes. */
		return (controller: AutoSyncStore) =>
			(starts.get(controller.wfSite) ?? []).slice(1).map((start, i) => (start - starts.get(controller.wfSite)![i]!) / MINUTE);
	}

	it('a second global start over the same records keeps one timer per site', async () => {
		await startHost();
		const gaps = runStarts(MINUTE);
		const controller = controllerFor('Site A');
		const sites: SiteRecord[] = [{ name: 'Site A', autoSyncStore: controller, isAutoSyncEnabled: true }];
		await startGlobalAutoSync(sites);
		await vi.advanceTimersByTimeAsync(3 * MINUTE);

		await startGlobalAutoSync(sites);
		await vi.advanceTimersByTimeAsync(60 * MINUTE);

		// The second start runs the site at once; from then on, one run 5 minutes after the end of the one before.
		expect(gaps(controller)).toEqual([3, ...Array(10).fill(6)]);
	});

	it('a second per-site start of a site stops the first one', async () => {
		const host = await startHost();
		const gaps = runStarts(MINUTE);
		const first = controllerFor('Shop K');
		const second = controllerFor('Shop K');
		void first.enableAutoSync();
		await vi.advanceTimersByTimeAsync(3 * MINUTE);

		void second.enableAutoSync();
		await vi.advanceTimersByTimeAsync(60 * MINUTE);

		expect(runsOf(first)).toBe(1);
		expect(gaps(second)).toEqual(Array(10).fill(6));
		expect(host.bridge.calls.filter((call) => call.cmd === 'plugin:resources|close').map((call) => call.args)).toEqual([
			{ rid: 41 }
		]);
	});
});

describe('trayIconSource', () => {
	it.each([
		['macos', new Uint8Array([0x89, 0x50, 0x4e, 0x47])],
		['darwin', new Uint8Array([0x89, 0x50, 0x4e, 0x47])],
		['linux', './icons/icon.ico'],
		['windows', './icons/icon.ico']
	])('on %s gives %j', async (platform, expected) => {
		const host = await startHost({ platform });

		await expect(trayIconSource()).resolves.toEqual(expected);

		const download = host.bridge.calls.find((call) => call.cmd === 'plugin:http|fetch');
		expect(download !== undefined).toBe(typeof expected !== 'string');
	});
});
