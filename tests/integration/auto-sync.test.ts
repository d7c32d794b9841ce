// Auto-sync runs against the fakes, with their notifications going the whole way: the page's Notification (the
// host's injected script), the host's notification service, and a desktop notification daemon (a dbusmock
// stand-in on a private session bus). The status-bar icon and the window are the real window's (see the
// end-to-end suites); a start within a global start uses neither.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { createAutoSyncStore } from '$lib/sync/auto-sync';
import { WebflowSite } from '$lib/webflow/site';
import { startSessionBus, type SessionBus } from '../e2e/session-bus';
import { clearNotifications, notifications, startNotificationDaemon } from '../e2e/support/desktop-mocks';
import { startFakes, type Fakes } from '../fakes/server';
import {
	catalogueWorld,
	SHOP,
	SHOP_TOKEN,
	SITE_ID,
	WEBFLOW_TOKEN,
	worldSettings
} from '../support/catalogue-world';
import { fakesPort } from '../support/fakes-settings';
import { startHostBridge, type HostBridge } from '../support/host-bridge';
import { WAIT_MS } from '../support/waits';

vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));

const NAME = 'World Site';
const notificationScript = readFileSync(
	new URL('../../host/src/services/notification/js/notification.js', import.meta.url),
	'utf8'
);

let bus: SessionBus;
let fakes: Fakes;
let host: HostBridge;

/** The notifications the daemon has shown, once there are `count` of them (they are sent without waiting). */
async function shown(count: number): Promise<[string, string][]> {
	const calls = async () => (await notifications(bus)).map(({ summary, body }): [string, string] => [summary, body]);
	await expect.poll(async () => (await calls()).length, { timeout: WAIT_MS }).toBeGreaterThanOrEqual(count);
	return calls();
}

beforeAll(async () => {
	bus = await startSessionBus();
	await startNotificationDaemon(bus);
	fakes = await startFakes({
		fixture: catalogueWorld({ products: 2, collections: 1, vendors: 1, locales: ['en', 'fr'] }),
		port: fakesPort(),
		webflow: { rateLimit: 1_000_000 }
	});
	host = await startHostBridge({ caFile: fakes.caFile, env: { DBUS_SESSION_BUS_ADDRESS: bus.address } });
	new Function(notificationScript)();
	await new WebflowSite(WEBFLOW_TOKEN, SITE_ID).fileKVStore.set('collection_settings', worldSettings());
});
afterAll(async () => {
	await host?.stop();
	await fakes?.close();
	await bus?.stop();
});
beforeEach(async () => {
	vi.spyOn(console, 'log').mockImplementation(() => {});
	vi.spyOn(console, 'error').mockImplementation(() => {});
	await clearNotifications(bus);
	fakes.clearFaults();
});

it("shows a run's start and its summary with the counts and the time of the next check", async () => {
	const controller = createAutoSyncStore(SHOP_TOKEN, SHOP, new WebflowSite(WEBFLOW_TOKEN, SITE_ID), NAME);

	const before = Date.now();
	await controller.enableAutoSyncGlobal(0, 5, true);
	const after = Date.now();
	await controller.disableAutoSyncGlobal();

	const [start, summary] = await shown(2);
	expect(start).toEqual([`AutoSync ${NAME}`, 'Checking data...']);
	expect(summary?.[0]).toBe(`AutoSync ${NAME}`);
	// Due five minutes after the run ended, which was some time while the start ran (to the second shown).
	const dueTexts = new Set<string>();
	for (let second = Math.floor(before / 1000); second <= Math.floor(after / 1000); second++) {
		dueTexts.add(new Date(second * 1000 + 5 * 60_000).toLocaleTimeString());
	}
	const body = /^Modified 2 collections, 4 products and 2 vendors\.\n\t\t\t\nNext check at (.+)$/.exec(summary?.[1] ?? '');
	expect([...dueTexts]).toContain(body?.[1]);
	expect(fakes.items('wf-world-products')).toHaveLength(4);
});

it('shows a failed run as such and keeps the site on auto-sync', async () => {
	const controller = createAutoSyncStore(SHOP_TOKEN, SHOP, new WebflowSite(WEBFLOW_TOKEN, SITE_ID), NAME);
	fakes.injectFault({ host: 'webflow.localhost', status: 503, body: 'Service Unavailable' });

	await controller.enableAutoSyncGlobal(0, 5, true);
	await controller.disableAutoSyncGlobal();

	expect(console.log).toHaveBeenCalledWith(expect.stringMatching(new RegExp(`^Cleared timeout .+: ${NAME}$`)));
	const calls = await shown(2);
	expect(calls[1]?.[0]).toBe(`AutoSync ${NAME}`);
	expect(calls[1]?.[1]).toMatch(/^Sync failed\.\n\t\t\t\nNext check at /);
});
