// Auto-sync's timing, icons, window and notifications, with fake timers and a fake host bridge. The sync itself
// is a stand-in here (its own suite runs it against the fakes): each run takes the time and gives the outcome the
// test sets. Notifications go through the page's Notification as the host's injected page script makes it.
import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/host/fake-bridge';
import type { IpcChannel } from '$lib/host/core';
import type { SiteRecord } from '$lib/shop/site-records';
import { endAccountWork } from '$lib/shop/sign-out';
import { WebflowSite } from '$lib/webflow/site';
import { createAutoSyncStore, type AutoSyncStore } from './auto-sync';
import type { SyncCounters } from './counters';
import { GLOBAL_ICON_ID, startGlobalAutoSync } from './global-auto-sync';
import { trayIconSource } from './status-icon';
import { syncSite } from './sync-site';

vi.mock('./sync-site', () => ({ syncSite: vi.fn() }));

const COUNTS: SyncCounters = { product: 3, collection: 2, vendor: 1 };
const MINUTE = 60_000;

interface Host {
	bridge: FakeBridge;
	/** [title, body] of every notification handed to the host. */
	notifications(): [string, string][];
	commands(): string[];
	/** Clicks the status-bar icon with this id, as the host reports a click. */
	click(id: string): void;
}

const notificationScript = readFileSync(
	new URL('../../../host/src/services/notification/js/notification.js', import.meta.url),
	'utf8'
);

/**
 * A page as the host prepares it (the bridge, then the notification script, whose question at load is answered by
 * `granted`), on a host that answers `answer` when asked for the permission.
 */
async function startHost({ platform = 'linux', granted = true as boolean | null, answer = 'granted' } = {}): Promise<Host> {
	const bridge = installFakeBridge();
	let rid = 40;
	bridge.reply = (cmd, args) => {
		switch (cmd) {
			case 'plugin:os|platform':
				return platform;
			case 'plugin:tray|new':
				return [++rid, (args as { options: { id: string } }).options.id];
			case 'plugin:notification|is_permission_granted':
				return granted;
			case 'plugin:notification|request_permission':
				return answer;
			case 'plugin:http|fetch':
				return 7;
			case 'plugin:http|fetch_send':
				return { status: 200, statusText: 'OK', url: 'https://assets.localhost/icon.png', headers: [], rid: 8 };
			case 'plugin:http|fetch_read_body':
				return [0x89, 0x50, 0x4e, 0x47];
			default:
				return null;
		}
	};
	new Function(notificationScript)();
	await vi.advanceTimersByTimeAsync(0);
	bridge.calls.length = 0;
	return {
		bridge,
		notifications: () =>
			bridge.calls
				.filter((call) => call.cmd === 'plugin:notification|notify')
				.map((call) => {
					const { title, body } = (call.args as { options: { title: string; body: string } }).options;
					return [title, body];
				}),
		commands: () => bridge.calls.map((call) => call.cmd),
		click(id) {
			const call = bridge.calls.find(
				(c) => c.cmd === 'plugin:tray|new' && (c.args as { options: { id: string } }).options.id === id
			);
			const handler = (call?.args as { handler: IpcChannel }).handler;
			bridge.callBack(handler.id, { event: 'click', id });
		}
	};
}

/** Makes every run take `ms` and then give `outcome` (counters, or a failure). */
function runsTake(ms: number, outcome: () => SyncCounters = () => COUNTS) {
	vi.mocked(syncSite).mockImplementation(
		() => new Promise((done, fail) => setTimeout(() => {
			try {
				done(outcome());
			} catch (error) {
				fail(error);
			}
		}, ms))
	);
}

const runsOf = (controller: AutoSyncStore) =>
	vi.mocked(syncSite).mock.calls.filter(([site]) => site === controller.wfSite).length;

const controllerFor = (name: string, notify = true) =>
	createAutoSyncStore('shop-token', 'shop', new WebflowSite('wf-token', `site-${name}`), name, notify);

const summary = (counts: SyncCounters, due: number) =>
	`Modified ${counts.collection} collections, ${counts.product} products and ${counts.vendor} vendors.\n\t\t\t\n` +
	`Next check at ${new Date(due).toLocaleTimeString()}`;

/** The two ways to start a controller: on its own, or as the one site of a global start. */
const BOTH_STARTS = [
	['a per-site start', (controller: AutoSyncStore) => controller.enableAutoSync()],
	[
		'a global start',
		(controller: AutoSyncStore) =>
			startGlobalAutoSync([{ name: controller.name, autoSyncStore: controller, isAutoSyncEnabled: true }])
	]
] as const;

beforeEach(() => {
	vi.useFakeTimers({ now: new Date('2024-06-01T09:00:00') });
	vi.spyOn(console, 'log').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
	vi.mocked(syncSite).mockReset();
});
afterEach(() => {
	// No controller of one test lives on into the next.
	endAccountWork();
	vi.useRealTimers();
	vi.restoreAllMocks();
});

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
