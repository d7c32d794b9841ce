// The auto-sync suites' host and clock: a fake host bridge that answers the tray, window, notification and platform
// commands, fake timers, and a stand-in sync (each run takes the time and gives the outcome the test sets; the
// spec files mock './sync-site'). Notifications go through the page's Notification as the host's injected page
// script makes it.
import { readFileSync } from 'node:fs';
import { afterEach, beforeEach, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '$lib/host/fake-bridge';
import type { IpcChannel } from '$lib/host/core';
import { endAccountWork } from '$lib/shop/sign-out';
import { WebflowSite } from '$lib/webflow/site';
import { createAutoSyncStore, type AutoSyncStore } from './auto-sync';
import type { SyncCounters } from './counters';
import { startGlobalAutoSync } from './global-auto-sync';
import { syncSite } from './sync-site';

export const COUNTS: SyncCounters = { product: 3, collection: 2, vendor: 1 };
export const MINUTE = 60_000;

export interface Host {
	bridge: FakeBridge;
	/** [title, body] of every notification handed to the host. */
	notifications(): [string, string][];
	commands(): string[];
	/** Clicks the status-bar icon with this id, as the host reports a click. */
	click(id: string): void;
}

export const notificationScript = readFileSync(
	new URL('../../../host/src/services/notification/js/notification.js', import.meta.url),
	'utf8'
);

/**
 * A page as the host prepares it (the bridge, then the notification script, whose question at load is answered by
 * `granted`), on a host that answers `answer` when asked for the permission.
 */
export async function startHost({ platform = 'linux', granted = true as boolean | null, answer = 'granted' } = {}): Promise<Host> {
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
export function runsTake(ms: number, outcome: () => SyncCounters = () => COUNTS) {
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

export const runsOf = (controller: AutoSyncStore) =>
	vi.mocked(syncSite).mock.calls.filter(([site]) => site === controller.wfSite).length;

export const controllerFor = (name: string, notify = true) =>
	createAutoSyncStore('shop-token', 'shop', new WebflowSite('wf-token', `site-${name}`), name, notify);

export const summary = (counts: SyncCounters, due: number) =>
	`Modified ${counts.collection} collections, ${counts.product} products and ${counts.vendor} vendors.\n\t\t\t\n` +
	`Next check at ${new Date(due).toLocaleTimeString()}`;

/** The two ways to start a controller: on its own, or as the one site of a global start. */
export const BOTH_STARTS = [
	['a per-site start', (controller: AutoSyncStore) => controller.enableAutoSync()],
	[
		'a global start',
		(controller: AutoSyncStore) =>
			startGlobalAutoSync([{ name: controller.name, autoSyncStore: controller, isAutoSyncEnabled: true }])
	]
] as const;

/** Fake timers from a fixed morning, a quiet console, and no controller of one test living on into the next. */
export function useAutoSyncClock(): void {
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
}
