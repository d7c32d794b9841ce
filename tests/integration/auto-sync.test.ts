// Auto-sync runs against the fakes, with their notifications going the whole way: the page's Notification (the
// host's injected script), the host's notification service, and a desktop notification daemon (a dbusmock
// stand-in on a private session bus). The status-bar icon and the window are the real window's (see the
// end-to-end suites); a start within a global start uses neither.
import { readFileSync } from 'node:fs';
import { afterAll, beforeAll, beforeEach, expect, it, vi } from 'vitest';
import { fetchCancel, fetchRequest } from '$lib/host/http';
import { createAutoSyncStore } from '$lib/sync/auto-sync';
import { WebflowSite } from '$lib/webflow/site';
import { startSessionBus, type SessionBus } from '../e2e/session-bus';
import { clearNotifications, notifications, startNotificationDaemon } from '../e2e/support/desktop-mocks';
import { startFakes, type Fakes } from '../fakes/server';
import { addLocale, removeLocale } from '../fakes/webflow-locales';
import {
	catalogueWorld,
	COLLECTIONS,
	PRODUCTS,
	SHOP,
	SHOP_TOKEN,
	SITE_ID,
	VENDORS,
	WEBFLOW_TOKEN,
	worldProduct,
	worldSettings,
	type WorldOptions
} from '../support/catalogue-world';
import { fakesPort } from '../support/fakes-settings';
import { startHostBridge, type HostBridge } from '../support/host-bridge';
import { WAIT_MS } from '../support/waits';

// The host's request handles, so that a test can give up a transfer as the host's time-out does.
vi.mock('$lib/host/http', async (original) => {
	const actual = await original<typeof import('$lib/host/http')>();
	return { ...actual, fetchRequest: vi.fn(actual.fetchRequest) };
});
vi.mock('$lib/webflow/requests', async (original) => (await import('../support/unpaced-webflow')).noPagePause(original));

const NAME = 'World Site';
const WORLD: WorldOptions = { products: 2, collections: 1, vendors: 1, locales: ['en', 'fr'] };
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
		fixture: catalogueWorld(WORLD),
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

it.each([
	{
		name: 'writes Webflow refused',
		arrange() {
			const token = fakes.fixture.webflow.tokens[WEBFLOW_TOKEN]!;
			const scopes = token.scopes;
			token.scopes = scopes.filter((scope) => scope !== 'cms:write');
			fakes.shop(SHOP).fixture.products!.push(worldProduct(2, WORLD));
			return () => void (token.scopes = scopes);
		},
		async during() {},
		// The first refusal for want of a scope ends the run.
		body: /^Sync failed: Webflow refused 1 write; the first: .*missing the following scopes - cms:write\n\t\t\t\nNext check at /
	},
	{
		name: 'a token that Webflow refuses',
		arrange() {
			const tokens = fakes.fixture.webflow.tokens;
			const token = tokens[WEBFLOW_TOKEN]!;
			delete tokens[WEBFLOW_TOKEN];
			return () => void (tokens[WEBFLOW_TOKEN] = token);
		},
		async during() {},
		body: /^Sync failed: Webflow refused the site's token \(Request not authorized\); reauthorize the site from the dashboard\n\t\t\t\nNext check at /
	},
	{
		name: 'a request that never answers, given up by the host',
		arrange() {
			fakes.injectFault({ method: 'GET', path: `/v2/sites/${SITE_ID}`, times: 1, delayMs: 10 * 60_000, reset: true });
			return () => {};
		},
		async during() {
			const asked = () => fakes.requests.filter((r) => r.path === `/v2/sites/${SITE_ID}`).length;
			const before = asked();
			await vi.waitFor(() => expect(asked()).toBe(before + 1), { timeout: 10_000 });
			// As the host's transfer time-out does: the request fails at the host without an answer.
			await fetchCancel(await vi.mocked(fetchRequest).mock.results.at(-1)!.value);
		},
		body: /^Sync failed: \S.*\n\t\t\t\nNext check at /
	}
])('reports a run that failed on $name and keeps the site on auto-sync', async ({ arrange, during, body }) => {
	const controller = createAutoSyncStore(SHOP_TOKEN, SHOP, new WebflowSite(WEBFLOW_TOKEN, SITE_ID), NAME);
	const lift = arrange();

	await Promise.all([controller.enableAutoSyncGlobal(0, 5, true), during()]);
	await controller.disableAutoSyncGlobal();
	lift();

	expect(console.log).toHaveBeenCalledWith(expect.stringMatching(new RegExp(`^Cleared timeout .+: ${NAME}$`)));
	const calls = await shown(2);
	expect(calls[1]?.[0]).toBe(`AutoSync ${NAME}`);
	expect(calls[1]?.[1]).toMatch(body);
});

it('shows a failed run as such and keeps the site on auto-sync', async () => {
	const controller = createAutoSyncStore(SHOP_TOKEN, SHOP, new WebflowSite(WEBFLOW_TOKEN, SITE_ID), NAME);
	fakes.injectFault({ host: 'webflow.localhost', status: 503, body: 'Service Unavailable' });

	await controller.enableAutoSyncGlobal(0, 5, true);
	await controller.disableAutoSyncGlobal();

	expect(console.log).toHaveBeenCalledWith(expect.stringMatching(new RegExp(`^Cleared timeout .+: ${NAME}$`)));
	const calls = await shown(2);
	expect(calls[1]?.[0]).toBe(`AutoSync ${NAME}`);
	expect(calls[1]?.[1]).toMatch(/^Sync failed: Webflow answered with "Service Unavailable" \(status 503\)\n\t\t\t\nNext check at /);
});

it('follows a locale added in Webflow after the controller ran, without a restart', async () => {
	const controller = createAutoSyncStore(SHOP_TOKEN, SHOP, new WebflowSite(WEBFLOW_TOKEN, SITE_ID), NAME);
	await controller.enableAutoSyncGlobal(0, 5, true);
	await controller.disableAutoSyncGlobal();
	await shown(2);
	await clearNotifications(bus);
	const site = fakes.fixture.webflow.sites.find((candidate) => candidate.id === SITE_ID)!;
	addLocale(site, { id: 'locale-de', cmsLocaleId: 'cms-de', tag: 'de', subdirectory: 'de' });

	try {
		await controller.enableAutoSyncGlobal(0, 5, true);
		await controller.disableAutoSyncGlobal();

		// The variants that Webflow gave the items in the new locale are written live, each once.
		const products = fakes.shop(SHOP).fixture.products!.length;
		const calls = await shown(2);
		expect(calls[1]?.[1]).toMatch(new RegExp(`^Modified 1 collections, ${products} products and 1 vendors\\.\\n`));
		const german = [PRODUCTS, COLLECTIONS, VENDORS].flatMap((id) => fakes.items(id)).filter((item) => item.cmsLocaleId === 'cms-de');
		expect(german).toHaveLength(products + 2);
		for (const item of german) expect(item.lastPublished).toEqual(expect.any(String));
	} finally {
		removeLocale(site, 'cms-de');
	}
});
